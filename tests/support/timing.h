// Test helper: the limits of the tests' waits, for a machine that other work
// keeps busy. A wait for an event (bytes from a peer, a child's line, another
// thread's step) ends when the event comes, and only a fault reaches its
// limit. A duration measured in a test is held to the time that the test
// asked for, with room for a slow scheduler.
#ifndef TILLGATE_TESTS_SUPPORT_TIMING_H
#define TILLGATE_TESTS_SUPPORT_TIMING_H

#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

// The limit of a wait for what a working peer or thread does at once.
constexpr int kEventMs = 30000;
// The limit of a wait for a child program: wine starts one slowly when the
// machine is busy.
constexpr int kChildMs = 60000;

// The longest that a wait which asked for asked_ms may take: twice the time
// plus 5 s of scheduling. Only a wait that hangs, or waits for some other,
// longer time, goes past it.
constexpr long long BusyLimitMs(long long asked_ms) { return 2 * asked_ms + 5000; }

// The longest that one wait of asked_ms may take where waiting it twice is
// the fault to catch: the scheduling room of BusyLimitMs, kept 1 s under
// twice the time.
constexpr long long OnceLimitMs(long long asked_ms) { return 2 * asked_ms - 1000; }

// Milliseconds since start.
inline long long MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// Checks done every few milliseconds until it holds or timeout_ms pass: its
// last answer.
inline bool WaitUntil(std::function<bool()> const& done, int timeout_ms = kEventMs) {
  const auto start = std::chrono::steady_clock::now();
  while (!done()) {
    if (MsSince(start) >= timeout_ms) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace test_support

#endif  // TILLGATE_TESTS_SUPPORT_TIMING_H
