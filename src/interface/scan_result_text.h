// The scan results as the host reads them in its scan-end and
// malware-detected callbacks.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "scanner/scan_result.h"

namespace halvern {

// One object with the record's eight fields under their own names. Throws
// only std::bad_alloc.
nlohmann::json ScanResultToJson(const ScanResult& result);

// An array with one object per record, in list order; the empty array for an
// empty list. Throws only std::bad_alloc.
nlohmann::json ScanResultsToJson(const ScanResults& results);

// The list's compact text (DumpCompact). Empty when it cannot be written: a
// text that is not valid UTF-8, or exhausted memory. Never throws.
std::optional<std::string> ScanResultsText(const ScanResults& results) noexcept;

}  // namespace halvern
