// Whole operations with the default settings (12 s for each context of the
// terminal) against a terminal that trickles after the first context: each
// ends within 40 s. And against a terminal whose frame is cut: the register
// answers NAK, the frame comes again and the operation completes. Every case
// is a test of its own, so they run side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/protocol.h"
#include "support/engine_fixture.h"
#include "support/hex.h"
#include "support/scripted_terminal.h"
#include "support/timing.h"
#include "tools/tillterm/d2ud.h"

namespace {

using test_support::ScriptedTerminal;
using test_support::Terminal;
namespace frame = tillterm::frame;
namespace tag = tillgate::tag;

// Writes bytes piece bytes at a time, one piece every interval_ms, until all
// are written, the register hangs up or the test ends.
void Trickle(Terminal& t, std::string const& bytes, size_t piece = 1, int interval_ms = 1000) {
  for (size_t i = 0; i < bytes.size(); i += piece) {
    const std::string p = bytes.substr(i, piece);
    if (t.endpoint().Write(p.data(), p.size(), 5000) != tillterm::Io::kOk) return;
    if (t.endpoint().Sleep(interval_ms) != tillterm::Io::kTimeout) return;
  }
}

// A data frame of the terminal's session with the number after the last.
std::string Frame(Terminal& t, unsigned ahead, std::string const& payload, bool last) {
  const unsigned char seq = static_cast<unsigned char>((t.d2ud()->sequence() + ahead) & 0x0F);
  return tillterm::Header(frame::kData, t.config().d2ud.session,
                          static_cast<uint16_t>(payload.size()),
                          static_cast<unsigned char>(seq | (last ? frame::kLast : 0))) +
         payload;
}

// Frames of payload, not the last, one every interval_ms (at most 12).
void FramesEvery(Terminal& t, std::string const& payload, int interval_ms) {
  for (unsigned ahead = 1; ahead <= 12; ++ahead) {
    const std::string f = Frame(t, ahead, payload, false);
    if (t.endpoint().Write(f.data(), f.size(), 5000) != tillterm::Io::kOk) return;
    if (t.endpoint().Sleep(interval_ms) != tillterm::Io::kTimeout) return;
  }
}

struct Case {
  const char* name;
  void (*play)(Terminal&);
};

const Case kCases[] = {
    {"Silent", [](Terminal& t) { t.WaitEnd(60000); }},
    {"ValidMessageAtOneBytePerSecond",
     [](Terminal& t) {
       Trickle(t, Frame(t, 1, t.Envelope(tillterm::Context(tillgate::cls::Poll)), true));
     }},
    {"StallsMidFrame",
     [](Terminal& t) {
       const std::string f = Frame(t, 1, t.Envelope(tillterm::Context(tillgate::cls::Poll)), true);
       t.endpoint().Write(f.data(), f.size() - 3, 5000);
       t.WaitEnd(60000);
     }},
    {"GarbageAtOneBytePerSecond", [](Terminal& t) { Trickle(t, std::string(60, '\x55')); }},
    {"OneByteFramesAtOnePerSecondNeverTheLast", [](Terminal& t) { FramesEvery(t, "x", 1000); }},
    // Each frame comes within the wait for it.
    {"SixtyFourByteFramesEveryElevenSeconds",
     [](Terminal& t) { FramesEvery(t, std::string(64, 'x'), 11000); }},
    // No gap in the frame as long as the wait for it.
    {"SixtyFourBytesEveryElevenSecondsInsideOneFrame",
     [](Terminal& t) {
       const std::string f = Frame(t, 1, std::string(65000, 'x'), true);
       Trickle(t, f.substr(0, 64 * 12), 64, 11000);
     }},
};

// Names the case in test output.
void PrintTo(Case const& c, std::ostream* os) { *os << c.name; }

class TrickleSessionTest : public test_support::EngineTest,
                           public ::testing::WithParamInterface<Case> {};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_P(TrickleSessionTest, RunEndsWithinFortySeconds) {
  ScriptedTerminal term;
  auto c = Engine(term);
  const Case k = GetParam();
  term.Start([k](Terminal& t) {
    t.Accept();
    t.ReceiveContext();
    k.play(t);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(-1, c->Run(1));
  const double seconds = SecondsSince(start);
  EXPECT_GE(seconds, 11.0);
  EXPECT_LT(seconds, 40.0);
  term.Finish(5000);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TrickleSessionTest, ::testing::ValuesIn(kCases),
                         [](::testing::TestParamInfo<Case> const& info) {
                           return std::string(info.param.name);
                         });

class RecoverySessionTest : public test_support::EngineTest {};

// Every log file under dir's "logs", one after the other.
std::string Logs(std::string const& dir) {
  std::string logs;
  for (auto const& e : std::filesystem::recursive_directory_iterator(dir + "logs")) {
    std::ostringstream text;
    text << std::ifstream(e.path(), std::ios::binary).rdbuf();
    logs += text.str();
  }
  return logs;
}

// The result comes in one frame cut after 40 of its bytes: the register
// waits its 12 s for the rest, answers NAK, and takes the frame sent again.
TEST_F(RecoverySessionTest, FrameCutAndSentAgainAfterTheNakIsDelivered) {
  ScriptedTerminal term;
  auto c = Engine(term);
  double nak_after = 0;
  term.Start([&nak_after](Terminal& t) {
    t.Accept();
    t.ReceiveContext();
    const tillterm::Tlv values = tillterm::Tlv()
                                     .AddI32(tag::ResponseCode, 0)
                                     .Add(tag::AuthCode, "A1B2C3")
                                     .Add(tag::Rrn, "123456789012")
                                     .Add(tag::HostResponseCode, std::string(60, '0'));
    const std::string message = t.Envelope(tillterm::Execute(tillgate::exec::Result)
                                               .AddU8(tag::Sequence, t.sequence())
                                               .Add(tag::CommandData, values.Encode()));
    if (message.size() < 100) throw tillterm::Failure("result too short to cut");
    const std::string cut = Frame(t, 1, message, true).substr(0, frame::kHeader + 40);
    const auto sent = std::chrono::steady_clock::now();
    t.endpoint().Write(cut.data(), cut.size(), 5000);
    std::string nak(frame::kHeader, '\0');
    size_t got = 0;
    t.endpoint().Read(&nak[0], nak.size(), 60000, &got);
    nak_after = SecondsSince(sent);
    if (nak != tillterm::Header(frame::kNak, t.config().d2ud.session, 0, 0))
      throw tillterm::Failure("no NAK but " + test_support::ToHex(nak.substr(0, got)));
    t.SendMessage(message);  // the same frame: its number was not taken
    t.ReceiveContext();
    t.Close();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, c->Run(1));
  const double seconds = SecondsSince(start);
  ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();
  EXPECT_GE(nak_after, 11.0);
  EXPECT_LT(seconds, 40.0);
  EXPECT_EQ("A1B2C3", Get(*c, "auth_code"));
}

// A message longer than the register's 102,400 bytes: the frame that would
// go beyond them ends the receive at its header, however slowly its body
// comes, and the operation ends as with any message that holds no context.
TEST_F(RecoverySessionTest, FrameBeyondTheBufferEndsTheReceiveAtItsHeader) {
  ScriptedTerminal term;
  auto c = Engine(term, "[Log]\nType=2\nLevel=5\n");
  term.Start([](Terminal& t) {
    t.Accept();
    t.ReceiveContext();
    // An envelope that announces 167,910 bytes, in frames of 65,529.
    const std::string start = std::string("\x3F\x70\x83\x02\x8F\xE6", 6);
    const std::string first = Frame(t, 1, start + std::string(65529 - start.size(), 'x'), false);
    const std::string second = Frame(t, 2, std::string(65529, 'x'), false);
    if (t.endpoint().Write(first.data(), first.size(), 5000) != tillterm::Io::kOk) return;
    Trickle(t, second, 64, 1000);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(-1, c->Run(1));
  EXPECT_LT(SecondsSince(start) * 1000, test_support::BusyLimitMs(0));
  term.Finish(test_support::kEventMs);
  const std::string logs = Logs(dir_);
  for (const char* line : {"Transport_D2UD: read_frame: a frame of 65529 payload bytes, room for "
                           "36871",
                           "Cashier: Run: receive not exist context data"})
    EXPECT_NE(std::string::npos, logs.find(line))
        << line << " not in the log, which ends:\n"
        << logs.substr(logs.size() - std::min<size_t>(logs.size(), 4000));
}

// A terminal that agrees frames of 9 bytes and answers each frame of the
// first command with ACKs of another number, 2 s apart, before its own: the
// send is held to the floor and ends after its grace.
TEST_F(RecoverySessionTest, FirstCommandAnsweredWithAcksOfAnotherNumberEndsAfterTheGrace) {
  tillterm::Config config = test_support::PatientConfig();
  config.d2ud.max_frame = 9;
  ScriptedTerminal term(config);
  auto c = Engine(term, "[Log]\nType=2\nLevel=5\n");
  term.Start([](Terminal& t) {
    t.Accept();
    std::vector<int> sendings(16, 0);
    for (;;) {
      std::string h(frame::kHeader, '\0');
      size_t got = 0;
      if (t.endpoint().Read(&h[0], h.size(), test_support::kEventMs, &got) != tillterm::Io::kOk ||
          static_cast<unsigned char>(h[0]) != frame::kData)
        return;
      std::string body(static_cast<unsigned char>(h[2]) << 8 | static_cast<unsigned char>(h[3]),
                       '\0');
      if (!body.empty() && t.endpoint().Read(&body[0], body.size(), test_support::kEventMs, &got) !=
                               tillterm::Io::kOk)
        return;
      const unsigned seq = static_cast<unsigned char>(h[4]) & 0x0F;
      const int sending = ++sendings[seq];
      // The first sending waits for three headers, the second for two.
      for (int i = 0; i < 4 - sending; ++i) {
        const unsigned number = sending == 3 ? seq : (seq + 1) & 0x0F;
        const std::string ack = tillterm::Header(frame::kAck, t.config().d2ud.session, 0,
                                                 static_cast<unsigned char>(number));
        if (t.endpoint().Sleep(2000) != tillterm::Io::kTimeout ||
            t.endpoint().Write(ack.data(), ack.size(), 5000) != tillterm::Io::kOk)
          return;
      }
      if (sending == 3) sendings[seq] = 0;
    }
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(-1, c->Run(1));
  const double seconds = SecondsSince(start);
  term.Finish(test_support::kEventMs);
  EXPECT_GE(seconds, 10.0);
  EXPECT_LT(seconds * 1000, test_support::BusyLimitMs(12000));
  const std::string logs = Logs(dir_);
  for (const char* line : {"Transport_D2UD: Send: ", "send first command error"})
    EXPECT_NE(std::string::npos, logs.find(line))
        << line << " not in the log, which ends:\n"
        << logs.substr(logs.size() - std::min<size_t>(logs.size(), 4000));
}

}  // namespace
