/*
 * Builds the working copy's path from its arguments alone, so the same directory and identifier
 * lead back to the same file for removal.
 */
#include "file_protection/temporary_copy.h"

#include "platform/path.h"

namespace halvern {

boost::filesystem::path TemporaryCopyPath(const boost::filesystem::path& directory,
                                          const std::string& id) {
  return directory / platform::Utf8ToPath(".quarantine-temp-" + id);
}

void RemoveQuietly(platform::FileSystem& files, const boost::filesystem::path& path) noexcept {
  bool removed = false;
  static_cast<void>(files.RemoveFile(path, removed));
}

}  // namespace halvern
