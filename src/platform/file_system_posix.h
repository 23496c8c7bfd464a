// Parts of the POSIX filesystem seam shared between its files and its tests.
// Not for use outside the seam.
#pragma once

#include <sys/stat.h>

#include <memory>

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include "platform/file_system.h"

namespace halvern::platform::posix {

// The error code of an errno value.
boost::system::error_code ErrorFromErrno(int error) noexcept;

// Owns a descriptor; -1 once closed.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
  ~Descriptor();
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  int release() noexcept;
  // Closes now; the descriptor is released also when close fails (as Linux
  // does), so it is never closed twice.
  boost::system::error_code Close() noexcept;

 private:
  int fd_;
};

// Opens `path` (relative paths from the working directory) with `flags`,
// following no symbolic link in any component, the last included: a link on
// the way is ELOOP. One openat2 call with RESOLVE_NO_SYMLINKS where the
// kernel has it and the path fits; otherwise a walk, one component at a
// time, so that any length the filesystem holds resolves. On failure the
// descriptor is invalid and the error says why.
boost::system::error_code OpenNoFollow(const boost::filesystem::path& path, int flags,
                                       Descriptor& fd);

// The directory open on `fd` (read-only, or a path descriptor where the
// directory may only be searched).
std::unique_ptr<Directory> NewDirectory(Descriptor fd);

// The file steps of a directory, as Directory describes them.
boost::system::error_code OpenForReadingAt(int directory, const boost::filesystem::path& name,
                                           std::unique_ptr<ReadableFile>& file);
boost::system::error_code OpenForWritingAt(int directory, const boost::filesystem::path& name,
                                           std::unique_ptr<WritableFile>& file);
boost::system::error_code OpenUnnamedForWritingAt(int directory,
                                                  std::unique_ptr<WritableFile>& file);
boost::system::error_code OpenForStatusAt(int directory, const boost::filesystem::path& name,
                                          std::unique_ptr<PinnedFile>& file);

// A rename that never replaces, for filesystems without RENAME_NOREPLACE:
// linkat fails with EEXIST when `to` exists, then the source's name goes.
// Directories cannot be moved so (link refuses them). If the source's name
// cannot be removed, the new link is removed again and the error answered,
// so that nothing has changed.
boost::system::error_code RenameByLink(int directory, const boost::filesystem::path& from,
                                       const boost::filesystem::path& to) noexcept;

// What is at `name` relative to `directory` (statx's arguments: "" with
// AT_EMPTY_PATH for the open file itself; AT_SYMLINK_NOFOLLOW not to follow
// a final link), with the birth time where the filesystem records it.
boost::system::error_code StatusAt(int directory, const char* name, int flags,
                                   FileStatus& status) noexcept;

}  // namespace halvern::platform::posix
