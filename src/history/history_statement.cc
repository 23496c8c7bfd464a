/*
 * Binds values to one SQLite statement and reads its columns. Each bind hands its result to Bound,
 * which moves next_parameter_ on, so call order alone decides which placeholder a value reaches.
 */
#include "history/history_statement.h"

#include <new>

namespace halvern {

// Runs after the bind has used the current number, and advances even on a refusal, so a further
// call would not retry the same placeholder.
bool HistoryStatement::Bound(int rc) noexcept {
  ++next_parameter_;
  return rc == SQLITE_OK;
}

bool HistoryStatement::BindText(const std::string& text) noexcept {
  return Bound(sqlite3_bind_text(stmt_.get(), next_parameter_, text.c_str(), -1, SQLITE_STATIC));
}

bool HistoryStatement::BindTextCopy(const std::string& text) noexcept {
  return Bound(sqlite3_bind_text(stmt_.get(), next_parameter_, text.c_str(), -1, SQLITE_TRANSIENT));
}

bool HistoryStatement::BindTextOrNull(const std::string& text) noexcept {
  // ColumnText turns the NULL back into an empty text.
  if (text.empty()) return Bound(sqlite3_bind_null(stmt_.get(), next_parameter_));
  return BindText(text);
}

bool HistoryStatement::BindInt(int32_t value) noexcept {
  return Bound(sqlite3_bind_int(stmt_.get(), next_parameter_, value));
}

bool HistoryStatement::BindInt64(int64_t value) noexcept {
  return Bound(sqlite3_bind_int64(stmt_.get(), next_parameter_, value));
}

std::string HistoryStatement::ColumnText(int column) const {
  // Tested first because sqlite3_column_text answers null for SQL NULL as well as for exhausted
  // memory.
  if (sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL) return {};
  const unsigned char* text = sqlite3_column_text(stmt_.get(), column);
  // A value that is there but gives no text means SQLite ran out of memory.
  if (text == nullptr) throw std::bad_alloc();
  return std::string(reinterpret_cast<const char*>(text));
}

int32_t HistoryStatement::ColumnInt(int column) const noexcept {
  return sqlite3_column_int(stmt_.get(), column);
}

int64_t HistoryStatement::ColumnInt64(int column) const noexcept {
  return sqlite3_column_int64(stmt_.get(), column);
}

}  // namespace halvern
