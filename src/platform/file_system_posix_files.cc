// The default seam: open files of the operating system.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_system.h"
#include "platform/file_system_posix.h"

namespace halvern::platform::posix {
namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

// Owns a descriptor; -1 once closed.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  boost::system::error_code Close() {
    const int fd = fd_;
    fd_ = -1;
    // Linux releases the descriptor also when close fails, so it is never
    // closed twice.
    return ::close(fd) == 0 ? boost::system::error_code() : ErrorFromErrno(errno);
  }

 private:
  int fd_;
};

boost::system::error_code ResultOf(int status) {
  return status == 0 ? boost::system::error_code() : ErrorFromErrno(errno);
}

class PosixReadableFile final : public ReadableFile {
 public:
  explicit PosixReadableFile(int fd) : fd_(fd) {}

  boost::system::error_code Read(char* buffer, std::size_t size, std::size_t& count) override {
    count = 0;
    while (count < size) {
      const ssize_t n = ::read(fd_.get(), buffer + count, size - count);
      if (n == 0) break;
      if (n > 0) {
        count += static_cast<std::size_t>(n);
      } else if (errno != EINTR) {
        return ErrorFromErrno(errno);
      }
    }
    return {};
  }

  boost::system::error_code GetPermissions(FilePermissions& permissions) override {
    permissions = FilePermissions{};
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return ErrorFromErrno(errno);
    permissions = FilePermissions{st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777)};
    return {};
  }

 private:
  Descriptor fd_;
};

class PosixWritableFile final : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}

  boost::system::error_code Write(const char* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t n = ::write(fd_.get(), data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return ErrorFromErrno(errno);
      // A regular file never takes nothing; stop rather than spin.
      if (n == 0) return ErrorFromErrno(EIO);
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return {};
  }

  boost::system::error_code SetOwner(uid_t owner, gid_t group) override {
    return ResultOf(::fchown(fd_.get(), owner, group));
  }
  boost::system::error_code SetMode(mode_t mode) override {
    return ResultOf(::fchmod(fd_.get(), mode));
  }
  boost::system::error_code Sync() override { return ResultOf(::fsync(fd_.get())); }
  boost::system::error_code Close() override { return fd_.Close(); }

 private:
  Descriptor fd_;
};

}  // namespace

boost::system::error_code OpenForReading(const boost::filesystem::path& path,
                                         std::unique_ptr<ReadableFile>& file) {
  file.reset();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ErrorFromErrno(errno);
  file = std::make_unique<PosixReadableFile>(fd);
  return {};
}

boost::system::error_code OpenForWriting(const boost::filesystem::path& path,
                                         std::unique_ptr<WritableFile>& file) {
  file.reset();
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
  const int fd = ::open(path.c_str(), flags, kOwnerOnly);
  if (fd < 0) return ErrorFromErrno(errno);
  auto opened = std::make_unique<PosixWritableFile>(fd);
  // An existing file keeps its mode through open, and the umask may narrow a
  // new one; either way the file is owner-only before anything is written.
  // A file the process cannot change so (another user's) is refused.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return ErrorFromErrno(errno);
  if ((st.st_mode & 07777) != kOwnerOnly && ::fchmod(fd, kOwnerOnly) != 0) {
    return ErrorFromErrno(errno);
  }
  file = std::move(opened);
  return {};
}

}  // namespace halvern::platform::posix
