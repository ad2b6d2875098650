// The terminal's side of D2UD: it answers the register's connect request and
// then exchanges whole messages as acknowledged data frames. Written apart
// from the library's transport, from the frame format alone.
#ifndef TILLGATE_TOOLS_TILLTERM_D2UD_H
#define TILLGATE_TOOLS_TILLTERM_D2UD_H

#include <cstdint>
#include <string>

#include "tools/tillterm/endpoint.h"

namespace tillterm {

namespace frame {
constexpr unsigned char kConnect = 0x81;
constexpr unsigned char kData = 0x82;
constexpr unsigned char kAck = 0x83;
constexpr unsigned char kNak = 0x84;
constexpr unsigned char kFin = 0x85;
constexpr unsigned char kConnectReply = 0x86;
constexpr unsigned char kLast = 0x10;  // byte 4: the message ends with this frame
constexpr unsigned char kCrc = 0x20;   // byte 4: a CRC-16 follows the payload
constexpr size_t kHeader = 6;
}  // namespace frame

struct D2udOptions {
  uint16_t max_frame = 0xFFFF;  // this side's largest frame, header included
  bool crc = false;             // a CRC-16 on the frames this side sends
  uint8_t session = 0;          // the session number handed to the register (0-15)
};

enum class D2ud {
  kOk,
  kTimeout,
  kClosed,       // the link ended without a FIN
  kFin,          // the register ended the session
  kRefused,      // a frame was refused (NAK) three times
  kBad,          // an answer the protocol does not allow
  kInterrupted,  // the endpoint was interrupted
};

const char* D2udText(D2ud r);

// CRC-16/CCITT-FALSE, computed here bit by bit.
uint16_t Crc16(std::string const& bytes);
// A 6-byte header with its LRC.
std::string Header(unsigned char type, uint8_t session, uint16_t length, unsigned char byte4);

class D2udPeer {
 public:
  D2udPeer(Endpoint& endpoint, D2udOptions const& options);

  // Waits for the connect request (other frames are skipped), replies with
  // the session number and min(own, requested) frame size, then waits for
  // the ACK. The sequence counter starts at 0.
  D2ud Accept(int timeout_ms);
  // Sends one message in frames of the agreed size, each acknowledged before
  // the next; a NAK sends the frame again (three attempts in all). An empty
  // message is one empty frame marked last.
  D2ud Send(std::string const& message, int timeout_ms);
  // Receives one whole message: every data frame is acknowledged; a repeated
  // frame is dropped, a CRC mismatch answered with NAK.
  D2ud Receive(std::string* message, int timeout_ms);
  // Sends a FIN; the session is over.
  void SendFin();
  // Sends bytes as they are, outside any frame.
  D2ud SendBytes(std::string const& bytes, int timeout_ms);

  size_t agreed_frame() const { return agreed_frame_; }
  uint8_t sequence() const { return sequence_; }
  // Frames answered with NAK and repeats dropped so far.
  int naks_sent() const { return naks_sent_; }
  int repeats_dropped() const { return repeats_dropped_; }

 private:
  // Reads until six bytes form a valid header, dropping one byte at a time.
  D2ud ReadHeader(std::string* header, int timeout_ms);
  D2ud SendControl(unsigned char type, unsigned char byte4);

  Endpoint& endpoint_;
  D2udOptions options_;
  size_t agreed_frame_;
  uint8_t sequence_ = 0;
  int naks_sent_ = 0;
  int repeats_dropped_ = 0;
};

}  // namespace tillterm

#endif  // TILLGATE_TOOLS_TILLTERM_D2UD_H
