// One page of the scan history, as Query answers it.
#pragma once

#include <cstdint>
#include <vector>

#include "history/scan_entry.h"

namespace halvern {

// Whenever `code` is not 0, `records` is empty and both counts are 0; a filter
// that matches nothing gives code 0 with no records and both counts 0.
struct ScanHistoryPage {
  int32_t code = 0;                // 0, 7, 101, 102 or 103
  std::vector<ScanEntry> records;  // the page's rows, in insertion order
  int32_t records_count = 0;       // rows matching the filter over all pages
  int32_t pages_count = 0;         // pages of the requested size they fill

  bool operator==(const ScanHistoryPage&) const = default;
};

}  // namespace halvern
