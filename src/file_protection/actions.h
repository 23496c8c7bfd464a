// The host's answers: what to do with a malicious file, and whether to scan
// a downloaded one. The numbers are those of the C interface.
#pragma once

#include <cstdint>

namespace halvern {

// Also the action recorded for a file (0 nothing done, 1 deleted, 2
// quarantined). A variable may hold any int32_t the host wrote; a value
// outside the enumerators blocks the file and is then carried out as None.
enum class Action : int32_t {
  None = 0,        // let the file pass
  Delete = 1,      // the default
  Quarantine = 2,
};

// May hold any int32_t the host wrote; every value but Skip scans.
enum class DownloadAction : int32_t {
  Skip = 0,  // do not scan; the file passes
  Scan = 1,  // the default
};

}  // namespace halvern
