/*
 * Tests for pl::thread lifetime rules. They cover the joinable state around start, join and
 * detach, and a detached routine that outlives its thread object. They check that the routine's
 * bound arguments are released both when it returns and when it throws, and that destroying a
 * thread that is still joinable ends the process. Every callable is wrapped in Routine<F> before
 * it is handed to start.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>

#include "foundation/pl/pl.h"
#include "support/timing.h"

namespace {

using pl::thread_internals::Routine;

void SetAfter(std::atomic<int>* flag, unsigned int delay_ms, int value) {
  pl::Sleep(delay_ms);
  flag->store(value);
}

// Wraps any callable, such as a std::bind result, in Routine<F>, so the tests need not name the
// bind type.
template <class F>
void Start(pl::thread& t, F f) {
  t.start(Routine<F>(f));
}

TEST(ThreadTest, JoinWaitsForTheRoutine) {
  std::atomic<int> flag(0);
  pl::thread t;
  EXPECT_FALSE(t.joinable());
  Start(t, std::bind(SetAfter, &flag, 100u, 42));
  EXPECT_TRUE(t.joinable());
  t.join();
  EXPECT_EQ(42, flag.load());
  EXPECT_FALSE(t.joinable());
  t.join();  // not joinable any more: nothing happens
  // Detaching an already joined thread also has no effect and leaves it unjoinable.
  t.detach();
  EXPECT_FALSE(t.joinable());
}

TEST(ThreadTest, DetachedThreadRunsOnAfterItsObjectIsGone) {
  // The flag is declared outside the block so that the detached routine can still store into it
  // after t is destroyed at the closing brace.
  std::shared_ptr<std::atomic<int>> flag = std::make_shared<std::atomic<int>>(0);
  {
    pl::thread t;
    Start(t, std::bind(SetAfter, flag.get(), 50u, 7));
    t.detach();
    EXPECT_FALSE(t.joinable());
    t.detach();
  }
  // WaitUntil polls until the routine's 50 ms sleep is over and it has stored 7; on failure the
  // streamed value shows what was last seen.
  EXPECT_TRUE(test_support::WaitUntil([&] { return flag->load() == 7; })) << flag->load();
}

TEST(ThreadTest, NeverStartedThreadDoesNothing) {
  pl::thread t;
  t.join();
  EXPECT_FALSE(t.joinable());
}

void Hold(std::shared_ptr<int>) {}

TEST(ThreadTest, RoutineCopiesAreReleasedWhenTheThreadEnds) {
  std::shared_ptr<int> shared = std::make_shared<int>(1);
  {
    pl::thread t;
    auto f = std::bind(Hold, shared);
    Routine<decltype(f)> r(f);
    t.start(r);
    t.join();
  }
  // Once the thread has been joined and f and r have gone out of scope, only this pointer may own
  // the int, so any copy of the routine that the thread kept must already have been destroyed.
  EXPECT_EQ(1, shared.use_count());
}

TEST(ThreadDeathTest, DestroyingAJoinableThreadEndsTheProcess) {
  // The threadsafe style re-executes the test binary for the death child, which gtest needs for
  // death tests that start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::atomic<int> flag(0);
        pl::thread t;
        Start(t, std::bind(SetAfter, &flag, 0u, 1));
      },
      "");
}

// Waits for go, then throws; the bound pointer reports its release on stderr.
void ThrowWhenGo(std::shared_ptr<int>, std::atomic<bool>* go) {
  while (!go->load()) pl::Sleep(1);
  throw 1;
}

TEST(ThreadDeathTest, RoutineLeftByAnExceptionIsReleasedBeforeTheProcessEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::atomic<bool> go(false);
        pl::thread t;
        Start(t, std::bind(ThrowWhenGo,
                           std::shared_ptr<int>(new int(0),
                                                [](int* p) {
                                                  // The deleter prints the text that EXPECT_DEATH
                                                  // matches, so the test passes only if the routine
                                                  // and its bound pointer are destroyed before the
                                                  // exception ends the process.
                                                  delete p;
                                                  std::fputs("routine released\n", stderr);
                                                }),
                           &go));
        go = true;
        t.join();
      },
      "routine released");
}

}  // namespace
