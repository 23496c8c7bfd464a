// NeverDestroyed<T>: a global that static destruction never touches.
//
// Every global that the library's unload step ends lives in one: static
// destruction, which may run before that step, leaves it alone, and a
// foreign thread that reaches it during process teardown finds it valid.
// It lives in static storage, never on the heap, so once the unload step has
// emptied it nothing of it is left allocated (interface/lifecycle.h).
#pragma once

#include <utility>

namespace halvern {

template <typename T>
class NeverDestroyed {
 public:
  template <typename... Args>
  constexpr explicit NeverDestroyed(Args&&... args) : value_(std::forward<Args>(args)...) {}
  ~NeverDestroyed() {}  // leaves value_ alone, on purpose
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;

  T& get() noexcept { return value_; }
  T* operator->() noexcept { return &value_; }

 private:
  union {
    T value_;
  };
};

}  // namespace halvern
