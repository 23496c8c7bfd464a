// What quarantine and restore share: the name under which a copy is written
// before it is moved into place, and the removal of a copy that is not to
// stay.
#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

#include "platform/file_system.h"

namespace halvern {

// ".quarantine-temp-" and the identifier, in `directory`. Throws only
// std::bad_alloc.
boost::filesystem::path TemporaryCopyPath(const boost::filesystem::path& directory,
                                          const std::string& id);

// Removes the file at `path` through `files`; a failure is ignored.
void RemoveQuietly(platform::FileSystem& files, const boost::filesystem::path& path) noexcept;

}  // namespace halvern
