// Each part of a file's identity, held against what the kernel gives for
// the same file directly: the birth time to the nanosecond (a file made in
// the same second at a freed inode differs only there) and the
// filesystem's handle (which carries the inode's generation).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace halvern::platform {
namespace {

namespace fs = boost::filesystem;
using test::TempDir;

// The ways the seam reads an identity.
struct Reader {
  const char* name;
  std::function<FileIdentity(const fs::path& folder, const std::string& name)> read;
};

std::unique_ptr<Directory> OpenOrFail(const fs::path& path) {
  std::unique_ptr<Directory> directory;
  EXPECT_FALSE(DefaultFileSystem().OpenDirectory(path, directory)) << path;
  return directory;
}

const Reader kReaders[] = {
    {"Identify",
     [](const fs::path& folder, const std::string& name) {
       FileStatus status;
       EXPECT_FALSE(DefaultFileSystem().Identify(folder / name, status));
       return status.identity;
     }},
    {"Directory::Status",
     [](const fs::path& folder, const std::string& name) {
       FileStatus status;
       EXPECT_FALSE(OpenOrFail(folder)->Status(name, status));
       return status.identity;
     }},
    {"ReadableFile::GetStatus",
     [](const fs::path& folder, const std::string& name) {
       std::unique_ptr<ReadableFile> file;
       FileStatus status;
       EXPECT_FALSE(OpenOrFail(folder)->OpenForReading(name, file));
       if (file) {
         EXPECT_FALSE(file->GetStatus(status));
       }
       return status.identity;
     }},
};

// The birth time of what is at `path`, as statx gives it; null where the
// filesystem records none.
std::optional<statx_timestamp> BirthOf(const fs::path& path) {
  struct statx st {};
  EXPECT_EQ(::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &st), 0) << path;
  if ((st.stx_mask & STATX_BTIME) == 0) return std::nullopt;
  return st.stx_btime;
}

TEST(IdentityBelowTheSeam, BirthTimeIsTheKernelsToTheNanosecond) {
  TempDir tmp;
  std::string name;
  std::optional<statx_timestamp> birth;
  // A birth on a whole second is one in a billion; a few files make it none.
  for (int i = 0; i < 5 && (!birth || birth->tv_nsec == 0); ++i) {
    name = "file" + std::to_string(i);
    test::WriteFile(tmp / name, "x");
    birth = BirthOf(tmp / name);
    if (!birth) GTEST_SKIP() << "this filesystem records no birth time";
  }
  ASSERT_NE(birth->tv_nsec, 0u) << "every birth fell on a whole second";
  for (const Reader& reader : kReaders) {
    SCOPED_TRACE(reader.name);
    const FileIdentity identity = reader.read(tmp.path(), name);
    EXPECT_EQ(identity.birth_seconds, birth->tv_sec);
    EXPECT_EQ(identity.birth_nanoseconds, birth->tv_nsec);
  }
}

TEST(IdentityBelowTheSeam, HandleIsTheFilesystemsHandle) {
  TempDir tmp;
  test::WriteFile(tmp / "file", "x");
  alignas(file_handle) unsigned char storage[sizeof(file_handle) + MAX_HANDLE_SZ]{};
  auto* const handle = new (storage) file_handle;
  handle->handle_bytes = MAX_HANDLE_SZ;
  int mount_id = 0;
  if (::name_to_handle_at(AT_FDCWD, (tmp / "file").c_str(), handle, &mount_id, 0) != 0) {
    GTEST_SKIP() << "this filesystem gives no file handles";
  }
  ASSERT_GT(handle->handle_bytes, 0u);
  for (const Reader& reader : kReaders) {
    SCOPED_TRACE(reader.name);
    const FileIdentity identity = reader.read(tmp.path(), "file");
    EXPECT_EQ(identity.handle_type, handle->handle_type);
    ASSERT_EQ(identity.handle_size, handle->handle_bytes);
    EXPECT_TRUE(std::equal(identity.handle.begin(), identity.handle.begin() + identity.handle_size,
                           handle->f_handle));
  }
}

}  // namespace
}  // namespace halvern::platform
