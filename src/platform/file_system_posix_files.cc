// The default seam: open files of the operating system.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/file_system.h"
#include "platform/file_system_posix.h"

namespace halvern::platform::posix {
namespace {

namespace fs = boost::filesystem;
using boost::system::error_code;

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

error_code ResultOf(int status) { return status == 0 ? error_code() : ErrorFromErrno(errno); }

// What the files move per system call: far fewer calls than the 4096-byte
// steps of a copy would make, each of them large enough to keep the disk
// busy, while a file is still never held whole.
constexpr std::size_t kChunk = 128 * 1024;

// Reads ahead a chunk at a time and hands it out in the sizes asked for.
class PosixReadableFile final : public ReadableFile {
 public:
  explicit PosixReadableFile(Descriptor fd) : fd_(std::move(fd)) {}

  error_code Read(char* buffer, std::size_t size, std::size_t& count) override {
    count = 0;
    while (count < size) {
      if (next_ == end_) {
        if (const error_code error = Fill()) return error;
        if (end_ == 0) break;  // the end of the file
      }
      const std::size_t n = std::min(size - count, end_ - next_);
      std::memcpy(buffer + count, chunk_.get() + next_, n);
      next_ += n;
      count += n;
    }
    return {};
  }

  error_code GetStatus(FileStatus& status) override {
    return StatusAt(fd_.get(), "", AT_EMPTY_PATH, status);
  }

 private:
  // One system call: a regular file gives a whole chunk but at its end.
  error_code Fill() {
    if (!chunk_) chunk_ = std::make_unique_for_overwrite<char[]>(kChunk);
    next_ = end_ = 0;
    for (;;) {
      const ssize_t n = ::read(fd_.get(), chunk_.get(), kChunk);
      if (n >= 0) {
        end_ = static_cast<std::size_t>(n);
        return {};
      }
      if (errno != EINTR) return ErrorFromErrno(errno);
    }
  }

  Descriptor fd_;
  std::unique_ptr<char[]> chunk_;  // made at the first read
  std::size_t next_ = 0;           // the first byte not handed out
  std::size_t end_ = 0;            // past the last byte read ahead
};

// What an unnamed file needs for its link: a second descriptor of it, which
// keeps it after Close, and its directory.
struct UnnamedFile {
  Descriptor file{-1};
  Descriptor directory{-1};
};

// Links the unnamed file open on `file` as `name` in `directory`, never
// replacing. Linking a descriptor needs CAP_DAC_READ_SEARCH, which the
// kernel reports missing as ENOENT; the file's entry under /proc/self/fd
// links for anyone.
error_code LinkUnnamed(int file, int directory, const fs::path& name) {
  if (::linkat(file, "", directory, name.c_str(), AT_EMPTY_PATH) == 0) return {};
  if (errno != ENOENT) return ErrorFromErrno(errno);
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", file);
  return ResultOf(::linkat(AT_FDCWD, path, directory, name.c_str(), AT_SYMLINK_FOLLOW));
}

// Holds written bytes until a chunk is full, and writes them before any
// step that must see them on the file: the owner and mode change, the
// flush, the close, the link.
class PosixWritableFile final : public WritableFile {
 public:
  explicit PosixWritableFile(Descriptor fd, UnnamedFile unnamed = {})
      : fd_(std::move(fd)), unnamed_(std::move(unnamed)) {}

  error_code Write(const char* data, std::size_t size) override {
    if (!fd_.valid()) return ErrorFromErrno(EBADF);
    if (!chunk_) chunk_ = std::make_unique_for_overwrite<char[]>(kChunk);
    while (size > 0) {
      const std::size_t n = std::min(size, kChunk - held_);
      std::memcpy(chunk_.get() + held_, data, n);
      held_ += n;
      data += n;
      size -= n;
      if (held_ == kChunk) {
        if (const error_code error = WriteHeld()) return error;
      }
    }
    return {};
  }

