// A mutex-guarded first-in first-out queue of messages with a wake-up for one
// reader. T needs size() and empty() (std::string).
#ifndef TILLGATE_FOUNDATION_EX_MESSAGE_PIPE_H
#define TILLGATE_FOUNDATION_EX_MESSAGE_PIPE_H

#include <cstddef>
#include <deque>
#include <utility>

#include "foundation/pl/sync.h"

namespace ex {

template <class T>
class MessagePipe {
 public:
  MessagePipe() : new_message_(false) {}
  MessagePipe(MessagePipe const&) = delete;
  MessagePipe& operator=(MessagePipe const&) = delete;

  // Queues a copy of m and wakes one waiting reader; m's length. An empty m
  // is ignored and gives 0.
  size_t WriteMessage(T const& m) {
    if (m.empty()) return 0;
    pl::MutexGuard guard(mutex_);
    queue_.push_back(m);
    new_message_ = true;
    cond_.notify_one();
    return m.size();
  }

  // Moves the oldest message into out and returns its length. When the pipe
  // is empty, waits once for up to timeout_ms milliseconds for a write; 0 with
  // out unchanged when nothing was read.
  size_t ReadMessage(T& out, unsigned int timeout_ms) {
    pl::MutexGuard guard(mutex_);
    if (queue_.empty()) {
      if (!cond_.wait_for(mutex_, timeout_ms) || !new_message_) return 0;
      if (queue_.empty()) return 0;
    }
    new_message_ = false;
    size_t n = queue_.front().size();
    using std::swap;
    swap(out, queue_.front());
    queue_.pop_front();
    return n;
  }

  // Number of queued messages.
  size_t Size() {
    pl::MutexGuard guard(mutex_);
    return queue_.size();
  }

 private:
  std::deque<T> queue_;
  pl::Mutex mutex_;
  pl::ConditionVariable cond_;
  bool new_message_;
};

}  // namespace ex

#endif  // TILLGATE_FOUNDATION_EX_MESSAGE_PIPE_H
