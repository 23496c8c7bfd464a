#include "platform/directory_security.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvern::platform {

int RestrictOpenDirectoryToOwner(int fd) noexcept {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (st.st_uid != ::geteuid()) return EPERM;
  if ((st.st_mode & 07777) != S_IRWXU && ::fchmod(fd, S_IRWXU) != 0) return errno;
  return 0;
}

bool RestrictDirectoryToOwner(const boost::filesystem::path& directory) noexcept {
  // Work on the opened directory itself so that a swap of the path between
  // the checks and the change cannot redirect the change elsewhere.
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = RestrictOpenDirectoryToOwner(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace halvern::platform
