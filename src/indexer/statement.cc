#include "indexer/statement.h"

#include <climits>

namespace indexer {

bool Statement::BindText(const char* name, std::string_view text) noexcept {
  // A longer text would reach SQLite with a wrapped length: truncated, or
  // read up to some NUL beyond its end.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
  // Stored whole, it would read back cut at the NUL: another text, another key.
  if (text.find('\0') != std::string_view::npos) return false;
  // A null pointer would bind NULL; an empty view may carry one.
  const char* bytes = text.data() != nullptr ? text.data() : "";
  const int index = sqlite3_bind_parameter_index(get(), name);
  return sqlite3_bind_text(get(), index, bytes, static_cast<int>(text.size()), SQLITE_STATIC) ==
         SQLITE_OK;
}

bool Statement::BindScanResult(const ScanResultInfo& result) noexcept {
  if (sqlite3_bind_int(get(), sqlite3_bind_parameter_index(get(), ":scan_result_status"),
                       result.status) != SQLITE_OK) {
    return false;
  }
  return sqlite3_bind_int64(get(), sqlite3_bind_parameter_index(get(), ":scan_result_created_at"),
                            result.created_at) == SQLITE_OK;
}

}  // namespace indexer
