// The host's delete and query of the scan history, on the history the call
// holds for its whole duration.
#include <memory>

#include "common/result_codes.h"
#include "file_protection/file_protection.h"
#include "history/history_filter.h"

namespace halvern {

int32_t FileProtection::DatabaseDelete(std::string_view filter) {
  const std::shared_ptr<ScanHistory> history = history_.Load();
  return history ? DeleteWithFilterText(*history, filter.data(), filter.size()) : kNoHistory;
}

ScanHistoryPage FileProtection::DatabaseQuery(std::string_view filter, int32_t page_size,
                                              int32_t page) {
  const std::shared_ptr<ScanHistory> history = history_.Load();
  if (!history) return ScanHistoryPage{kNoHistory, {}, 0, 0};
  return QueryWithFilterText(*history, filter.data(), filter.size(), page_size, page);
}

}  // namespace halvern
