// D2UD receive and send against peers over loopback that trickle, stall or
// send again: each wait gets the time-out, a message's payload must keep up
// with 256 bytes a second after a grace of max(time-out, 10 s) plus one
// time-out for each of its first three NAKs or repeats. A hostile peer is cut
// within its bound; an honest one, however slow above the floor, is
// delivered. The time-out is 3 s unless a case says otherwise; the cases of
// each test run side by side.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tlv/tlvbuff.h"
#include "net/Net_LinkTCPIP.h"
#include "net/Transport_D2UD.h"
#include "support/hex.h"
#include "support/loopback_host.h"
#include "support/recording_log_writer.h"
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
  // The next header from the register, empty when none comes.
  std::string Next() const {
    const std::string h = test_support::ReadUpTo(fd, frame::kHeader, test_support::kEventMs);
    return h.size() == frame::kHeader ? h : std::string();
  }
  // True when the next header from the register is one of this type.
  bool Expect(unsigned char type) const {
    const std::string h = Next();
    return !h.empty() && static_cast<unsigned char>(h[0]) == type;
  }
};

// A link over a loopback socket with the waits of another system: per_wait,
// each wait for the next bytes lasts unit_ms for each 10 ms unit asked, as
// a system whose timer rounds the waits up; otherwise, as a serial line, the
// whole call lasts at most its time-out, and a time-out of 0 or less means
// 15 s.
class SocketLink : public pos_net::INet_Link {
 public:
  SocketLink(uint16_t port, bool per_wait, int unit_ms)
      : INet_Link(per_wait ? pos_net::NET_LINK_TCPIP : pos_net::NET_LINK_RS232),
        port_(port),
        per_wait_(per_wait),
        unit_ms_(unit_ms) {
    SetLinkStatus(pos_net::LINK_CONFIGURED);
    SetDefaultTimeout(1500);
  }
  ~SocketLink() override { vDisconnect(); }

 protected:
  int vConnect() override {
    s_ = test_support::ConnectLoopback(port_);
    SetLastError(s_ == test_support::kNoSocket ? pos_net::NET_ERR_CONNECT : 0);
    return GetLastError();
  }
  int vDisconnect() override {
    if (s_ != test_support::kNoSocket) test_support::CloseSocket(s_);
    s_ = test_support::kNoSocket;
    return 0;
  }
  int vSend(const void* data, size_t n, int) override {
    const bool ok = test_support::WriteAll(s_, std::string(static_cast<const char*>(data), n));
    SetLastError(ok ? 0 : pos_net::NET_ERR_IO);
    return ok ? static_cast<int>(n) : 0;
  }
  int vReceive(void* buf, size_t n, int timeout_10ms) override {
    const auto start = std::chrono::steady_clock::now();
    const long long units = timeout_10ms < 0 ? GetDefaultTimeout() : timeout_10ms;
    const long long budget = per_wait_ ? units * unit_ms_ : units > 0 ? units * 10 : 15000;
    char* p = static_cast<char*>(buf);
    size_t got = 0;
    while (got < n) {
      const long long left = per_wait_ ? budget : budget - test_support::MsSince(start);
      if (left < 0 || test_support::WaitSocket(s_, false, static_cast<int>(left)) <= 0) {
        SetLastError(pos_net::NET_ERR_TIMEOUT);
        return static_cast<int>(got);
      }
      const int64_t r = test_support::ReceiveSocket(s_, p + got, n - got);
      if (r <= 0) {
        SetLastError(r == 0 ? pos_net::NET_ERR_CONN_LOST : pos_net::NET_ERR_IO);
        return static_cast<int>(got);
      }
      got += static_cast<size_t>(r);
    }
    SetLastError(0);
    return static_cast<int>(got);
  }
  void vClearReceiveBuffer() override {
    char junk[4096];
    while (test_support::WaitSocket(s_, false, 0) > 0 &&
           test_support::ReceiveSocket(s_, junk, sizeof junk) > 0) {
    }
  }

