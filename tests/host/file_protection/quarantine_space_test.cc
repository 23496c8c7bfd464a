// A quarantine that cannot fit is refused before its first byte. A sparse
// file costs its owner next to nothing on disk, while its disarmed copy
// would take every byte of its apparent size from the filesystem that
// holds the quarantine (and often the stores): the copy is not begun.
// The quarantine directory here is a small tmpfs that the test mounts.
#include <errno.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "file_protection/judged_host_fixture.h"
#include "halvern.h"

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;

constexpr std::uint64_t kMiB = 1024 * 1024;

// Runs `step` in a child process and answers its errno (0: it succeeded),
// so that the privileged step is the child's alone.
template <typename Step>
int InChild(Step step) {
  const pid_t child = ::fork();
  if (child < 0) return errno;
  if (child == 0) ::_exit(step() == 0 ? 0 : (errno != 0 ? errno : EIO));
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return errno;
  return WIFEXITED(status) ? WEXITSTATUS(status) : EIO;
}

std::uint64_t AvailableBytes(const fs::path& path) {
  struct statvfs st {};
  EXPECT_EQ(::statvfs(path.c_str(), &st), 0) << path;
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

// Watches a directory for anything made, written or moved into it.
class WriteWatch {
 public:
  explicit WriteWatch(const fs::path& directory) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(::inotify_add_watch(fd_, directory.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO), 0);
  }
  ~WriteWatch() { ::close(fd_); }
  WriteWatch(const WriteWatch&) = delete;
  WriteWatch& operator=(const WriteWatch&) = delete;

  // The names of the entries the events named so far.
  std::vector<std::string> Seen() {
    std::vector<std::string> names;
    alignas(struct inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* p = buffer; p < buffer + n;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(p);
        names.emplace_back(event->len > 0 ? event->name : "");
        p += sizeof(struct inotify_event) + event->len;
      }
    }
    return names;
  }

 private:
  const int fd_;
};

class SmallQuarantine : public JudgedFileHostTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(JudgedFileHostTest::SetUp());
    fs::create_directory(quarantine_);
    const std::string target = quarantine_.string();
    const int error = InChild([&] {
      return ::mount("tmpfs", target.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m,mode=0700");
    });
    if (error != 0) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(error);
    mounted_ = true;
  }

  void TearDown() override {
    if (mounted_) {
      const std::string target = quarantine_.string();
      EXPECT_EQ(InChild([&] { return ::umount2(target.c_str(), MNT_DETACH); }), 0);
    }
    JudgedFileHostTest::TearDown();
  }

  bool mounted_ = false;
};

TEST_F(SmallQuarantine, AFileLargerThanTheFreeSpaceIsRefusedBeforeItsFirstByte) {
  constexpr std::uint64_t kSize = 64 * kMiB;  // apparent; a few KiB on disk
  const std::string path = WriteDownload("sparse.exe", kEicar);
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kSize)), 0);
  ASSERT_NO_FATAL_FAILURE(Block(path, HvActionQuarantine));
  const std::uint64_t available = AvailableBytes(quarantine_);
  ASSERT_LT(available, kSize);
  WriteWatch watch(quarantine_);
  log_.Clear();

  ReportDone(path);
  EXPECT_EQ(log_.Lines(), (std::vector<LogLine>{
                              {HvLogLevelError, "Not enough space in the quarantine directory: " +
                                                    std::to_string(kSize) + " bytes needed, " +
                                                    std::to_string(available) + " available"}}));
  EXPECT_EQ(ActionsOf(path), std::vector<int64_t>{HvActionNone});
  EXPECT_EQ(watch.Seen(), std::vector<std::string>{}) << "written into the quarantine";
  EXPECT_EQ(AvailableBytes(quarantine_), available);
  EXPECT_TRUE(QuarantineNames().empty());
  EXPECT_TRUE(Listed().empty());
  EXPECT_EQ(fs::file_size(path), kSize);
  EXPECT_EQ(ReadFile(path).substr(0, sizeof kEicar - 1), kEicar);
}

TEST_F(SmallQuarantine, AFileThatFitsIsQuarantinedThere) {
  const std::string content = std::string(kEicar) + std::string(kMiB, 'f');
  const std::string path = WriteDownload("fits.exe", content);
  ASSERT_NO_FATAL_FAILURE(Block(path, HvActionQuarantine));
  log_.Clear();

  ReportDone(path);
  EXPECT_TRUE(log_.Lines().empty());
  EXPECT_EQ(ActionsOf(path), std::vector<int64_t>{HvActionQuarantine});
  const std::string quarantined = QuarantinedOf(path);
  ASSERT_FALSE(quarantined.empty());
  EXPECT_EQ(fs::path(quarantined).parent_path(), quarantine_);
  EXPECT_EQ(ReadFile(quarantined), Disarmed(content));
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace halvern::test
