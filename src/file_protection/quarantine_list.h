// The quarantined files as the index knows them, for the host's list.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace halvern {

// What ListQuarantinedFiles answers; a plain value owned by the caller.
struct QuarantineList {
  // 0; 11 the quarantine directory is missing or not a directory; 304 the
  // index could not be read.
  int32_t code = 0;
  // Original path, then the quarantine path (what a restore takes), in the
  // index's order. Empty unless `code` is 0.
  std::vector<std::pair<boost::filesystem::path, boost::filesystem::path>> entries;
  bool operator==(const QuarantineList&) const = default;
};

}  // namespace halvern
