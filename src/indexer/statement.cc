#include "indexer/statement.h"

#include <climits>

namespace indexer {

Statement::Statement(sqlite3* db, std::string_view sql) noexcept {
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) return;
  sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

bool Statement::BindText(const char* name, std::string_view text) noexcept {
  // A longer text would reach SQLite with a wrapped length: truncated, or
  // read up to some NUL beyond its end.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
  // Stored whole, it would read back cut at the NUL: another text, another key.
  if (text.find('\0') != std::string_view::npos) return false;
  // A null pointer would bind NULL; an empty view may carry one.
  const char* bytes = text.data() != nullptr ? text.data() : "";
  const int index = sqlite3_bind_parameter_index(stmt_, name);
  return sqlite3_bind_text(stmt_, index, bytes, static_cast<int>(text.size()), SQLITE_STATIC) ==
         SQLITE_OK;
}

bool Statement::BindScanResult(const ScanResultInfo& result) noexcept {
  if (sqlite3_bind_int(stmt_, sqlite3_bind_parameter_index(stmt_, ":scan_result_status"),
                       result.status) != SQLITE_OK) {
    return false;
  }
  return sqlite3_bind_int64(stmt_, sqlite3_bind_parameter_index(stmt_, ":scan_result_created_at"),
                            result.created_at) == SQLITE_OK;
}

int Statement::Step() noexcept { return sqlite3_step(stmt_); }

}  // namespace indexer
