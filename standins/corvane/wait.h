// Waits on a condition variable under an annotated halvern::Mutex, with or
// without a deadline (the Mutex's own CondVar has no timed wait).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>

#include "platform/mutex.h"

namespace halvern::corvane {

// The BasicLockable that std::condition_variable_any releases around its
// wait and takes back before it returns: the caller holds the mutex before
// and after, as the analysis is told by the REQUIRES of the functions below.
class HeldMutex {
 public:
  explicit HeldMutex(Mutex* mu) : mu_(mu) {}
  void lock() NO_THREAD_SAFETY_ANALYSIS { mu_->Lock(); }
  void unlock() NO_THREAD_SAFETY_ANALYSIS { mu_->Unlock(); }

 private:
  Mutex* const mu_;
};

inline std::chrono::steady_clock::time_point DeadlineAfter(uint32_t timeout_ms) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
}

// Waits until `done()` holds; answers false when `deadline` passed first.
// `done` runs with `mu` held (it calls mu->AssertHeld() for the analysis).
template <typename Done>
bool WaitUntil(std::condition_variable_any& cv, Mutex* mu,
               std::chrono::steady_clock::time_point deadline, Done done)
    EXCLUSIVE_LOCKS_REQUIRED(mu) {
  HeldMutex held(mu);
  return cv.wait_until(held, deadline, done);
}

// Waits without a time-out until `done()` holds.
template <typename Done>
void Wait(std::condition_variable_any& cv, Mutex* mu, Done done) EXCLUSIVE_LOCKS_REQUIRED(mu) {
  HeldMutex held(mu);
  cv.wait(held, done);
}

}  // namespace halvern::corvane
