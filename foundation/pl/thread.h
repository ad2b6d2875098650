// A thread object that runs a copied callable once.
#ifndef TILLGATE_FOUNDATION_PL_THREAD_H
#define TILLGATE_FOUNDATION_PL_THREAD_H

#include <cstdint>

namespace pl {

namespace thread_internals {

// The callable a thread runs.
class RoutineBase {
 public:
  // A heap copy; the receiver owns it.
  virtual RoutineBase* clone() const = 0;
  virtual void operator()() const = 0;
  virtual ~RoutineBase() {}
};

// Holds one copy of a bound callable F (e.g. the result of std::bind).
template <class F>
class Routine : public RoutineBase {
 public:
  explicit Routine(F const& f) : f_(f) {}
  RoutineBase* clone() const override { return new Routine(*this); }
  void operator()() const override { f_(); }

 private:
  F f_;
};

}  // namespace thread_internals

// Started once, then joined or detached before destruction. Destroying a
// started thread that is still joinable ends the process (std::terminate).
// A thread that cannot be created is simply not started: joinable() is false.
// The routine should catch its own exceptions; one that leaves it releases
// the routine's copy, then ends the process.
class thread {
 public:
  enum Flags : unsigned int { kStarted = 1, kJoinable = 4, kDetached = 8 };

  thread();
  ~thread();
  thread(thread const&) = delete;
  thread& operator=(thread const&) = delete;

  // Clones r and runs the clone once on a new thread. A second start on the
  // same object is ignored.
  void start(thread_internals::RoutineBase const& r);
  // Waits for a joinable thread to end; does nothing otherwise.
  void join();
  // Detaches unless already detached (or never started).
  void detach();
  bool joinable() const;

  struct threadImpl;

 private:
  threadImpl* impl_;
};

// One pointer per thread, null until the thread sets it; a thread's pointer
// is handed to release when the thread ends. Objects of a thread are kept
// here rather than as thread_local objects with destructors, which MinGW-w64
// programs destroy after their storage is freed. A slot lives as long as the
// program or the library that holds it; its destruction releases every
// thread's pointer on Windows, after which set keeps nothing.
class ThreadSlot {
 public:
  explicit ThreadSlot(void (*release)(void*));
  ~ThreadSlot();
  ThreadSlot(ThreadSlot const&) = delete;
  ThreadSlot& operator=(ThreadSlot const&) = delete;

  void* get() const;
  // Keeps value for the calling thread in place of its pointer, which is
  // not released; false when the slot keeps nothing (the caller then owns
  // value).
  bool set(void* value);

 private:
  void (*release_)(void*);
  [[maybe_unused]] uint32_t index_;  // the system's slot, where it has one
};

}  // namespace pl

#endif  // TILLGATE_FOUNDATION_PL_THREAD_H
