#include "interface/scan_result_text.h"

#include "common/json_text.h"
#include "common/no_throw.h"

namespace halvern {

nlohmann::json ScanResultToJson(const ScanResult& result) {
  return nlohmann::json{{"action_taken", result.action_taken},
                        {"file_path", result.file_path},
                        {"status", result.status},
                        {"error", result.error},
                        {"details", result.details},
                        {"hash", result.hash},
                        {"file_size", result.file_size},
                        {"scan_duration", result.scan_duration}};
}

nlohmann::json ScanResultsToJson(const ScanResults& results) {
  nlohmann::json array = nlohmann::json::array();
  for (const ScanResult& result : results) array.push_back(ScanResultToJson(result));
  return array;
}

std::optional<std::string> ScanResultsText(const ScanResults& results) noexcept {
  return NoThrow<std::optional<std::string>>(
      std::nullopt, [&] { return DumpCompact(ScanResultsToJson(results)); });
}

}  // namespace halvern
