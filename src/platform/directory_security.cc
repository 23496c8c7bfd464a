#include "platform/directory_security.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvern::platform {

bool RestrictDirectoryToOwner(const boost::filesystem::path& directory) noexcept {
  // Work on the opened directory itself so that a swap of the path between
  // the checks and the change cannot redirect the change elsewhere.
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
            ::fchmod(fd, S_IRWXU) == 0;
  ::close(fd);
  return ok;
}

}  // namespace halvern::platform
