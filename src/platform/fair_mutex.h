// A mutex whose waiting holds are granted first come, first served.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "platform/thread_annotations.h"

namespace halvern {

// A non-recursive mutex that grants its holds in the order they were asked
// for, except that a thread that finds it free takes it at once, and each
// waiter can be passed so only kPasses times. A plain Mutex lets whichever
// thread runs first take a released lock, and a woken waiter that loses
// goes back to the end of the line: under contention an event that takes a
// lock several times loses its turn again and again to newer ones. Here
// the longest waiter keeps its place; if running threads took the lock
// first (a thread that unlocks and locks again, say) kPasses times, the
// next release hands the lock straight to that waiter. A waiter thus waits
// at most about (1 + kPasses) times as many holds as there were before it,
// while a thread that is running anyway (not one that must first be woken)
// takes many holds, as with a plain Mutex.
//
// Safe for concurrent use. `state_` guards the queue, `held_` and each
// waiter's fields. Each waiter sleeps on its own condition variable, so a
// release wakes only the thread it is meant for, except the longest waiter:
// once it is first in line it keeps running (yielding its processor) for
// about one database statement before it sleeps, so that the lock seldom
// stays free while a thread wakes.
class CAPABILITY("mutex") FairMutex {
 public:
  FairMutex() = default;
  FairMutex(const FairMutex&) = delete;
  FairMutex& operator=(const FairMutex&) = delete;

  // Takes the lock at once when it is free; otherwise queues behind the
  // waiters and returns once it is this thread's turn.
  void Lock() ACQUIRE();
  // Hands the lock to the longest waiter when it was passed over;
  // otherwise frees it and wakes that waiter.
  // REQUIRES: held by the caller.
  void Unlock() RELEASE();
  // Documents, for the analysis, a lock that the caller is known to hold.
  void AssertHeld() ASSERT_EXCLUSIVE_LOCK() {}

  // How many holds running threads may take ahead of the longest waiter.
  static constexpr int kPasses = 1;

  // How many threads wait in Lock now. For tests, which wait for a queue to
  // form before they release the lock.
  std::size_t Waiting();

 private:
  // A thread in Lock, on its own stack; linked from `head_` to `tail_` in
  // the order of arrival. Only the head takes a free lock, is woken for
  // one (`woken`) or is handed the lock (`granted`); `passed` counts the
  // holds other threads took first while it was the head. `parked` while it
  // sleeps; `spun` once it has kept running as the head.
  struct Waiter {
    std::condition_variable granted_cv;
    bool granted = false;
    bool woken = false;
    int passed = 0;
    bool parked = false;
    bool spun = false;
    Waiter* next = nullptr;
  };

  // The head, for a while at most, checks without sleeping whether it was
  // handed the lock or can take it; true when it holds the lock then.
  // REQUIRES: `lock` holds `state_`, as it does again on return.
  bool SpinAsHeadLocked(std::unique_lock<std::mutex>& lock, Waiter& self);
  // The head takes the lock if it is free. REQUIRES: `state_` held.
  bool TakeFreeLocked();
  // Takes the head off the queue and wakes the next one, so that it runs
  // by the time its turn comes. REQUIRES: `state_` held, a head.
  void PopHeadLocked();

  std::mutex state_;
  bool held_ = false;  // stays true across a handover
  Waiter* head_ = nullptr;
  Waiter* tail_ = nullptr;
  std::size_t waiting_ = 0;
};

// Holds a FairMutex for the lifetime of the scope.
class SCOPED_CAPABILITY FairMutexLock {
 public:
  explicit FairMutexLock(FairMutex* mu) ACQUIRE(mu) : mu_(mu) { mu_->Lock(); }
  ~FairMutexLock() RELEASE() { mu_->Unlock(); }
  FairMutexLock(const FairMutexLock&) = delete;
  FairMutexLock& operator=(const FairMutexLock&) = delete;

 private:
  FairMutex* const mu_;
};

}  // namespace halvern
