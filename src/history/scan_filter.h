// The selection of rows that the history deletes, counts and pages.
#pragma once

#include <cstdint>
#include <string>

namespace halvern {

// A row matches when its timestamp lies in [from_s, to_s) and every field
// that is not its "any" value equals the row's column exactly (byte for
// byte). An empty text never selects a NULL column; the time range has no
// "any" value. The store refuses negative times and scan_result outside
// -2..5.
struct ScanFilter {
  static constexpr int32_t kAnyScanResult = -2;

  int64_t from_s = 0;                    // inclusive
  int64_t to_s = 0;                      // exclusive
  std::string file_name;                 // empty: any
  std::string where_from;                // empty: any
  int32_t scan_result = kAnyScanResult;  // -2: any

  bool operator==(const ScanFilter&) const = default;
};

}  // namespace halvern
