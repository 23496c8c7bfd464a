// One row of the scan history: what was scanned, the verdict and what was done.
#pragma once

#include <cstdint>
#include <string>

namespace halvern {

// The statuses that the history stores (the store refuses others).
inline constexpr int32_t kLowestStoredScanResult = -1;
inline constexpr int32_t kHighestStoredScanResult = 5;

// A plain record, copied by value: pending entries and pages hold copies.
// Empty texts are stored as NULL and read back as empty texts.
struct ScanEntry {
  std::string file_name;    // path of the scanned file, UTF-8; never empty when stored
  std::string where_from;   // origin as the driver reported it; may be empty
  int32_t scan_result = 0;  // last result's status: -1 to 5 (3 malicious, -1 none or cancelled)
  int32_t action = 0;       // 0 nothing done, 1 deleted, 2 quarantined
  std::string application;  // image path of the process behind the event; may be empty
  std::string details;      // the scan's details text; may be empty
  int64_t timestamp_s = 0;  // seconds since 1970 at which the scan ended; not negative

  bool operator==(const ScanEntry&) const = default;
};

}  // namespace halvern
