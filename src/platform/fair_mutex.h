// A mutex whose waiting holds are granted first come, first served.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "platform/thread_annotations.h"

namespace halvern {

// A non-recursive mutex that grants its holds in the order they were asked
// for, except that a thread that finds it free takes it at once, and each
// waiter can be passed so at most once. A plain Mutex lets whichever thread
// runs first take a released lock, and a woken waiter that loses goes back
// to the end of the line: under contention an event that takes a lock
// several times loses its turn again and again to newer ones. Here the
// longest waiter is woken when the lock is released and keeps its place;
// if a running thread took the lock first (a thread that unlocks and locks
// again, say), the next release hands the lock straight to that waiter. A
// waiter thus waits at most about twice as many holds as there were before
// it, while a thread that is running anyway (not one that must first be
// woken) takes most holds, as with a plain Mutex.
//
// Safe for concurrent use. `state_` guards the queue, `held_` and each
// waiter's fields; each waiter sleeps on its own condition variable, so a
// release wakes only the thread it is meant for.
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

  // How many threads wait in Lock now. For tests, which wait for a queue to
  // form before they release the lock.
  std::size_t Waiting();

 private:
  // A thread in Lock, on its own stack; linked from `head_` to `tail_` in
  // the order of arrival. Only the head is woken (`woken`) or handed the
  // lock (`granted`); `passed` once another thread took the lock first.
  struct Waiter {
    std::condition_variable granted_cv;
    bool granted = false;
    bool woken = false;
    bool passed = false;
    Waiter* next = nullptr;
  };

  // Takes the head off the queue. REQUIRES: `state_` held, a head.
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
