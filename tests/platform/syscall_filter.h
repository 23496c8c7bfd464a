// A seccomp filter, built by hand, that makes chosen system calls answer a
// chosen errno without reaching the kernel: how a test meets, for real, a
// kernel or filesystem that lacks a call or a flag. Install it in a forked
// child only: it cannot be removed again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvern::test {

// One call to refuse: system call `number` answers `error`, for every call,
// or only where its argument `argument` (0 to 5) has the value `value`.
struct RefusedCall {
  long number;
  int error;
  std::optional<unsigned> argument;
  std::uint64_t value = 0;
};

// Installs a filter on this thread (and those it starts) that refuses the
// calls of `refused` and lets every other call through. Sets no-new-privs
// first. Answers an empty text, or why it could not (a kernel without
// seccomp, an architecture other than x86-64).
std::string RefuseSystemCalls(const std::vector<RefusedCall>& refused);

}  // namespace halvern::test
