#include "support/temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

namespace halvern::test {
namespace {

// Removes everything inside the directory open on `fd`, a descriptor at a
// time, so that no path length limits it; links are removed, never
// followed. Permissions a test took away are given back first.
void EmptyDirectory(int fd) {
  ::fchmod(fd, 0700);
  const int listing_fd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return;
  DIR* listing = ::fdopendir(listing_fd);
  if (listing == nullptr) {
    ::close(listing_fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(listing);
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) ::fchmodat(fd, name.c_str(), 0700, 0);
      const int retried =
          child >= 0 ? child
                     : ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (retried >= 0) {
        EmptyDirectory(retried);
        ::close(retried);
      }
      ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(fd, name.c_str(), 0);
    }
  }
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (boost::filesystem::temp_directory_path() / "halvern-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    EmptyDirectory(fd);
    ::close(fd);
  }
  ::rmdir(path_.c_str());
}

boost::filesystem::path MakeLongPath(const boost::filesystem::path& base, std::size_t length) {
  boost::filesystem::path path = base;
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + base.string());
  while (path.string().size() + 1 < length) {
    const std::size_t room = length - path.string().size() - 1;
    const std::string name(std::min<std::size_t>(room, 200), 'd');
    const int made = ::mkdirat(fd, name.c_str(), 0755) == 0 || errno == EEXIST
                         ? ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                         : -1;
    ::close(fd);
    if (made < 0) throw std::runtime_error("cannot make a level of a long path");
    fd = made;
    path /= name;
  }
  ::close(fd);
  return path;
}

void WriteFile(const boost::filesystem::path& path, const std::string& content) {
  std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void RewriteInPlace(const boost::filesystem::path& path, const std::string& content) {
  struct statx st {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_CTIME, &st) != 0) {
    throw std::runtime_error("cannot read the status of " + path.string());
  }
  // A clock, not a time, is waited for: it moves on by itself.
  for (;;) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (now.tv_sec > st.stx_ctime.tv_sec ||
        (now.tv_sec == st.stx_ctime.tv_sec && now.tv_nsec > st.stx_ctime.tv_nsec)) {
      break;
    }
    ::sched_yield();
  }
  WriteFile(path, content);
}

std::string ReadFile(const boost::filesystem::path& path) {
  std::ifstream in(path.string(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace halvern::test
