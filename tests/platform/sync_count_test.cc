// What the seam's flushes hand to the kernel, counted below the seam: this
// program defines fsync and fdatasync itself, so that every call the core
// (linked into it) makes comes here first, and passes it on to the C
// library's.
#include <dlfcn.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <utility>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "file_protection/disarm_copy.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace {

// The file whose flushes are counted (device, inode), and the count.
std::atomic<dev_t> watched_device{0};
std::atomic<ino_t> watched_inode{0};
std::atomic<int> watched_flushes{0};

void CountIfWatched(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_ino == watched_inode.load() && st.st_dev == watched_device.load()) {
    watched_flushes.fetch_add(1);
  }
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto next = Next<int (*)(int)>("fsync");
  CountIfWatched(fd);
  return next(fd);
}

extern "C" int fdatasync(int fd) {
  static const auto next = Next<int (*)(int)>("fdatasync");
  CountIfWatched(fd);
  return next(fd);
}

namespace halvern::platform {
namespace {

namespace fs = boost::filesystem;
using test::TempDir;

// Counts the flushes of what is at `path` from now on.
void Watch(const fs::path& path) {
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
  watched_device = st.st_dev;
  watched_inode = st.st_ino;
  watched_flushes = 0;
}

TEST(FlushBelowTheSeam, ADirectorysSyncFlushesItsDescriptor) {
  TempDir tmp;
  fs::create_directory(tmp / "made");
  std::unique_ptr<Directory> directory;
  ASSERT_FALSE(DefaultFileSystem().OpenDirectory(tmp / "made", directory));
  Watch(tmp / "made");
  ASSERT_FALSE(directory->Sync());
  EXPECT_EQ(watched_flushes, 1);
}

TEST(FlushBelowTheSeam, ADisarmedCopyIsFlushedBeforeItIsReportedDone) {
  TempDir tmp;
  test::WriteFile(tmp / "source", "content");
  std::unique_ptr<Directory> directory;
  ASSERT_FALSE(DefaultFileSystem().OpenDirectory(tmp.path(), directory));
  std::unique_ptr<ReadableFile> source;
  std::unique_ptr<WritableFile> copy;
  ASSERT_FALSE(directory->OpenForReading("source", source));
  ASSERT_FALSE(directory->OpenForWriting("copy", copy));
  Watch(tmp / "copy");
  ASSERT_TRUE(DisarmCopy(*source, *copy));
  EXPECT_EQ(watched_flushes, 1);
}

}  // namespace
}  // namespace halvern::platform
