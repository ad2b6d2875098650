// D2UD receive against peers over loopback TCP that trickle, stall or send
// again: each wait gets the time-out, a message's payload must keep up with
// 256 bytes a second after a grace of max(time-out, 10 s) plus one time-out
// for each of its first three NAKs or repeats. A hostile peer is cut within
// its bound; an honest one, however slow above the floor, is delivered. The
// time-out is 3 s unless a case says otherwise; the cases of each test run
// side by side.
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
#include "support/hex.h"
#include "support/loopback_host.h"
#include "support/timing.h"
#include "tools/tillterm/d2ud.h"

namespace {

namespace frame = tillterm::frame;
using test_support::BusyLimitMs;

constexpr uint8_t kSession = 3;

// How long a peer plays at the most before it hangs up: past the limit of
// the slowest case.
constexpr int kPlayMs = static_cast<int>(BusyLimitMs(40000));

// The terminal's side, written from the frame format alone. It plays for at
// most kPlayMs, then hangs up.
struct Peer {
  test_support::Socket fd;
  std::atomic<bool> const* stop;
  std::chrono::steady_clock::time_point end;

  bool Over() const { return *stop || std::chrono::steady_clock::now() >= end; }
  // Waits ms unless the play is over; false when it is.
  bool Sleep(int ms) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (auto now = std::chrono::steady_clock::now(); !Over() && now < until;
         now = std::chrono::steady_clock::now())
      std::this_thread::sleep_for(
          std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(5)));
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
  // True when the next header from the register is one of this type.
  bool Expect(unsigned char type) const {
    const std::string h = test_support::ReadUpTo(fd, frame::kHeader, test_support::kEventMs);
    return h.size() == frame::kHeader && static_cast<unsigned char>(h[0]) == type;
  }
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

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + i % 26);
  return s;
}

struct Case {
  const char* name;
  std::function<void(Peer const&)> play;
  // Hostile: the receive gives up in min_s at the least, cut_s as its rules
  // say (held to BusyLimitMs). Honest: it delivers message whole, in min_s
  // at the least.
  double min_s;
  double cut_s;
  std::string message = std::string();
  int timeout_10ms = 300;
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
// receives one message with the case's time-out.
Outcome Play(Case const& c) {
  std::atomic<bool> stop(false);
  test_support::LoopbackHost host([&](test_support::Socket fd, int) {
    Peer peer{fd, &stop, std::chrono::steady_clock::now() + std::chrono::milliseconds(kPlayMs)};
    test_support::NoDelay(fd);  // each piece goes out as it is written
    if (test_support::ReadUpTo(fd, frame::kHeader).size() != frame::kHeader) return;
    peer.Write(tillterm::Header(frame::kConnectReply, kSession, 1024, 0));
    if (test_support::ReadUpTo(fd, frame::kHeader).size() != frame::kHeader) return;
    c.play(peer);
    peer.Sleep(kPlayMs);
  });
  Outcome out;
  pos_net::Net_LinkTCPIP link(LinkSettings(host.port()));
  {
    pos_net::Transport_D2UD t(link, 0xFFFF, pos_net::D2UD_CRC_NONE);
    if (t.Connect() != 0) return out;
    std::string buf(16384, '\0');
    const auto start = std::chrono::steady_clock::now();
    size_t n = t.Receive(&buf[0], buf.size(), c.timeout_10ms, &out.flags);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.received = buf.substr(0, n);
    out.status = t.GetStatus();
    stop = true;
  }
  return out;
}

// Plays every case at once, then checks each outcome under the case's name.
void PlayAll(std::vector<Case> const& cases,
             std::function<void(Case const&, Outcome const&)> const& check) {
  std::vector<Outcome> outcomes(cases.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < cases.size(); ++i)
    threads.emplace_back([&, i] { outcomes[i] = Play(cases[i]); });
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    check(cases[i], outcomes[i]);
  }
}

