// A libFuzzer program over one entry function of targets.h, chosen by name
// at build time (HALVERN_FUZZ_TARGET).
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>

#include "fuzz/targets.h"

namespace {

// The readers run on the closed libraries' threads, whose stacks may be
// small. On a small stack, recursion without a bound shows within the input
// sizes the fuzzer tries.
constexpr rlim_t kStackBytes = 256 * 1024;

halvern::test::FuzzEntry Entry() {
  for (const auto& target : halvern::test::kFuzzTargets) {
    if (target.name == HALVERN_FUZZ_TARGET) return target.entry;
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  rlimit stack{};
  if (getrlimit(RLIMIT_STACK, &stack) == 0) {
    stack.rlim_cur = std::min(stack.rlim_cur, kStackBytes);
    setrlimit(RLIMIT_STACK, &stack);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const halvern::test::FuzzEntry entry = Entry();
  return entry(data, size);
}
