// The host's JSON forms of history entries and pages.
#pragma once

#include <nlohmann/json.hpp>

#include "history/scan_entry.h"
#include "history/scan_history_page.h"

namespace halvern {

// The entry object: "action", "application", "details", "file_name",
// "scan_result", "timestamp_s" and "where_from", every member always present
// (texts empty, never null). Throws only std::bad_alloc.
nlohmann::json ScanEntryToJson(const ScanEntry& entry);

// The page object: "data" (the entry objects in the page's order),
// "pages_count", "records_count" and "result" (the code). Throws only
// std::bad_alloc. Serialise with DumpCompact; its strict dump fails for a
// stored text that is not valid UTF-8.
nlohmann::json HistoryPageToJson(const ScanHistoryPage& page);

}  // namespace halvern
