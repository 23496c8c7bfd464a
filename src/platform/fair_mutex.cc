#include "platform/fair_mutex.h"

#include <chrono>
#include <thread>

namespace halvern {
namespace {

// How long the longest waiter keeps running before it sleeps: about as long
// as a database statement holds the lock, so that the lock seldom waits for
// a sleeping thread to wake.
constexpr std::chrono::microseconds kHeadSpin(2000);

}  // namespace

// The analysis cannot see that the queue is what acquires and releases the
// capability.
void FairMutex::Lock() NO_THREAD_SAFETY_ANALYSIS {
  std::unique_lock<std::mutex> lock(state_);
  if (!held_) {
    held_ = true;
    // Free with a waiter means the head has not taken it yet: it is passed
    // now, and gets the lock at the next release.
    if (head_ != nullptr) ++head_->passed;
    return;
  }
  Waiter self;
  (tail_ != nullptr ? tail_->next : head_) = &self;
  tail_ = &self;
  ++waiting_;
  for (;;) {
    if (head_ == &self && !self.spun) {
      self.spun = true;
      if (SpinAsHeadLocked(lock, self)) return;
    }
    self.parked = true;
    self.granted_cv.wait(lock, [this, &self] {
      return self.granted || self.woken || (head_ == &self && !self.spun);
    });
    self.parked = false;
    if (self.granted) return;  // handed over: Unlock took it off the queue
    if (self.woken) {
      self.woken = false;
      if (TakeFreeLocked()) return;
      // A running thread took it first and marked this one passed.
    }
  }
}

void FairMutex::Unlock() NO_THREAD_SAFETY_ANALYSIS {
  std::lock_guard<std::mutex> lock(state_);
  Waiter* const head = head_;
  if (head == nullptr) {
    held_ = false;
    return;
  }
  // Signalled under `state_`: a waiter, whose stack holds the condition
  // variable, cannot return before `state_` is released.
  if (head->passed >= kPasses) {
    PopHeadLocked();
    head->granted = true;  // `held_` stays true: nobody can take it between
    if (head->parked) head->granted_cv.notify_one();
    return;
  }
  held_ = false;
  if (head->parked && !head->woken) {
    head->woken = true;
    head->granted_cv.notify_one();
  }
}

std::size_t FairMutex::Waiting() {
  std::lock_guard<std::mutex> lock(state_);
  return waiting_;
}

bool FairMutex::SpinAsHeadLocked(std::unique_lock<std::mutex>& lock, Waiter& self) {
  const auto until = std::chrono::steady_clock::now() + kHeadSpin;
  while (std::chrono::steady_clock::now() < until) {
    lock.unlock();
    std::this_thread::yield();
    lock.lock();
    if (self.granted || TakeFreeLocked()) return true;
  }
  return false;
}

bool FairMutex::TakeFreeLocked() {
  if (held_) return false;
  PopHeadLocked();
  held_ = true;
  return true;
}

void FairMutex::PopHeadLocked() {
  head_ = head_->next;
  if (head_ == nullptr) tail_ = nullptr;
  --waiting_;
  // The new head starts running now, to be ready when its turn comes.
  if (head_ != nullptr && head_->parked) head_->granted_cv.notify_one();
}

}  // namespace halvern
