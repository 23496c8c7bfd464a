// Access control of directories the library keeps private.
#pragma once

#include <boost/filesystem/path.hpp>

namespace halvern::platform {

// Restricts a directory to its owner: it must be a directory (not a link)
// owned by the effective user, and its mode becomes 0700, so that files made
// inside are reachable by the owner alone. False on any failure; never throws.
bool RestrictDirectoryToOwner(const boost::filesystem::path& directory) noexcept;

// The same for the directory open on `fd`: 0, or the errno of the failure
// (EPERM when another user owns it, ENOTDIR for another kind of file).
int RestrictOpenDirectoryToOwner(int fd) noexcept;

}  // namespace halvern::platform
