// Parts of the POSIX filesystem seam shared between its files and its tests.
// Not for use outside the seam.
#pragma once

#include <memory>

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include "platform/file_system.h"

namespace halvern::platform::posix {

// The error code of an errno value.
boost::system::error_code ErrorFromErrno(int error) noexcept;

// The file steps of the default seam, as FileSystem describes them.
boost::system::error_code OpenForReading(const boost::filesystem::path& path,
                                         std::unique_ptr<ReadableFile>& file);
boost::system::error_code OpenForWriting(const boost::filesystem::path& path,
                                         std::unique_ptr<WritableFile>& file);

// A rename that never replaces, for filesystems without RENAME_NOREPLACE:
// link() fails with EEXIST when `to` exists, then the source's name goes.
// Directories cannot be moved so (link refuses them). If the source's name
// cannot be removed, the new link is removed again and the error answered,
// so that nothing has changed.
boost::system::error_code RenameByLink(const boost::filesystem::path& from,
                                       const boost::filesystem::path& to) noexcept;

}  // namespace halvern::platform::posix
