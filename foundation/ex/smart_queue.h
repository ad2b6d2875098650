// A mutex-guarded queue that hands elements out as shared copies.
#ifndef TILLGATE_FOUNDATION_EX_SMART_QUEUE_H
#define TILLGATE_FOUNDATION_EX_SMART_QUEUE_H

#include <cstddef>
#include <deque>
#include <memory>

#include "foundation/pl/sync.h"

namespace ex {

// Every operation holds the queue's mutex for its whole duration. An empty
// pointer means there was no element.
template <class T>
class SmartQueue {
 public:
  SmartQueue() {}
  virtual ~SmartQueue() {}
  SmartQueue(SmartQueue const&) = delete;
  SmartQueue& operator=(SmartQueue const&) = delete;

  // A copy of the front element, which stays queued.
  virtual std::shared_ptr<T> Front() {
    pl::MutexGuard guard(mutex_);
    if (queue_.empty()) return std::shared_ptr<T>();
    return std::make_shared<T>(queue_.front());
  }

  // Removes the front element and returns a copy of it. Never blocks.
  virtual std::shared_ptr<T> Pop() {
    pl::MutexGuard guard(mutex_);
    if (queue_.empty()) return std::shared_ptr<T>();
    std::shared_ptr<T> p = std::make_shared<T>(queue_.front());
    queue_.pop_front();
    return p;
  }

  // Pop(), or a copy of def when the queue is empty.
  virtual std::shared_ptr<T> Pop(T const& def) {
    std::shared_ptr<T> p = Pop();
    if (!p) p = std::make_shared<T>(def);
    return p;
  }

  virtual bool Empty() const {
    pl::MutexGuard guard(mutex_);
    return queue_.empty();
  }

  virtual size_t Size() const {
    pl::MutexGuard guard(mutex_);
    return queue_.size();
  }

  // Empties the queue and releases its storage.
  virtual void Clear() {
    pl::MutexGuard guard(mutex_);
    std::deque<T>().swap(queue_);
  }

 protected:
  mutable pl::Mutex mutex_;
  std::deque<T> queue_;
};

}  // namespace ex

#endif  // TILLGATE_FOUNDATION_EX_SMART_QUEUE_H
