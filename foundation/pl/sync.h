// Non-recursive mutex, scope guard and condition variable.
#ifndef TILLGATE_FOUNDATION_PL_SYNC_H
#define TILLGATE_FOUNDATION_PL_SYNC_H

namespace pl {

class ConditionVariable;

// Owns one non-recursive mutex, created with the object. Locking it twice on
// the same thread deadlocks.
class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(Mutex const&) = delete;
  Mutex& operator=(Mutex const&) = delete;

  void Lock();
  void Unlock();

  struct Impl;

 private:
  friend class ConditionVariable;
  Impl* impl_;
};

// Holds the mutex locked for the guard's lifetime.
class MutexGuard {
 public:
  explicit MutexGuard(Mutex& m) : m_(m) { m_.Lock(); }
  ~MutexGuard() { m_.Unlock(); }
  MutexGuard(MutexGuard const&) = delete;
  MutexGuard& operator=(MutexGuard const&) = delete;

 private:
  Mutex& m_;
};

// A condition variable without a mutex of its own: every wait names the mutex
// that guards the waited-for state. Timed waits run on a monotonic clock, so a
// change of the wall clock neither shortens nor lengthens them.
class ConditionVariable {
 public:
  ConditionVariable();
  ~ConditionVariable();
  ConditionVariable(ConditionVariable const&) = delete;
  ConditionVariable& operator=(ConditionVariable const&) = delete;

  // REQUIRES: the caller holds m. Releases m while waiting and returns with m
  // held again after a notification or a spurious wake-up.
  void wait(Mutex& m);
  // As wait, limited to timeout_ms milliseconds; one wait only, so a spurious
  // wake-up ends it. True when the wait ended before the limit.
  bool wait_for(Mutex& m, unsigned int timeout_ms);
  void notify_one();

  struct Impl;

 private:
  Impl* impl_;
};

}  // namespace pl

#endif  // TILLGATE_FOUNDATION_PL_SYNC_H
