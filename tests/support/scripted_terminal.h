// Test fixture: a POS terminal that runs a script on its own thread while the
// test drives the register (CashierRun, a transport) on its own. The terminal
// speaks its own D2UD, envelope and TLV code (tools/tillterm), so a fault in
// the library's transport cannot cancel out against the same fault here.
//
//   test_support::ScriptedTerminal term;            // listens on 127.0.0.1
//   CashierSet(h, "connection", term.Connection().c_str(), -1);
//   term.Start([](test_support::Terminal& t) {
//     t.Accept();                                   // identification + D2UD
//     test_support::Message first = t.ReceiveContext();
//     EXPECT_EQ(1, first.Command());
//     t.SendResult(test_support::Tlv().AddI32(tillgate::tag::ResponseCode, 0));
//     t.Close();
//   });
//   EXPECT_EQ(0, CashierRun(h, 1));
//   ASSERT_TRUE(term.Finish()) << term.Error() << term.Transcript();
//
// Every wait of a step is bounded (Config::timeout_ms; with PatientConfig()
// a limit that only a fault reaches on a busy machine); a step that fails
// throws tillterm::Failure, which ends the script and is kept in Error().
// When the script ends, however it ends, the connection is dropped, so the
// register never waits on a terminal that is done.
#ifndef TILLGATE_TESTS_SUPPORT_SCRIPTED_TERMINAL_H
#define TILLGATE_TESTS_SUPPORT_SCRIPTED_TERMINAL_H

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/tillterm/purchase.h"
#include "support/timing.h"
#include "tools/tillterm/terminal.h"

namespace test_support {

using tillterm::Config;
using tillterm::Execute;
using tillterm::kAbsent;
using tillterm::Message;
using tillterm::Terminal;
using tillterm::Tlv;
using tillterm::Wrap;

// The settings that a test's terminal starts from: a step waits up to
// kEventMs, and the register's connection, which may come from a program
// that wine starts slowly, up to kChildMs.
inline Config PatientConfig() {
  Config config;
  config.timeout_ms = kEventMs;
  config.accept_timeout_ms = kChildMs;
  return config;
}

class ScriptedTerminal {
 public:
  using Script = std::function<void(Terminal&)>;
  enum class Line { kTcp, kPty };

  // kTcp listens on 127.0.0.1 at a free port; kPty opens a pseudo-terminal
  // in raw mode. A failure to do so fails the test that made the fixture.
  explicit ScriptedTerminal(Config const& config = PatientConfig(), Line line = Line::kTcp);
  // Interrupts a script that still runs and waits for its thread.
  ~ScriptedTerminal();
  ScriptedTerminal(ScriptedTerminal const&) = delete;
  ScriptedTerminal& operator=(ScriptedTerminal const&) = delete;

  // The `connection` setting that reaches this terminal:
  // "tcp:127.0.0.1:<port>" or "com:<pty name>".
  std::string Connection() const;
  int Port() const;                // 0 on a pty
  std::string DeviceName() const;  // the pty's name; "" on TCP

  // Runs script on the terminal's thread; once per fixture (a script may
  // serve several sessions by calling Accept again).
  void Start(Script script);
  // Waits up to timeout_ms for the script to end; past that it is
  // interrupted (its waits fail at once) and waited for. True when it ran to
  // its end without an exception.
  bool Finish(int timeout_ms = 60000);
  // Why the script ended early ("" when it did not).
  std::string Error() const;
  // Every step taken and every message received, one per line.
  std::string Transcript() const;
  // Every context received, in order.
  std::vector<Message> Received() const { return terminal_->Received(); }
  // For the record readers (TcpId, FinReceived); the script owns the rest.
  Terminal const& terminal() const { return *terminal_; }

 private:
  void Run(Script const& script);

  std::unique_ptr<Terminal> terminal_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable done_cv_;
  bool started_ = false;
  bool done_ = false;
  std::string error_;
};

}  // namespace test_support

#endif  // TILLGATE_TESTS_SUPPORT_SCRIPTED_TERMINAL_H
