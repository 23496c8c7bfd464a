// The default seam: what the operating system's paths name.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <new>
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

namespace {

FileType TypeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kDirectory;
  return FileType::kOther;
}

// The filesystem's handle of a regular file, which carries its inode's
// generation; none where the filesystem gives no handles.
void ReadHandle(int directory, const char* name, int flags, FileIdentity& identity) {
  static_assert(sizeof identity.handle == MAX_HANDLE_SZ);
  // The record ends in the handle's bytes, as many as it says it holds.
  alignas(struct file_handle) unsigned char storage[sizeof(struct file_handle) + MAX_HANDLE_SZ]{};
  struct file_handle* const handle = new (storage) file_handle;
  handle->handle_bytes = MAX_HANDLE_SZ;
  int mount_id = 0;
  // Only AT_EMPTY_PATH carries over: a final link is never followed.
  if (::name_to_handle_at(directory, name, handle, &mount_id, flags & AT_EMPTY_PATH) != 0) return;
  identity.handle_type = handle->handle_type;
  identity.handle_size = handle->handle_bytes;
  std::copy_n(handle->f_handle, handle->handle_bytes, identity.handle.begin());
}

}  // namespace

boost::system::error_code StatusAt(int directory, const char* name, int flags,
                                   FileStatus& status) noexcept {
  status = FileStatus{};
  struct statx st {};
  if (::statx(directory, name, flags, STATX_BASIC_STATS | STATX_BTIME, &st) == 0) {
    status.type = TypeOf(st.stx_mode);
    status.identity = FileIdentity{::makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino};
    if ((st.stx_mask & STATX_BTIME) != 0) {
      status.identity.birth_seconds = st.stx_btime.tv_sec;
      status.identity.birth_nanoseconds = st.stx_btime.tv_nsec;
    }
    status.permissions =
        FilePermissions{st.stx_uid, st.stx_gid, static_cast<mode_t>(st.stx_mode & 07777)};
    status.stamp = FileStamp{st.stx_ctime.tv_sec, st.stx_ctime.tv_nsec, st.stx_size};
    status.link_count = st.stx_nlink;
    if (status.type == FileType::kRegular) ReadHandle(directory, name, flags, status.identity);
    return {};
  }
  if (errno != ENOSYS) return ErrorFromErrno(errno);
  // A kernel without statx: no birth time.
  struct stat old {};
  if (::fstatat(directory, name, &old, flags) != 0) return ErrorFromErrno(errno);
  status.type = TypeOf(old.st_mode);
  status.identity = FileIdentity{old.st_dev, old.st_ino};
  status.permissions = FilePermissions{old.st_uid, old.st_gid, static_cast<mode_t>(old.st_mode & 07777)};
  status.stamp = FileStamp{old.st_ctim.tv_sec, static_cast<std::uint32_t>(old.st_ctim.tv_nsec),
                           static_cast<std::uint64_t>(old.st_size)};
  status.link_count = old.st_nlink;
  return {};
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
    return posix::StatusAt(fd.get(), "", AT_EMPTY_PATH, status);
  }

  boost::system::error_code Status(const boost::filesystem::path& path, FileType& type) override {
    type = FileType::kNone;
    FileStatus status;
    const boost::system::error_code error = posix::StatusAt(AT_FDCWD, path.c_str(), 0, status);
    if (error) return IsAbsence(error.value()) ? boost::system::error_code() : error;
    type = status.type;
    return {};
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
