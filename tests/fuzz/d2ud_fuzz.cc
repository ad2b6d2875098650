// Arbitrary bytes as the peer's side of a D2UD session, on either end of the
// handshake, with and without CRC.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/Transport_D2UD.h"
#include "tests/support/scripted_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first three bytes are settings, not peer data: a mode byte, then the frame size with the
  // high byte first.
  if (size < 3) return 0;
  const uint8_t mode = data[0];
  const unsigned short max_frame = static_cast<unsigned short>(data[1] << 8 | data[2]);
  data += 3;
  size -= 3;

  test_support::ScriptedLink link;
  // Mode bit 0x40 limits packets to 300 bytes. Bit 1 plays the server, 2 turns on CRC16, 4
  // prepends a valid reply, and 8 is passed to Accept.
  link.SetMaxPacketSize(mode & 0x40 ? 300u : 65535u);
  std::string peer(reinterpret_cast<const char*>(data), size);
  const bool server = mode & 1;
  if (!server) {
    // The peer's bytes arrive once the connect request has gone out;
    // bit 2 puts a valid reply (session 2, the fuzzed size) in front.
    std::string reply;
    if (mode & 4) {
      unsigned char h[6] = {0x86,
                            0x21,
                            static_cast<unsigned char>(max_frame >> 8),
                            static_cast<unsigned char>(max_frame),
                            0,
                            0};
      // The last header byte is the XOR of the five before it.
      h[5] = h[0] ^ h[1] ^ h[2] ^ h[3] ^ h[4];
      reply.assign(reinterpret_cast<char*>(h), 6);
    }
    // reply is copied in and fed belongs to this lambda, so the peer bytes are fed only on the
    // first send. peer is held by reference and outlives the transport.
    link.on_send = [&peer, reply, fed = false](test_support::ScriptedLink& l,
                                               std::string const&) mutable {
      if (!fed) {
        l.Feed(reply + peer);
        fed = true;
      }
    };
  } else {
    link.Feed(peer);
  }

  pos_net::Transport_D2UD t(link, max_frame,
                            mode & 2 ? pos_net::D2UD_CRC_16 : pos_net::D2UD_CRC_NONE);
  int r = server ? t.Accept(mode & 8) : t.Connect();
  if (r != 0) return 0;

  // The high nibble sets the buffer size, from 1 to 16 bytes. Bit 0x40 counts here too, so mode
  // 0x47 gives 5.
  const size_t small = 1 + (mode >> 4);
  std::vector<unsigned char> buf(small);
  const std::string out(200, 'x');
  for (int step = 0; step < 16 && t.GetStatus() == 0; ++step) {
    unsigned char flags = 0;
    switch (step % 4) {
      case 0:
        t.Receive(buf.data(), buf.size(), 0, &flags);
        break;
      case 1: {
        std::string s;
        t.ReceiveT(s, small * 3, 0, &flags);
        break;
      }
      case 2:
        flags = 1;
        t.Send(out.data(), out.size(), 0, &flags);
        break;
      default: {
        std::vector<unsigned char> v;
        t.ReceiveT(v, 1 << 20, 0, &flags);
        break;
      }
    }
    // Steps 0 to 4 always run while the status is 0. After that the loop ends once no inbound
    // bytes are left.
    if (link.Inbound().empty() && step >= 4) break;
  }
  return 0;
}
