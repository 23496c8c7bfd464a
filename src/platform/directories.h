// Directories the library makes: owner-only, a level at a time, each made
// level flushed into its parent before anything relies on it, and no link
// followed on the way.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include "platform/file_system.h"

namespace halvern::platform {

// Who a made directory is given to, where the process may (a refusal is no
// failure: the directory then stays the process's, and owner-only).
struct DirectoryOwner {
  uid_t owner = 0;
  gid_t group = 0;
};

// Opens the directory at `path` through `files`, first making every missing
// level (0700, given to `owner` when one is named, its entry flushed into
// its parent). A link or a non-directory on the way is refused (ELOOP,
// ENOTDIR) with nothing made below it. Levels made before a failure stay.
boost::system::error_code OpenOrMakeDirectories(FileSystem& files,
                                                const boost::filesystem::path& path,
                                                const std::optional<DirectoryOwner>& owner,
                                                std::unique_ptr<Directory>& directory);

// The directory that holds `path`'s last component, opened through `files`
// (the working directory for a bare name).
boost::system::error_code OpenParentDirectory(FileSystem& files,
                                              const boost::filesystem::path& path,
                                              std::unique_ptr<Directory>& directory);

}  // namespace halvern::platform
