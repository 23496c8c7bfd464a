// SharedSlot: one shared value that host threads replace while foreign
// threads use it. A user takes a copy of the owner pointer for its whole call
// (Load), so a replacement never releases what a call in progress holds; the
// last holder frees. Callbacks, the file index and the scan history of file
// protection are held in such slots.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "platform/mutex.h"

namespace halvern {

// Safe for concurrent use from any thread. `mu_` guards the pointer only and
// is held for nothing but the copy or the swap: no call runs under it, and a
// replaced value is released after it.
template <typename T>
class SharedSlot {
 public:
  SharedSlot() = default;
  explicit SharedSlot(std::shared_ptr<T> value) : value_(std::move(value)) {}
  SharedSlot(const SharedSlot&) = delete;
  SharedSlot& operator=(const SharedSlot&) = delete;

  // The current value (possibly null), held by the caller from now on.
  std::shared_ptr<T> Load() const noexcept {
    MutexLock lock(&mu_);
    return value_;
  }

  // Puts `value` in place and answers the previous one.
  std::shared_ptr<T> Exchange(std::shared_ptr<T> value) noexcept {
    MutexLock lock(&mu_);
    value_.swap(value);
    return value;
  }

  // Puts `value` in place; the previous one is released outside the lock
  // (freed here when no call holds it any more).
  void Store(std::shared_ptr<T> value) noexcept { Exchange(std::move(value)); }

 private:
  mutable Mutex mu_;
  std::shared_ptr<T> value_ GUARDED_BY(mu_);
};

// A host callback as file protection holds it: an empty slot, or an empty
// function in it, means the event is not raised.
template <typename Signature>
class CallbackSlot {
 public:
  // Replaces the callable; a call in progress finishes with the one it took.
  // Throws only std::bad_alloc (the callable's new home), and then nothing
  // changed.
  void Set(std::function<Signature> callable) {
    std::shared_ptr<const std::function<Signature>> held;
    if (callable) held = std::make_shared<const std::function<Signature>>(std::move(callable));
    slot_.Store(std::move(held));
  }

  // The current callable, held by the caller for its whole call; null when
  // none is set.
  std::shared_ptr<const std::function<Signature>> Get() const noexcept { return slot_.Load(); }

 private:
  SharedSlot<const std::function<Signature>> slot_;
};

}  // namespace halvern
