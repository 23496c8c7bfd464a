// The default seam: what the operating system's paths name.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/file_system.h"
#include "platform/file_system_posix.h"
#include "platform/never_destroyed.h"

namespace halvern::platform {
namespace posix {

boost::system::error_code ErrorFromErrno(int error) noexcept {
  return boost::system::error_code(error, boost::system::system_category());
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

int Descriptor::release() noexcept { return std::exchange(fd_, -1); }

boost::system::error_code Descriptor::Close() noexcept {
  const int fd = release();
  return ::close(fd) == 0 ? boost::system::error_code() : ErrorFromErrno(errno);
}

FileStatus StatusOf(const struct stat& st) noexcept {
  FileStatus status;
  if (S_ISREG(st.st_mode)) {
    status.type = FileType::kRegular;
  } else if (S_ISDIR(st.st_mode)) {
    status.type = FileType::kDirectory;
  } else {
    status.type = FileType::kOther;
  }
  status.identity = FileIdentity{st.st_dev, st.st_ino};
  status.permissions = FilePermissions{st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777)};
  return status;
}

}  // namespace posix
namespace {

// Absence, also of a parent directory, is an answer rather than an error.
bool IsAbsence(int error) { return error == ENOENT || error == ENOTDIR; }

// Stateless, so safe for concurrent use.
class PosixFileSystem final : public FileSystem {
 public:
  boost::system::error_code Identify(const boost::filesystem::path& path,
                                     FileStatus& status) override {
    status = FileStatus{};
    posix::Descriptor fd;
    if (const boost::system::error_code error = posix::OpenNoFollow(path, O_PATH, fd)) {
      return error;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return posix::ErrorFromErrno(errno);
    status = posix::StatusOf(st);
    return {};
  }

  boost::system::error_code Status(const boost::filesystem::path& path, FileType& type) override {
    type = FileType::kNone;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      type = posix::StatusOf(st).type;
      return {};
    }
    const int error = errno;
    return IsAbsence(error) ? boost::system::error_code() : posix::ErrorFromErrno(error);
  }

  boost::system::error_code OpenDirectory(const boost::filesystem::path& path,
                                          std::unique_ptr<Directory>& directory) override {
    directory.reset();
    posix::Descriptor fd;
    boost::system::error_code error = posix::OpenNoFollow(path, O_RDONLY | O_DIRECTORY, fd);
    // A directory that may be searched but not read still takes changes
    // by name; only its listing and flush are then refused.
    if (error.value() == EACCES) error = posix::OpenNoFollow(path, O_PATH | O_DIRECTORY, fd);
    if (error) return error;
    directory = posix::NewDirectory(std::move(fd));
    return {};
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
