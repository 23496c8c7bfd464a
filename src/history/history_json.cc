/*
 * Converts a page of history to JSON, passing its records one by one through ScanEntryToJson.
 */
#include "history/history_json.h"

namespace halvern {

nlohmann::json ScanEntryToJson(const ScanEntry& entry) {
  // Each inner pair starts with a string, which makes the library build an object instead of an
  // array.
  return nlohmann::json{{"file_name", entry.file_name},     {"where_from", entry.where_from},
                        {"scan_result", entry.scan_result}, {"action", entry.action},
                        {"application", entry.application}, {"details", entry.details},
                        {"timestamp_s", entry.timestamp_s}};
}

nlohmann::json HistoryPageToJson(const ScanHistoryPage& page) {
  // An explicit array, so a page without records gives [] and not null.
  nlohmann::json data = nlohmann::json::array();
  for (const ScanEntry& entry : page.records) data.push_back(ScanEntryToJson(entry));
  return nlohmann::json{{"result", page.code},
                        {"data", std::move(data)},
                        {"records_count", page.records_count},
                        {"pages_count", page.pages_count}};
}

}  // namespace halvern
