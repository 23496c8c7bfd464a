// A restore whose copy cannot fit on the original's filesystem is refused
// before its first byte: nothing is written, the quarantined copy and its
// row stay, and the line says how much was needed and how much there is.
#include <errno.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "common/result_codes.h"
#include "file_protection/restore_fixture.h"
#include "interface/host_log.h"
#include "support/fault_file_system.h"
#include "support/log_capture.h"

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;
using platform::FileStep;
using Lines = std::vector<LogLine>;

std::string NoSpaceLine(std::uint64_t needed, std::uint64_t available) {
  return "Not enough space to restore file: " + std::to_string(needed) + " bytes needed, " +
         std::to_string(available) + " available";
}

// Whether any step wrote, or made a file to write.
bool WroteAnything(const FaultFileSystem& faults) {
  return faults.CallCount(FileStep::kOpenUnnamedForWriting) > 0 ||
         faults.CallCount(FileStep::kOpenForWriting) > 0 || faults.CallCount(FileStep::kWrite) > 0;
}

using RestoreSpace = RestoreTest;

TEST_F(RestoreSpace, ACopyThatCannotFitIsRefusedBeforeItsFirstByte) {
  const std::string content = std::string(6000, 'f') + "the end";
  const std::uint64_t size = content.size();
  struct Case {
    std::string name;
    std::uint64_t available;
    bool fits;
  };
  const Case cases[] = {{"no space at all", 0, false},
                        {"a byte short", size - 1, false},
                        {"exactly enough", size, true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QuarantinedFile file =
        Quarantine("file.exe", content, 0640, "space-" + std::to_string(n++));
    FaultFileSystem faults;
    faults.AnswerAvailableSpace(c.available);
    LogCapture log(ViaSetLogger());

    const int32_t result = Restore(file.quarantined);
    if (c.fits) {
      EXPECT_EQ(result, kOk);
      EXPECT_EQ(ReadFile(file.original), content);
      continue;
    }
    EXPECT_EQ(result, kRestoreFailed);
    EXPECT_EQ(log.Lines(), (Lines{{HvLogLevelError, NoSpaceLine(size, c.available)}}));
    EXPECT_FALSE(WroteAnything(faults));
    EXPECT_TRUE(StillQuarantined(file));
    EXPECT_TRUE(NothingAt(file.original));
    EXPECT_TRUE(TemporaryNames(file.original.parent_path()).empty());
  }
}

// A small filesystem mounted over a folder for the test's lifetime; the
// mount and its removal each run in a child, as the privilege they need.
class TmpfsMount {
 public:
  TmpfsMount(const fs::path& at, const std::string& options) : at_(at) {
    mounted_ = InChild([&] { return ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()); });
  }
  ~TmpfsMount() {
    if (mounted_) {
      EXPECT_TRUE(InChild([&] { return ::umount2(at_.c_str(), MNT_DETACH); }));
    }
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }

 private:
  // Runs the call in a child that does nothing else; whether it answered 0.
  template <typename Call>
  static bool InChild(const Call& call) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) ::_exit(call() == 0 ? 0 : 1);
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  const fs::path at_;
  bool mounted_ = false;
};

TEST_F(RestoreSpace, OnASmallFilesystemOnlyWhatFitsIsRestored) {
  const std::string large(100 * 1024, 'L');
  const std::string small(16 * 1024, 's');
  const QuarantinedFile too_large = Quarantine("large.bin", large, 0640, "small-fs");
  const QuarantinedFile fitting = Quarantine("small.bin", small, 0640, "small-fs");
  const fs::path folder = too_large.original.parent_path();
  TmpfsMount mount(folder, "size=64k,mode=0755");
  if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  struct statvfs before {};
  ASSERT_EQ(::statvfs(folder.c_str(), &before), 0);
  const std::uint64_t available = std::uint64_t{before.f_bavail} * before.f_frsize;
  ASSERT_LT(available, large.size());
  LogCapture log(ViaSetLogger());

  EXPECT_EQ(Restore(too_large.quarantined), kRestoreFailed);
  EXPECT_EQ(log.Lines(), (Lines{{HvLogLevelError, NoSpaceLine(large.size(), available)}}));
  struct statvfs after {};
  ASSERT_EQ(::statvfs(folder.c_str(), &after), 0);
  EXPECT_EQ(after.f_bavail, before.f_bavail);
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_TRUE(StillQuarantined(too_large));

  log.Clear();
  EXPECT_EQ(Restore(fitting.quarantined), kOk);
  EXPECT_EQ(log.Lines(), Lines{});
  EXPECT_EQ(ReadFile(fitting.original), small);
}

}  // namespace
}  // namespace halvern::test
