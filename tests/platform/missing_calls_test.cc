// The seam where the kernel or the filesystem lacks a call or a flag, met
// for real: a child under a seccomp filter that makes the call answer as
// such a kernel does. What the seam promises must hold there too.
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/file_system.h"
#include "platform/syscall_filter.h"
#include "support/temp_dir.h"

namespace halvern::platform {
namespace {

namespace fs = boost::filesystem;
using boost::system::error_code;
using test::ChildChecks;
using test::ChildOutcome;
using test::RefusedCall;
using test::RunInChild;
using test::TempDir;

std::string Text(const error_code& error) { return error ? error.message() : "success"; }

// Runs `body` in a child once `refused` is in force there.
ChildOutcome RunRefusing(const std::vector<RefusedCall>& refused,
                         const std::function<void(ChildChecks&)>& body) {
  return RunInChild([&](ChildChecks& checks) {
    const std::string why = test::RefuseSystemCalls(refused);
    if (!why.empty()) return checks.Skip("no seccomp filter here: " + why);
    body(checks);
  });
}

std::string Content(const fs::path& path) {
  return fs::exists(path) ? test::ReadFile(path) : std::string("(absent)");
}

// Renames "from" to "to" in `folder` without replacing, with renameat2
// answering `error`, and where `fail_removal`, the source's removal
// answering EPERM: answers the seam's result. Only the removal of the
// source is refused, told apart by its name's address, which the seam hands
// down unchanged; the removal of the new link must still work.
void RenameInChild(const fs::path& folder, int error, bool fail_removal, const error_code& expected,
                   ChildChecks& checks) {
  std::unique_ptr<Directory> directory;
  checks.Expect(!DefaultFileSystem().OpenDirectory(folder, directory), "cannot open the folder");
  if (!directory) return;
  const fs::path from("from");
  const fs::path to("to");
  std::vector<RefusedCall> refused{{SYS_renameat2, error, {}}};
  if (fail_removal) {
    refused.push_back({SYS_unlinkat, EPERM, 1u, reinterpret_cast<std::uintptr_t>(from.c_str())});
  }
  const std::string why = test::RefuseSystemCalls(refused);
  if (!why.empty()) return checks.Skip("no seccomp filter here: " + why);
  // The filter is in force: renameat2 itself answers the error.
  checks.Expect(::syscall(SYS_renameat2, AT_FDCWD, "/nonexistent/a", AT_FDCWD, "/nonexistent/b",
                          RENAME_NOREPLACE) != 0 &&
                    errno == error,
                "renameat2 was not refused");
  const error_code answer = directory->RenameNoReplace(from, to);
  checks.Expect(answer == expected, "RenameNoReplace answered " + Text(answer) + ", not " + Text(expected));
}

error_code ErrorOf(int error) { return error_code(error, boost::system::system_category()); }

TEST(RenameNoReplaceWithoutTheFlag, NeverReplacesAndChangesNothingOnFailure) {
  struct Case {
    const char* name;
    bool destination;  // a file stands at "to"
    bool fail_removal;
    error_code expected;
    const char* from_after;
    const char* to_after;
  };
  const Case cases[] = {
      {"moves", false, false, {}, "(absent)", "moved"},
      {"a file at the destination stays", true, false, ErrorOf(EEXIST), "moved", "kept"},
      {"a refused removal of the source leaves no new link", false, true, ErrorOf(EPERM), "moved",
       "(absent)"},
  };
  for (const int error : {ENOSYS, EINVAL}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", renameat2 answering " + std::strerror(error));
      TempDir tmp;
      test::WriteFile(tmp / "from", "moved");
      if (c.destination) test::WriteFile(tmp / "to", "kept");
      const ChildOutcome outcome = RunInChild([&](ChildChecks& checks) {
        RenameInChild(tmp.path(), error, c.fail_removal, c.expected, checks);
      });
      if (outcome.skipped) GTEST_SKIP() << outcome.message;
      EXPECT_TRUE(outcome.passed) << outcome.message;
      EXPECT_EQ(Content(tmp / "from"), c.from_after);
      EXPECT_EQ(Content(tmp / "to"), c.to_after);
    }
  }
}

// What must resolve, and what must be refused, when openat2 is missing.
void ResolveInChild(const fs::path& root, int error, ChildChecks& checks) {
  struct open_how how {};
  how.flags = O_PATH;
  checks.Expect(::syscall(SYS_openat2, AT_FDCWD, root.c_str(), &how, sizeof how) < 0 && errno == error,
                "openat2 was not refused");
  struct Case {
    const char* name;
    int error;
    FileType type;
  };
  const Case cases[] = {
      {"dir/file", 0, FileType::kRegular},     {"dir", 0, FileType::kDirectory},
      {"file_link", ELOOP, FileType::kNone},   {"dir_link/file", ELOOP, FileType::kNone},
      {"missing", ENOENT, FileType::kNone},
  };
  for (const Case& c : cases) {
    FileStatus status;
    const error_code answer = DefaultFileSystem().Identify(root / c.name, status);
    checks.Expect(answer == ErrorOf(c.error) && status.type == c.type,
                  std::string("Identify ") + c.name + ": " + Text(answer));
    struct stat st {};
    if (c.error == 0 && ::lstat((root / c.name).c_str(), &st) == 0) {
      checks.Expect(status.identity.inode == st.st_ino, std::string("Identify ") + c.name + ": another inode");
    }
  }
  std::unique_ptr<Directory> directory;
  const error_code opened = DefaultFileSystem().OpenDirectory(root / "dir", directory);
  checks.Expect(!opened && directory, "OpenDirectory dir: " + Text(opened));
  const error_code linked = DefaultFileSystem().OpenDirectory(root / "dir_link", directory);
  checks.Expect(linked == ErrorOf(ELOOP), "OpenDirectory dir_link: " + Text(linked));
}

TEST(ResolutionWithoutOpenat2, WalksTheComponentsAndStillRefusesLinks) {
  TempDir tmp;
  fs::create_directory(tmp / "dir");
  test::WriteFile(tmp / "dir" / "file", "x");
  fs::create_symlink(tmp / "dir" / "file", tmp / "file_link");
  fs::create_directory_symlink(tmp / "dir", tmp / "dir_link");
  // ENOSYS: a kernel before openat2; EPERM: a container's filter refusing it.
  for (const int error : {ENOSYS, EPERM}) {
    SCOPED_TRACE(std::string("openat2 answering ") + std::strerror(error));
    const ChildOutcome outcome = RunRefusing({{SYS_openat2, error, {}}}, [&](ChildChecks& checks) {
      ResolveInChild(tmp.path(), error, checks);
    });
    if (outcome.skipped) GTEST_SKIP() << outcome.message;
    EXPECT_TRUE(outcome.passed) << outcome.message;
  }
}

}  // namespace
}  // namespace halvern::platform