// The grace is 10 s: the floor cuts a payload of r bytes a second at
// 2560 / (256 - r) s.
TEST(D2udTrickle, HostilePeersAreCutWithinTheirBound) {
  const std::vector<Case> cases = {
      {"silent", [](Peer const&) {}, 2.9, 3.0},
      {"garbage at 20 bytes/s", [](Peer const& p) { p.Trickle(std::string(1000, 'U'), 1, 50); },
       2.9, 3.0},
      // The wait for the rest, the NAK, the wait for the repeat.
      {"stalls mid-frame",
       [](Peer const& p) { p.Write(Frame(1, Pattern(100), true).substr(0, 16)); }, 5.9, 6.0},
      {"a valid message at 100 bytes/s",
       [](Peer const& p) { p.Trickle(Frame(1, Pattern(4000), true), 10, 100); }, 10.0, 16.4},
      {"1-byte frames at 20/s, never the last",
       [](Peer const& p) {
         for (unsigned seq = 1; p.Write(Frame(seq, "x", false)) && p.Sleep(50); ++seq) {
         }
       },
       10.0, 10.9},
      // Each body stops until the NAK, and its repeat brings 1 byte: only
      // the first three NAKs lengthen the grace (19 s).
      {"every frame stalls, its repeat brings 1 byte",
       [](Peer const& p) {
         for (unsigned seq = 1;; ++seq) {
           const std::string f = Frame(seq, "x", false);
           if (!p.Write(f.substr(0, frame::kHeader)) || !p.Expect(frame::kNak) || !p.Write(f) ||
               !p.Expect(frame::kAck))
             return;
         }
       },
       18.9, 22.0},
      // Bad frames at 400 bytes/s, each followed by a 1-byte frame: only
      // the first three NAKs keep their bytes, so the floor cuts at about
      // 19 s + 1506 / 256 s, on the frame after.
      {"slow frames with a bad CRC, each followed by a 1-byte frame",
       [](Peer const& p) {
         for (unsigned seq = 1; p.Trickle(Frame(seq, Pattern(500), false, true), 4, 10) &&
                                p.Write(Frame(seq, "x", false));
              ++seq) {
         }
       },
       18.9, 26.5},
  };
  PlayAll(cases, [](Case const& c, Outcome const& o) {
    EXPECT_EQ(0, o.status);
    EXPECT_EQ(2, o.flags);
    EXPECT_GE(o.seconds, c.min_s);
    EXPECT_LT(o.seconds * 1000, BusyLimitMs(static_cast<long long>(c.cut_s * 1000)));
  });
}

TEST(D2udTrickle, HonestPeersAreDelivered) {
  const std::string honest = Pattern(3000);
  const std::string slow = Pattern(6000);
  const std::string small = Pattern(6);
  const std::vector<Case> cases = {
      // 1000 bytes a second in frames of 1000: three time-outs.
      {"an honest slow line",
       [&honest](Peer const& p) {
         for (unsigned i = 0; i < 3; ++i) {
           if (!p.Trickle(Frame(i + 1, honest.substr(i * 1000, 1000), i == 2), 10, 10)) return;
         }
       },
       2.0, 0, honest},
      // The body stops after 40 of 100 bytes; after the NAK the frame comes
      // again whole.
      {"a frame cut, then sent again after the NAK",
       [](Peer const& p) {
         const std::string f = Frame(1, Pattern(100), true);
         if (p.Write(f.substr(0, frame::kHeader + 40)) && p.Expect(frame::kNak)) p.Write(f);
       },
       2.9, 0, Pattern(100)},
      // Each frame well within the time-out, three time-outs in all.
      {"1-byte frames every 0.5 s, the sixth the last",
       [&small](Peer const& p) {
         for (unsigned i = 0; i < 6; ++i) {
           if (!p.Write(Frame(i + 1, small.substr(i, 1), i == 5)) || !p.Sleep(500)) return;
         }
       },
       2.0, 0, small},
      // The header late in the wait for it, the body a while after it.
      {"a header late in the wait, its body later",
       [](Peer const& p) {
         const std::string f = Frame(1, Pattern(100), true);
         if (p.Sleep(2000) && p.Write(f.substr(0, frame::kHeader)) && p.Sleep(1500))
           p.Write(f.substr(frame::kHeader));
       },
       3.0, 0, Pattern(100), 300},
      // Above the floor for twice its grace, in one frame.
      {"one frame at 300 bytes/s for 20 s",
       [&slow](Peer const& p) { p.Trickle(Frame(1, slow, true), 30, 100); }, 15.0, 0, slow},
  };
  PlayAll(cases, [](Case const& c, Outcome const& o) {
    EXPECT_EQ(0, o.status);
    EXPECT_TRUE(o.received == c.message)
        << o.received.size() << " bytes: " << test_support::ToHex(o.received.substr(0, 32));
    EXPECT_EQ(1, o.flags);
    EXPECT_GT(o.seconds, c.min_s);
  });
}

}  // namespace
