// Resolving a path with no symbolic link in any component.
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system_posix.h"

namespace halvern::platform::posix {
namespace {

namespace fs = boost::filesystem;
using boost::system::error_code;

// The single call cannot decide: the path is longer than one call takes, or
// the kernel (or a filter in front of it) does not offer openat2.
bool NeedsWalk(int error) { return error == ENAMETOOLONG || error == ENOSYS || error == EPERM; }

int OpenAt2(const char* path, int flags) {
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_NO_SYMLINKS;
  return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how));
}

bool IsLink(int directory, const char* name) {
  struct stat st {};
  return ::fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// One component, not followed: a link is ELOOP whatever the flags (O_PATH
// opens a link itself, O_DIRECTORY reports it as no directory).
error_code OpenComponent(int directory, const std::string& name, int flags, Descriptor& fd) {
  fd = Descriptor(::openat(directory, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    const int error = errno;
    if (error == ENOTDIR && IsLink(directory, name.c_str())) return ErrorFromErrno(ELOOP);
    return ErrorFromErrno(error);
  }
  if ((flags & O_PATH) != 0) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return ErrorFromErrno(errno);
    if (S_ISLNK(st.st_mode)) {
      fd = Descriptor();
      return ErrorFromErrno(ELOOP);
    }
  }
  return {};
}

error_code Walk(const fs::path& path, int flags, Descriptor& fd) {
  std::vector<std::string> components;
  for (const fs::path& component : path.relative_path()) {
    if (!component.empty() && component != ".") components.push_back(component.string());
  }
  const char* start = path.has_root_directory() ? "/" : ".";
  if (components.empty()) {
    fd = Descriptor(::open(start, flags | O_CLOEXEC));
    return fd.valid() ? error_code() : ErrorFromErrno(errno);
  }
  Descriptor current(::open(start, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current.valid()) return ErrorFromErrno(errno);
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    Descriptor next;
    if (const error_code error = OpenComponent(current.get(), components[i], O_PATH | O_DIRECTORY, next)) {
      return error;
    }
    current = std::move(next);
  }
  return OpenComponent(current.get(), components.back(), flags, fd);
}

}  // namespace

error_code OpenNoFollow(const fs::path& path, int flags, Descriptor& fd) {
  fd = Descriptor(OpenAt2(path.c_str(), flags));
  if (fd.valid()) return {};
  const int error = errno;
  if (!NeedsWalk(error)) return ErrorFromErrno(error);
  return Walk(path, flags, fd);
}

}  // namespace halvern::platform::posix
