// Whole operations with the default settings against a terminal that
// trickles after the first context: each ends within 40 s (one 12 s window
// of the context wait). Every case is a test of its own, so they run side by
// side.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "engine/protocol.h"
#include "support/engine_fixture.h"
#include "support/scripted_terminal.h"
#include "tools/tillterm/d2ud.h"

namespace {

using test_support::ScriptedTerminal;
using test_support::Terminal;
namespace frame = tillterm::frame;

// Writes bytes one at a time, one a second, until the register hangs up or
// the test ends.
void Trickle(Terminal& t, std::string const& bytes) {
  for (char b : bytes) {
    if (t.endpoint().Write(&b, 1, 5000) != tillterm::Io::kOk) return;
    if (t.endpoint().Sleep(1000) != tillterm::Io::kTimeout) return;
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
    {"OneByteFramesAtOnePerSecondNeverTheLast",
     [](Terminal& t) {
       for (unsigned ahead = 1; ahead <= 60; ++ahead) {
         const std::string f = Frame(t, ahead, "x", false);
         if (t.endpoint().Write(f.data(), f.size(), 5000) != tillterm::Io::kOk) return;
         if (t.endpoint().Sleep(1000) != tillterm::Io::kTimeout) return;
       }
     }},
};

// Names the case in test output.
void PrintTo(Case const& c, std::ostream* os) { *os << c.name; }

class TrickleSessionTest : public test_support::EngineTest,
                           public ::testing::WithParamInterface<Case> {};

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
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 11.0);
  EXPECT_LT(seconds, 40.0);
  term.Finish(5000);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TrickleSessionTest, ::testing::ValuesIn(kCases),
                         [](::testing::TestParamInfo<Case> const& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
