// The default seam: an open directory and the steps on its entries.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/directory_security.h"
#include "platform/file_system.h"
#include "platform/file_system_posix.h"

namespace halvern::platform::posix {
namespace {

namespace fs = boost::filesystem;
using boost::system::error_code;

constexpr mode_t kOwnerOnly = S_IRWXU;

error_code ResultOf(int status) { return status == 0 ? error_code() : ErrorFromErrno(errno); }

// A subdirectory opened without following it. Where it may be searched but
// not read, a path descriptor stands in (changes by name still work).
error_code OpenSubdirectory(int directory, const fs::path& name, Descriptor& fd) {
  constexpr int kFlags = O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  fd = Descriptor(::openat(directory, name.c_str(), O_RDONLY | kFlags));
  if (!fd.valid() && errno == EACCES) fd = Descriptor(::openat(directory, name.c_str(), O_PATH | kFlags));
  if (fd.valid()) return {};
  const int error = errno;
  struct stat st {};
  // O_DIRECTORY reports a link as no directory; it is a link.
  if (error == ENOTDIR && ::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode)) {
    return ErrorFromErrno(ELOOP);
  }
  return ErrorFromErrno(error);
}

// The names in the directory open on `directory`, without "." and "..".
error_code ListNames(int directory, std::vector<std::string>& names) {
  names.clear();
  // A descriptor of its own: the listing moves its offset and closedir
  // closes it.
  const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrorFromErrno(errno);
  DIR* const listing = ::fdopendir(fd);
  if (listing == nullptr) {
    const int error = errno;
    ::close(fd);
    return ErrorFromErrno(error);
  }
  std::vector<std::string> found;
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string name = entry->d_name;
    if (name != "." && name != "..") found.push_back(name);
  }
  ::closedir(listing);
  if (error != 0) return ErrorFromErrno(error);
  names = std::move(found);
  return {};
}

// A birth time is stamped from the coarse clock (or a finer one that is
// never behind it), so a directory made after the reading is never born
// before it. No birth time recorded proves nothing.
bool BornSince(const FileIdentity& identity, const BirthClockReading& since) {
  if (identity.birth_seconds == 0 && identity.birth_nanoseconds == 0) return false;
  if (identity.birth_seconds != since.seconds) return identity.birth_seconds > since.seconds;
  return identity.birth_nanoseconds >= since.nanoseconds;
}

// Whether the directory open on `fd` is the one this process made after
// `since`. Between the make and the open, anyone who may write the parent
// can move another directory onto the new, empty one; only the effective
// user makes directories it owns, a directory moved in was born earlier or
// holds something, and the one made is empty until the caller fills it.
error_code ShowMade(int fd, const BirthClockReading& since) {
  FileStatus status;
  if (const error_code error = StatusAt(fd, "", AT_EMPTY_PATH, status)) return error;
  if (status.type != FileType::kDirectory || status.permissions.owner != ::geteuid() ||
      !BornSince(status.identity, since)) {
    return ErrorFromErrno(ESTALE);
  }
  std::vector<std::string> names;
  if (const error_code error = ListNames(fd, names)) return error;
  return names.empty() ? error_code() : ErrorFromErrno(ESTALE);
}

// Stateless beyond its descriptor.
class PosixDirectory final : public Directory {
 public:
  explicit PosixDirectory(Descriptor fd) : fd_(std::move(fd)) {}

  error_code Status(const fs::path& name, FileStatus& status) override {
    const error_code error = StatusAt(fd_.get(), name.c_str(), AT_SYMLINK_NOFOLLOW, status);
    return IsErrno(error, ENOENT) ? error_code() : error;
  }

  error_code OpenDirectory(const fs::path& name, std::unique_ptr<Directory>& directory) override {
    directory.reset();
    Descriptor fd;
    if (const error_code error = OpenSubdirectory(fd_.get(), name, fd)) return error;
    directory = NewDirectory(std::move(fd));
    return {};
  }

