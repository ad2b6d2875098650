// D2UD receive against a hostile peer over loopback TCP that trickles: every
// receive ends within its bound, window by window, and an honest slow line
// is never cut. The time-out here is 1 s; the bound scales with it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tlv/tlvbuff.h"
#include "net/Net_LinkTCPIP.h"
#include "net/Transport_D2UD.h"
#include "support/loopback_host.h"
#include "tools/tillterm/d2ud.h"

namespace {

namespace frame = tillterm::frame;

constexpr int kTimeout_10ms = 100;  // one window: 1 s
constexpr uint8_t kSession = 3;

// The terminal's side, written from the frame format alone. It plays for at
// most 8 s, then hangs up.
struct Peer {
  test_support::Socket fd;
  std::atomic<bool> const* stop;
  std::chrono::steady_clock::time_point end;

  bool Over() const { return *stop || std::chrono::steady_clock::now() >= end; }
  // Waits ms unless the play is over; false when it is.
  bool Sleep(int ms) const {
    for (int waited = 0; waited < ms && !Over(); waited += 5)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !Over();
  }
  // Writes bytes in pieces of piece bytes, one every interval_ms.
  bool Trickle(std::string const& bytes, size_t piece, int interval_ms) const {
    for (size_t i = 0; i < bytes.size(); i += piece) {
      if (!test_support::WriteAll(fd, bytes.substr(i, piece)) || !Sleep(interval_ms)) return false;
    }
    return true;
  }
  bool Write(std::string const& bytes) const { return test_support::WriteAll(fd, bytes); }
};

std::string Frame(unsigned seq, std::string const& payload, bool last, bool bad_crc = false) {
  std::string body = payload;
  unsigned char byte4 = static_cast<unsigned char>(seq & 0x0F);
  if (last) byte4 |= frame::kLast;
  if (bad_crc) {
    const uint16_t crc = static_cast<uint16_t>(tillterm::Crc16(payload) ^ 0xFFFF);
    body += static_cast<char>(crc >> 8);
    body += static_cast<char>(crc & 0xFF);
    byte4 |= frame::kCrc;
  }
  return tillterm::Header(frame::kData, kSession, static_cast<uint16_t>(body.size()), byte4) + body;
}

struct Case {
  const char* name;
  std::function<void(Peer const&)> play;
  std::string message;  // what the receive delivers whole; "" when it must give up
};

struct Outcome {
  std::string received;
  unsigned char flags = 0;
  int status = -1;
  double seconds = 0;
};

TlvBuff LinkSettings(uint16_t port) {
  TlvBuff s;
  s.set(pos_net::LINK_TAG_HOST, std::string("127.0.0.1"));
  s.set(pos_net::LINK_TAG_PORT, std::to_string(port));
  s.set(pos_net::LINK_TAG_PROTOCOL, std::string("TCP"));
  return s;
}

// Connects a transport to a peer that plays c after the handshake and
// receives one message with the test's time-out.
Outcome Play(Case const& c) {
  std::atomic<bool> stop(false);
  test_support::LoopbackHost host([&](test_support::Socket fd, int) {
    Peer peer{fd, &stop, std::chrono::steady_clock::now() + std::chrono::seconds(8)};
    if (test_support::ReadUpTo(fd, frame::kHeader).size() != frame::kHeader) return;
    peer.Write(tillterm::Header(frame::kConnectReply, kSession, 1024, 0));
    if (test_support::ReadUpTo(fd, frame::kHeader).size() != frame::kHeader) return;
    c.play(peer);
    peer.Sleep(8000);
  });
  Outcome out;
  pos_net::Net_LinkTCPIP link(LinkSettings(host.port()));
  {
    pos_net::Transport_D2UD t(link, 0xFFFF, pos_net::D2UD_CRC_NONE);
    if (t.Connect() != 0) return out;
    std::string buf(8192, '\0');
    const auto start = std::chrono::steady_clock::now();
    size_t n = t.Receive(&buf[0], buf.size(), kTimeout_10ms, &out.flags);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.received = buf.substr(0, n);
    out.status = t.GetStatus();
    stop = true;
  }
  return out;
}

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + i % 26);
  return s;
}

TEST(D2udTrickle, EveryReceiveEndsWithinItsBound) {
  const std::string honest = Pattern(3000);
  const std::vector<Case> cases = {
      {"silent", [](Peer const&) {}, ""},
      {"a valid message at 20 bytes/s",
       [](Peer const& p) { p.Trickle(Frame(1, Pattern(100), true), 1, 50); }, ""},
      {"stalls mid-frame",
       [](Peer const& p) { p.Write(Frame(1, Pattern(100), true).substr(0, 16)); }, ""},
      {"garbage at 20 bytes/s", [](Peer const& p) { p.Trickle(std::string(1000, 'U'), 1, 50); },
       ""},
      {"1-byte frames at 20/s, never the last",
       [](Peer const& p) {
         for (unsigned seq = 1; p.Write(Frame(seq, "x", false)) && p.Sleep(50); ++seq) {
         }
       },
       ""},
      // Each bad frame comes fast enough to fill a window, and a good frame
      // follows it: the bad bytes must not keep the receive alive.
      {"slow frames with a bad CRC, each followed by a 1-byte frame",
       [](Peer const& p) {
         for (unsigned seq = 1; p.Trickle(Frame(seq, Pattern(500), false, true), 4, 10) &&
                                p.Write(Frame(seq, "x", false));
              ++seq) {
         }
       },
       ""},
      // 1000 bytes a second in frames of 1000: three windows, none cut.
      {"an honest slow line",
       [&honest](Peer const& p) {
         for (unsigned i = 0; i < 3; ++i) {
           if (!p.Trickle(Frame(i + 1, honest.substr(i * 1000, 1000), i == 2), 10, 10)) return;
         }
       },
       honest},
  };
  // The cases run side by side: each has its own peer and link.
  std::vector<Outcome> outcomes(cases.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < cases.size(); ++i)
    threads.emplace_back([&, i] { outcomes[i] = Play(cases[i]); });
  for (std::thread& t : threads) t.join();

  for (size_t i = 0; i < cases.size(); ++i) {
    Case const& c = cases[i];
    Outcome const& o = outcomes[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(0, o.status);
    if (!c.message.empty()) {
      EXPECT_TRUE(o.received == c.message) << o.received.size() << " bytes";
      EXPECT_EQ(1, o.flags);
      EXPECT_GT(o.seconds, 2.0);
      continue;
    }
    EXPECT_EQ(2, o.flags);
    EXPECT_GE(o.seconds, 0.9);
    EXPECT_LT(o.seconds, 2.5);
  }
}

}  // namespace
