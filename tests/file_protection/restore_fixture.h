// What the tests of the quarantine list and of restore share: files put into
// quarantine through the object itself, and what a restore must leave as it
// was when it refuses or fails.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "file_protection/file_protection_fixture.h"

namespace halvern::test {

// The owner and group of a file given away.
inline constexpr uid_t kOtherOwner = 4321;
inline constexpr gid_t kOtherGroup = 8765;

// A file in quarantine, as the test made it.
struct QuarantinedFile {
  boost::filesystem::path original;
  boost::filesystem::path quarantined;
  std::string content;
  indexer::FileRecord row;  // its row once quarantined
};

class RestoreTest : public StoresTest {
 protected:
  // Writes the file with that content and mode in `folder` (given to the
  // other owner and group when `given_away`, which needs root), indexes it
  // with a hash and a scan result, and quarantines it.
  QuarantinedFile Quarantine(const std::string& name, const std::string& content,
                             mode_t mode = 0640, const std::string& folder = "files",
                             bool given_away = false);
  // UnquarantineFile with the path's UTF-8 form.
  int32_t Restore(const boost::filesystem::path& quarantined);
  // Whether the quarantined copy and its row are as the quarantine left
  // them.
  bool StillQuarantined(const QuarantinedFile& file);
  // Neither a file (nor a link) nor a row at `path`.
  bool NothingAt(const boost::filesystem::path& path);
  // Where a restore marks the file's quarantined copy as restored: its
  // temporary name in the quarantine directory.
  static boost::filesystem::path MarkOf(const QuarantinedFile& file);
  // The names in a directory starting with ".quarantine-temp-".
  static std::vector<std::string> TemporaryNames(const boost::filesystem::path& directory);
};

}  // namespace halvern::test
