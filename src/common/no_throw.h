// The one way of saying "nothing is thrown out of here": every export, every
// callback a closed library calls and every operation documented as never
// throwing runs its body through NoThrow.
#pragma once

#include <utility>

namespace halvern {

// Answers what `body` answers, or `on_exception` when it throws anything
// (exhausted memory, a lock that cannot be taken, ...).
template <typename Result, typename Body>
Result NoThrow(Result on_exception, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return on_exception;
  }
}

// Runs `body`; whatever it throws is dropped. For bodies without a result,
// such as a callback whose failure is a lost log line or notice.
template <typename Body>
void NoThrow(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

}  // namespace halvern
