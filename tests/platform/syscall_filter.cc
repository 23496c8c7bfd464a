#include "platform/syscall_filter.h"

#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace halvern::test {
namespace {

sock_filter Load(std::size_t offset) {
  return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(offset));
}

// Falls through when the accumulator equals `value`, else skips `skip`.
sock_filter SkipUnless(std::uint32_t value, std::uint8_t skip) {
  return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, skip);
}

sock_filter Return(std::uint32_t action) { return BPF_STMT(BPF_RET | BPF_K, action); }

// The argument's two halves, low first on this little-endian architecture.
std::size_t ArgumentOffset(unsigned argument, unsigned half) {
  return offsetof(seccomp_data, args) + argument * sizeof(std::uint64_t) + half * sizeof(std::uint32_t);
}

// One refusal: the number, then the argument's halves where one is named,
// each skipping to the end of the block when it does not match.
void AppendRefusal(const RefusedCall& call, std::vector<sock_filter>& program) {
  const std::uint32_t refusal = SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(call.error) & SECCOMP_RET_DATA);
  program.push_back(Load(offsetof(seccomp_data, nr)));
  if (!call.argument) {
    program.push_back(SkipUnless(static_cast<std::uint32_t>(call.number), 1));
    program.push_back(Return(refusal));
    return;
  }
  program.push_back(SkipUnless(static_cast<std::uint32_t>(call.number), 5));
  program.push_back(Load(ArgumentOffset(*call.argument, 0)));
  program.push_back(SkipUnless(static_cast<std::uint32_t>(call.value), 3));
  program.push_back(Load(ArgumentOffset(*call.argument, 1)));
  program.push_back(SkipUnless(static_cast<std::uint32_t>(call.value >> 32), 1));
  program.push_back(Return(refusal));
}

}  // namespace

std::string RefuseSystemCalls(const std::vector<RefusedCall>& refused) {
#if !defined(__x86_64__)
  return "the filter is written for x86-64 only";
#else
  std::vector<sock_filter> program;
  // Another architecture's numbers mean other calls: let them be.
  program.push_back(Load(offsetof(seccomp_data, arch)));
  program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0));
  program.push_back(Return(SECCOMP_RET_ALLOW));
  for (const RefusedCall& call : refused) AppendRefusal(call, program);
  program.push_back(Return(SECCOMP_RET_ALLOW));

  sock_fprog fprog{};
  fprog.len = static_cast<unsigned short>(program.size());
  fprog.filter = program.data();
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    return std::string("no-new-privs: ") + std::strerror(errno);
  }
  if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &fprog) != 0) {
    return std::string("seccomp: ") + std::strerror(errno);
  }
  return {};
#endif
}

}  // namespace halvern::test
