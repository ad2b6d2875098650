// Test helper: a guard around a call that a fault would block for ever (an
// open of a FIFO, a read of one). Should the guard still live after its
// limit, the process ends with a line naming what was blocked, so that the
// test fails instead of hanging.
#ifndef TILLGATE_TESTS_SUPPORT_DEADLINE_H
#define TILLGATE_TESTS_SUPPORT_DEADLINE_H

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace test_support {

class Deadline {
 public:
  Deadline(int seconds, std::string what)
      : what_(std::move(what)), watcher_([this, seconds] { Watch(seconds); }) {}
  ~Deadline() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_one();
    watcher_.join();
  }
  Deadline(Deadline const&) = delete;
  Deadline& operator=(Deadline const&) = delete;

 private:
  void Watch(int seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) return;
    std::fprintf(stderr, "%s: still blocked after %d s\n", what_.c_str(), seconds);
    std::fflush(stderr);
    std::_Exit(1);
  }

  std::string const what_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread watcher_;  // last: starts once the rest is built
};

}  // namespace test_support

#endif  // TILLGATE_TESTS_SUPPORT_DEADLINE_H
