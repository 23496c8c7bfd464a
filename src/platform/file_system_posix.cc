// The default seam: path steps of the operating system.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include "platform/file_system.h"
#include "platform/file_system_posix.h"
#include "platform/never_destroyed.h"

namespace halvern::platform {
namespace posix {

boost::system::error_code ErrorFromErrno(int error) noexcept {
  return boost::system::error_code(error, boost::system::system_category());
}

boost::system::error_code RenameByLink(const boost::filesystem::path& from,
                                       const boost::filesystem::path& to) noexcept {
  if (::link(from.c_str(), to.c_str()) != 0) return ErrorFromErrno(errno);
  if (::unlink(from.c_str()) == 0) return {};
  const int error = errno;
  ::unlink(to.c_str());
  return ErrorFromErrno(error);
}

}  // namespace posix
namespace {

// Absence, also of a parent directory, is an answer rather than an error.
bool IsAbsence(int error) { return error == ENOENT || error == ENOTDIR; }

FileType TypeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kDirectory;
  return FileType::kOther;
}

using StatFunction = int (*)(const char*, struct stat*);

boost::system::error_code StatusBy(StatFunction stat_function, const boost::filesystem::path& path,
                                   FileType& type) {
  type = FileType::kNone;
  struct stat st {};
  if (stat_function(path.c_str(), &st) == 0) {
    type = TypeOf(st.st_mode);
    return {};
  }
  const int error = errno;
  return IsAbsence(error) ? boost::system::error_code() : posix::ErrorFromErrno(error);
}

// Stateless, so safe for concurrent use.
class PosixFileSystem final : public FileSystem {
 public:
  boost::system::error_code CreateDirectories(const boost::filesystem::path& path) override {
    boost::system::error_code error;
    boost::filesystem::create_directories(path, error);
    return error;
  }

  boost::system::error_code Status(const boost::filesystem::path& path, FileType& type) override {
    return StatusBy(::stat, path, type);
  }

  boost::system::error_code LinkStatus(const boost::filesystem::path& path,
                                       FileType& type) override {
    return StatusBy(::lstat, path, type);
  }

  boost::system::error_code RemoveFile(const boost::filesystem::path& path,
                                       bool& removed) override {
    removed = ::unlink(path.c_str()) == 0;
    if (removed) return {};
    const int error = errno;
    return IsAbsence(error) ? boost::system::error_code() : posix::ErrorFromErrno(error);
  }

  boost::system::error_code Rename(const boost::filesystem::path& from,
                                   const boost::filesystem::path& to) override {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    return posix::ErrorFromErrno(errno);
  }

  // EINVAL and ENOSYS mean the filesystem (or kernel) lacks the flag; the
  // fallback keeps the promise never to replace.
  boost::system::error_code RenameNoReplace(const boost::filesystem::path& from,
                                            const boost::filesystem::path& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    const int error = errno;
    if (error == EINVAL || error == ENOSYS) return posix::RenameByLink(from, to);
    return posix::ErrorFromErrno(error);
  }

  boost::system::error_code OpenForReading(const boost::filesystem::path& path,
                                           std::unique_ptr<ReadableFile>& file) override {
    return posix::OpenForReading(path, file);
  }

  boost::system::error_code OpenForWriting(const boost::filesystem::path& path,
                                           std::unique_ptr<WritableFile>& file) override {
    return posix::OpenForWriting(path, file);
  }

  boost::system::error_code SyncDirectory(const boost::filesystem::path& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return posix::ErrorFromErrno(errno);
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error == 0 ? boost::system::error_code() : posix::ErrorFromErrno(error);
  }
};

}  // namespace

FileSystem& DefaultFileSystem() noexcept {
  // Never destroyed, so that a step on a thread that outlives static
  // destruction still finds it; in static storage, so that it leaves no heap
  // block behind when the library's image goes.
  static NeverDestroyed<PosixFileSystem> file_system;
  return file_system.get();
}

}  // namespace halvern::platform
