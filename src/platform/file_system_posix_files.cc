// The default seam: open files of the operating system.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/file_system.h"
#include "platform/file_system_posix.h"

namespace halvern::platform::posix {
namespace {

namespace fs = boost::filesystem;
using boost::system::error_code;

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

error_code ResultOf(int status) { return status == 0 ? error_code() : ErrorFromErrno(errno); }

class PosixReadableFile final : public ReadableFile {
 public:
  explicit PosixReadableFile(Descriptor fd) : fd_(std::move(fd)) {}

  error_code Read(char* buffer, std::size_t size, std::size_t& count) override {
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

  error_code GetStatus(FileStatus& status) override {
    return StatusAt(fd_.get(), "", AT_EMPTY_PATH, status);
  }

 private:
  Descriptor fd_;
};

class PosixWritableFile final : public WritableFile {
 public:
  explicit PosixWritableFile(Descriptor fd) : fd_(std::move(fd)) {}

  error_code Write(const char* data, std::size_t size) override {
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

  error_code SetOwner(uid_t owner, gid_t group) override {
    return ResultOf(::fchown(fd_.get(), owner, group));
  }
  error_code SetMode(mode_t mode) override { return ResultOf(::fchmod(fd_.get(), mode)); }
  error_code Sync() override { return ResultOf(::fsync(fd_.get())); }
  error_code Close() override { return fd_.Close(); }

 private:
  Descriptor fd_;
};

// A new file only: an existing entry at the name is never written through,
// since it might be a second name of a file someone else owns.
int CreateExclusive(int directory, const fs::path& name) {
  return ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  kOwnerOnly);
}

bool IsLink(int directory, const fs::path& name) {
  struct stat st {};
  return ::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

error_code OpenForReadingAt(int directory, const fs::path& name,
                            std::unique_ptr<ReadableFile>& file) {
  file.reset();
  // Non-blocking, so that a FIFO in the file's place opens at once instead
  // of waiting for a writer; reads of a regular file do not change.
  Descriptor fd(::openat(directory, name.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return ErrorFromErrno(errno);
  file = std::make_unique<PosixReadableFile>(std::move(fd));
  return {};
}

error_code OpenForWritingAt(int directory, const fs::path& name,
                            std::unique_ptr<WritableFile>& file) {
  file.reset();
  Descriptor fd(CreateExclusive(directory, name));
  if (!fd.valid() && errno == EEXIST) {
    if (IsLink(directory, name)) return ErrorFromErrno(ELOOP);
    // What was there goes (a directory is refused); its content is never
    // touched.
    if (::unlinkat(directory, name.c_str(), 0) != 0 && errno != ENOENT) {
      return ErrorFromErrno(errno);
    }
    fd = Descriptor(CreateExclusive(directory, name));
  }
  if (!fd.valid()) return ErrorFromErrno(errno);
  // The umask may have narrowed the mode; the file is owner-only, and
  // writable by its owner, before anything is written.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return ErrorFromErrno(errno);
  if ((st.st_mode & 07777) != kOwnerOnly && ::fchmod(fd.get(), kOwnerOnly) != 0) {
    return ErrorFromErrno(errno);
  }
  file = std::make_unique<PosixWritableFile>(std::move(fd));
  return {};
}

}  // namespace halvern::platform::posix
