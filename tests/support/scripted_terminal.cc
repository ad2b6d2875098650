/*
 * Runs a test's terminal script on a worker thread and reports how it ended. The constructor opens
 * an endpoint, either a TCP listener on a free loopback port or a pty, and wraps it in a Terminal.
 * Start launches Run on thread_. Run catches whatever the script throws, drops the connection and
 * records error_ and done_ under mutex_. Finish waits on done_cv_ for that record, interrupting
 * the terminal once its limit passes, then joins. Start must come before Finish. The destructor
 * interrupts and joins a thread that Finish never joined.
 */
#include "support/scripted_terminal.h"

#include <chrono>
#include <exception>

#include <gtest/gtest.h>

namespace test_support {

ScriptedTerminal::ScriptedTerminal(Config const& config, Line line) {
  std::string error;
  std::unique_ptr<tillterm::Endpoint> endpoint =
      line == Line::kTcp ? tillterm::Endpoint::ListenTcp("127.0.0.1", 0, &error)
                         : tillterm::Endpoint::OpenPty(&error);
  if (!endpoint) {
    ADD_FAILURE() << "scripted terminal: " << error;
    // The test is already marked failed; a TCP listener is tried instead, so that terminal_ is
    // still built from some endpoint.
    endpoint = tillterm::Endpoint::ListenTcp("127.0.0.1", 0, &error);
  }
  terminal_.reset(new Terminal(std::move(endpoint), config));
}

ScriptedTerminal::~ScriptedTerminal() {
  if (thread_.joinable()) {
    terminal_->Interrupt();
    thread_.join();
  }
}

std::string ScriptedTerminal::Connection() const {
  Terminal& t = *terminal_;
  return t.endpoint().IsTcp() ? "tcp:127.0.0.1:" + std::to_string(t.endpoint().Port())
                              : "com:" + t.endpoint().DeviceName();
}

int ScriptedTerminal::Port() const { return terminal_->endpoint().Port(); }
std::string ScriptedTerminal::DeviceName() const { return terminal_->endpoint().DeviceName(); }

void ScriptedTerminal::Start(Script script) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The second Start is refused before thread_ is assigned again, since assigning to a joinable
    // std::thread calls std::terminate.
    if (started_) {
      ADD_FAILURE() << "scripted terminal: started twice";
      return;
    }
    started_ = true;
  }
  thread_ = std::thread([this, script] { Run(script); });
}

void ScriptedTerminal::Run(Script const& script) {
  std::string error;
  try {
    script(*terminal_);
  } catch (tillterm::Failure const& e) {
    error = e.what();
  } catch (std::exception const& e) {
    error = std::string("exception: ") + e.what();
  } catch (...) {
    error = "unknown exception";
  }
  // The drop comes before done_ is set. The register side thus sees the connection end even when
  // the script threw in the middle of an exchange.
  terminal_->endpoint().Drop();
  std::lock_guard<std::mutex> lock(mutex_);
  error_ = error;
  done_ = true;
  done_cv_.notify_all();
}

bool ScriptedTerminal::Finish(int timeout_ms) {
  bool timed_out = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!started_) {
      error_ = "never started";
      return false;
    }
    // wait_for with a predicate yields false only when done_ is still unset at the limit. The lock
    // is released before Interrupt and join because Run needs mutex_ to record its end.
    timed_out =
        !done_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return done_; });
  }
  if (timed_out) terminal_->Interrupt();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  if (timed_out)
    error_ = "script still running after " + std::to_string(timeout_ms) + " ms (" + error_ + ")";
  return error_.empty();
}

std::string ScriptedTerminal::Error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

std::string ScriptedTerminal::Transcript() const {
  std::string out = "\nterminal transcript:\n";
  for (const std::string& line : terminal_->Transcript()) out += "  " + line + "\n";
  return out;
}

}  // namespace test_support