  error_code SetOwner(uid_t owner, gid_t group) override {
    if (const error_code error = WriteHeld()) return error;
    return ResultOf(::fchown(fd_.get(), owner, group));
  }
  error_code SetMode(mode_t mode) override {
    if (const error_code error = WriteHeld()) return error;
    return ResultOf(::fchmod(fd_.get(), mode));
  }
  error_code Sync() override {
    if (const error_code error = WriteHeld()) return error;
    return ResultOf(::fsync(fd_.get()));
  }
  error_code Close() override {
    const error_code written = WriteHeld();
    const error_code closed = fd_.Close();
    return written ? written : closed;
  }
  error_code GetStatus(FileStatus& status) override {
    status = FileStatus{};
    if (!fd_.valid()) return ErrorFromErrno(EBADF);
    return StatusAt(fd_.get(), "", AT_EMPTY_PATH, status);
  }
  error_code LinkAs(const fs::path& name) override {
    if (!unnamed_.file.valid()) return ErrorFromErrno(EINVAL);
    if (fd_.valid()) {
      if (const error_code error = WriteHeld()) return error;
    }
    if (const error_code error = LinkUnnamed(unnamed_.file.get(), unnamed_.directory.get(), name)) {
      return error;
    }
    unnamed_ = UnnamedFile{};  // named now
    return {};
  }

 private:
  // Writes what is held; on failure an unknown part of it is written, it
  // is dropped, and every later write answers the same failure: a step that
  // may fail harmlessly (an owner change refused) must not hide it from the
  // steps after it, which would then report a truncated file whole.
  error_code WriteHeld() {
    const char* data = chunk_.get();
    std::size_t size = std::exchange(held_, 0);
    if (failed_) return failed_;
    while (size > 0) {
      const ssize_t n = ::write(fd_.get(), data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return failed_ = ErrorFromErrno(errno);
      // A regular file never takes nothing; stop rather than spin.
      if (n == 0) return failed_ = ErrorFromErrno(EIO);
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return {};
  }

  Descriptor fd_;
  UnnamedFile unnamed_;            // both invalid once the file has a name
  std::unique_ptr<char[]> chunk_;  // made at the first write
  std::size_t held_ = 0;           // bytes written to the chunk, not yet to the file
  error_code failed_;              // the first failed write, answered from then on
};

// A path descriptor: statx and name_to_handle_at take it with
// AT_EMPTY_PATH, as they take an open file.
class PosixPinnedFile final : public PinnedFile {
 public:
  explicit PosixPinnedFile(Descriptor fd) : fd_(std::move(fd)) {}

  error_code GetStatus(FileStatus& status) override {
    return StatusAt(fd_.get(), "", AT_EMPTY_PATH, status);
  }

 private:
  Descriptor fd_;
};

// A new file only: an existing entry at the name is never written through,
// since it might be a second name of a file someone else owns.
int CreateExclusive(int directory, const fs::path& name) {
  return ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  kOwnerOnly);
}

// The umask may have narrowed the mode; the file is owner-only, and
// writable by its owner, before anything is written.
error_code MakeOwnerOnly(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return ErrorFromErrno(errno);
  if ((st.st_mode & 07777) != kOwnerOnly && ::fchmod(fd, kOwnerOnly) != 0) {
    return ErrorFromErrno(errno);
  }
  return {};
}

// A second descriptor of `fd`, closed on exec; invalid when none is left.
Descriptor Duplicate(int fd) { return Descriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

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
  if (const error_code error = MakeOwnerOnly(fd.get())) return error;
  file = std::make_unique<PosixWritableFile>(std::move(fd));
  return {};
}

error_code OpenUnnamedForWritingAt(int directory, std::unique_ptr<WritableFile>& file) {
  file.reset();
  // Without O_EXCL, so that it may be linked.
  Descriptor fd(::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kOwnerOnly));
  if (!fd.valid()) return ErrorFromErrno(errno);
  if (const error_code error = MakeOwnerOnly(fd.get())) return error;
  UnnamedFile unnamed{Duplicate(fd.get()), Duplicate(directory)};
  if (!unnamed.file.valid() || !unnamed.directory.valid()) return ErrorFromErrno(errno);
  file = std::make_unique<PosixWritableFile>(std::move(fd), std::move(unnamed));
  return {};
}

error_code OpenForStatusAt(int directory, const fs::path& name, std::unique_ptr<PinnedFile>& file) {
  file.reset();
  // O_NOFOLLOW with O_PATH holds a final link itself instead of refusing it.
  Descriptor fd(::openat(directory, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return ErrorFromErrno(errno);
  file = std::make_unique<PosixPinnedFile>(std::move(fd));
  return {};
}

}  // namespace halvern::platform::posix