 private:
  uint16_t port_;
  bool per_wait_;
  long long unit_ms_;
  test_support::Socket s_ = test_support::kNoSocket;
};

// The links a case runs over.
enum class Over {
  kTcp,        // the TCP/IP link
  kSlowTimer,  // waits of 16 ms for each 10 ms unit
  kSerial,     // a serial line's time-outs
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
  Over over = Over::kTcp;
  // Receive into room bytes, with no flags byte when whole.
  size_t room = 16384;
  bool whole = false;
  // Send this message instead, over frames of frame_size bytes.
  std::string send = std::string();
  uint16_t frame_size = 1024;
};

struct Outcome {
  std::string received;
  size_t sent = 0;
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

std::unique_ptr<pos_net::INet_Link> MakeLink(Over over, uint16_t port) {
  if (over == Over::kTcp)
    return std::unique_ptr<pos_net::INet_Link>(new pos_net::Net_LinkTCPIP(LinkSettings(port)));
  return std::unique_ptr<pos_net::INet_Link>(new SocketLink(port, over == Over::kSlowTimer, 16));
}

// Connects a transport to a peer that plays c after the handshake and
// receives (or sends) one message with the case's time-out.
Outcome Play(Case const& c) {
  std::atomic<bool> stop(false);
  test_support::LoopbackHost host([&](test_support::Socket fd, int) {
    Peer peer{fd, &stop, std::chrono::steady_clock::now() + std::chrono::milliseconds(kPlayMs)};
    test_support::NoDelay(fd);  // each piece goes out as it is written
    if (test_support::ReadUpTo(fd, frame::kHeader).size() != frame::kHeader) return;
    peer.Write(tillterm::Header(frame::kConnectReply, kSession, c.frame_size, 0));
    if (test_support::ReadUpTo(fd, frame::kHeader).size() != frame::kHeader) return;
    c.play(peer);
    peer.Sleep(kPlayMs);
  });
  Outcome out;
  std::unique_ptr<pos_net::INet_Link> link = MakeLink(c.over, host.port());
  {
    pos_net::Transport_D2UD t(*link, 0xFFFF, pos_net::D2UD_CRC_NONE);
    if (t.Connect() != 0) return out;
    std::string buf(c.room, '\0');
    const auto start = std::chrono::steady_clock::now();
    if (!c.send.empty()) {
      out.flags = pos_net::D2UD_FLAG_LAST;
      out.sent = t.Send(c.send.data(), c.send.size(), c.timeout_10ms, &out.flags);
    } else {
      size_t n = t.Receive(&buf[0], buf.size(), c.timeout_10ms, c.whole ? nullptr : &out.flags);
      out.received = buf.substr(0, n);
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

// Answers each data frame of the register with ACKs of another number, each
// delay_ms after the last, until the third sending of the frame, which it
// acknowledges.
void AckOtherNumbers(Peer const& p, int delay_ms) {
  std::vector<int> sendings(16, 0);
  for (std::string h = p.Next(); !h.empty(); h = p.Next()) {
    const size_t len = static_cast<unsigned char>(h[2]) << 8 | static_cast<unsigned char>(h[3]);
    if (static_cast<unsigned char>(h[0]) != frame::kData ||
        test_support::ReadUpTo(p.fd, len).size() != len)
      return;
    const unsigned seq = static_cast<unsigned char>(h[4]) & 0x0F;
    const int sending = ++sendings[seq];
    // The first sending waits for three headers, the second for two.
    for (int i = 0; i < 4 - sending; ++i) {
      const unsigned other = sending == 3 ? seq : (seq + 1) & 0x0F;
      if (!p.Sleep(delay_ms) ||
          !p.Write(tillterm::Header(frame::kAck, kSession, 0, static_cast<unsigned char>(other))))
        return;
    }
    if (sending == 3) sendings[seq] = 0;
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
      // On a serial line a skipped frame takes no more than the wait for
      // the header.
      {"another session's header with a length and no body",
       [](Peer const& p) { p.Write(tillterm::Header(frame::kData, kSession + 1, 100, 0x11)); }, 2.9,
       3.0, std::string(), 300, Over::kSerial},
      // Without a flags byte the message must fit: the frame that does not
      // ends the receive at its header, its body unread.
      {"a frame beyond the room of a receive with no flags byte",
       [](Peer const& p) {
         const std::string f = Frame(2, Pattern(600), true);
         if (p.Write(Frame(1, Pattern(600), false) + f.substr(0, frame::kHeader)))
           p.Trickle(f.substr(frame::kHeader), 1, 100);
       },
       0.0, 0.0, Pattern(600), 300, Over::kTcp, 1000, true},
      // Frames of 3 bytes, each answered with five ACKs of another number
      // 2 s apart before its own: the send is cut after the grace.
      {"a send answered with ACKs of another number",
       [](Peer const& p) { AckOtherNumbers(p, 2000); }, 9.9, 12.0, std::string(), 300, Over::kTcp,
       16384, false, Pattern(31), 9},
  };
  PlayAll(cases, [](Case const& c, Outcome const& o) {
    EXPECT_EQ(0, o.status);
    if (c.whole) {
      EXPECT_TRUE(o.received == c.message)
          << o.received.size() << " bytes: " << test_support::ToHex(o.received.substr(0, 32));
    } else {
      EXPECT_EQ(c.send.empty() ? 2 : 3, o.flags);
    }
    if (!c.send.empty()) {
      EXPECT_LT(o.sent, c.send.size());
    }
    EXPECT_GE(o.seconds, c.min_s);
    EXPECT_LT(o.seconds * 1000, BusyLimitMs(static_cast<long long>(c.cut_s * 1000)));
  });
}

// A peer that sends a byte every 12 ms, within each wait of a system whose
// timer makes a 10 ms wait last 16 ms: the cut still comes within 2 s of
// the moment the payload fell below the floor, as the register's own log
// line tells.
TEST(D2udTrickle, FloorCutComesInTimeWhateverTheTimer) {
  test_support::ScopedLogCapture log(tracelog::LEVEL_ERROR);
  const std::vector<Case> cases = {
      {"a valid message a byte every 12 ms",
       [](Peer const& p) { p.Trickle(Frame(1, Pattern(4000), true), 1, 12); }, 10.0, 15.0,
       std::string(), 300, Over::kSlowTimer},
  };
  PlayAll(cases, [&log](Case const& c, Outcome const& o) {
    EXPECT_EQ(0, o.status);
    EXPECT_EQ(2, o.flags);
    EXPECT_GE(o.seconds, c.min_s);
    EXPECT_LT(o.seconds * 1000, BusyLimitMs(static_cast<long long>(c.cut_s * 1000)));
  });
  unsigned long long payload = 0, ms = 0, grace = 0;
  bool found = false;
  for (std::string const& text : log.Texts()) {
    const size_t at = text.find("Transport_D2UD: Receive: ");
    if (at == std::string::npos) continue;
    found = std::sscanf(text.c_str() + at,
                        "Transport_D2UD: Receive: %llu payload bytes in %llu ms, below 256 bytes "
                        "a second after a grace of %llu ms",
                        &payload, &ms, &grace) == 3;
  }
  ASSERT_TRUE(found) << "no line of the floor's cut";
  const long long floor_ms = static_cast<long long>(grace + payload * 1000 / 256);
  EXPECT_GE(static_cast<long long>(ms), floor_ms);
  EXPECT_LT(static_cast<long long>(ms), floor_ms + 2000)
      << payload << " payload bytes in " << ms << " ms, grace " << grace << " ms";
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
      {"an honest slow line, waits of 16 ms for each 10 ms unit",
       [&honest](Peer const& p) {
         for (unsigned i = 0; i < 3; ++i) {
           if (!p.Trickle(Frame(i + 1, honest.substr(i * 1000, 1000), i == 2), 10, 10)) return;
         }
       },
       2.0, 0, honest, 300, Over::kSlowTimer},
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
