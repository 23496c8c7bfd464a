#include "platform/fair_mutex.h"

namespace halvern {

// The analysis cannot see that the queue is what acquires and releases the
// capability.
void FairMutex::Lock() NO_THREAD_SAFETY_ANALYSIS {
  std::unique_lock<std::mutex> lock(state_);
  if (!held_) {
    held_ = true;
    // Free with a waiter means the head was woken and has not run yet: it
    // is passed now, and gets the lock at the next release.
    if (head_ != nullptr) head_->passed = true;
    return;
  }
  Waiter self;
  (tail_ != nullptr ? tail_->next : head_) = &self;
  tail_ = &self;
  ++waiting_;
  for (;;) {
    self.granted_cv.wait(lock, [&self] { return self.granted || self.woken; });
    if (self.granted) return;  // handed over: Unlock took it off the queue
    self.woken = false;
    if (!held_) {
      PopHeadLocked();  // only the head is woken
      held_ = true;
      return;
    }
    // A running thread took it first and marked this one passed: the next
    // Unlock hands it over.
  }
}

void FairMutex::Unlock() NO_THREAD_SAFETY_ANALYSIS {
  std::lock_guard<std::mutex> lock(state_);
  Waiter* const head = head_;
  if (head == nullptr) {
    held_ = false;
    return;
  }
  // Signalled under `state_`: the waiter, whose stack holds the condition
  // variable, cannot return before `state_` is released.
  if (head->passed) {
    PopHeadLocked();
    head->granted = true;  // `held_` stays true: nobody can take it between
    head->granted_cv.notify_one();
    return;
  }
  held_ = false;
  if (!head->woken) {
    head->woken = true;
    head->granted_cv.notify_one();
  }
}

std::size_t FairMutex::Waiting() {
  std::lock_guard<std::mutex> lock(state_);
  return waiting_;
}

void FairMutex::PopHeadLocked() {
  head_ = head_->next;
  if (head_ == nullptr) tail_ = nullptr;
  --waiting_;
}

}  // namespace halvern