  error_code MakeDirectoryEntry(const fs::path& name, BirthClockReading& since) override {
    struct timespec now {};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return ErrorFromErrno(errno);
    since = BirthClockReading{now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec)};
    return ResultOf(::mkdirat(fd_.get(), name.c_str(), kOwnerOnly));
  }

  error_code OpenMadeDirectory(const fs::path& name, const BirthClockReading& since,
                               std::unique_ptr<Directory>& made) override {
    made.reset();
    Descriptor fd;
    if (const error_code error = OpenSubdirectory(fd_.get(), name, fd)) return error;
    if (const error_code error = ShowMade(fd.get(), since)) return error;
    // The umask may have narrowed the mode further.
    if (::fchmod(fd.get(), kOwnerOnly) != 0) return ErrorFromErrno(errno);
    made = NewDirectory(std::move(fd));
    return {};
  }

  error_code List(std::vector<std::string>& names) override { return ListNames(fd_.get(), names); }

  error_code OpenForReading(const fs::path& name, std::unique_ptr<ReadableFile>& file) override {
    return OpenForReadingAt(fd_.get(), name, file);
  }

  error_code OpenForWriting(const fs::path& name, std::unique_ptr<WritableFile>& file) override {
    return OpenForWritingAt(fd_.get(), name, file);
  }

  error_code OpenUnnamedForWriting(std::unique_ptr<WritableFile>& file) override {
    return OpenUnnamedForWritingAt(fd_.get(), file);
  }

  error_code OpenForStatus(const fs::path& name, std::unique_ptr<PinnedFile>& file) override {
    return OpenForStatusAt(fd_.get(), name, file);
  }

  error_code RemoveFile(const fs::path& name, bool& removed) override {
    removed = ::unlinkat(fd_.get(), name.c_str(), 0) == 0;
    if (removed) return {};
    const int error = errno;
    return error == ENOENT ? error_code() : ErrorFromErrno(error);
  }

  error_code Rename(const fs::path& from, const fs::path& to) override {
    return ResultOf(::renameat(fd_.get(), from.c_str(), fd_.get(), to.c_str()));
  }

  // EINVAL and ENOSYS mean the filesystem (or kernel) lacks the flag; the
  // fallback keeps the promise never to replace.
  error_code RenameNoReplace(const fs::path& from, const fs::path& to) override {
    if (::renameat2(fd_.get(), from.c_str(), fd_.get(), to.c_str(), RENAME_NOREPLACE) == 0) {
      return {};
    }
    const int error = errno;
    if (error == EINVAL || error == ENOSYS) return RenameByLink(fd_.get(), from, to);
    return ErrorFromErrno(error);
  }

  error_code Sync() override { return ResultOf(::fsync(fd_.get())); }

  error_code SetOwner(uid_t owner, gid_t group) override {
    return ResultOf(::fchownat(fd_.get(), "", owner, group, AT_EMPTY_PATH));
  }

  error_code RestrictToOwner() override {
    const int error = RestrictOpenDirectoryToOwner(fd_.get());
    return error == 0 ? error_code() : ErrorFromErrno(error);
  }

  error_code AvailableSpace(std::uint64_t& bytes) override {
    bytes = 0;
    struct statvfs st {};
    if (::fstatvfs(fd_.get(), &st) != 0) return ErrorFromErrno(errno);
    bytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    return {};
  }

 private:
  Descriptor fd_;
};

}  // namespace

std::unique_ptr<Directory> NewDirectory(Descriptor fd) {
  return std::make_unique<PosixDirectory>(std::move(fd));
}

error_code RenameByLink(int directory, const fs::path& from, const fs::path& to) noexcept {
  if (::linkat(directory, from.c_str(), directory, to.c_str(), 0) != 0) return ErrorFromErrno(errno);
  if (::unlinkat(directory, from.c_str(), 0) == 0) return {};
  const int error = errno;
  ::unlinkat(directory, to.c_str(), 0);
  return ErrorFromErrno(error);
}

}  // namespace halvern::platform::posix
