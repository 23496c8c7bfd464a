// One compiled statement of the history's connection, compiled, bound, run and
// finalized inside one operation on one thread; nothing is cached or shared.
#pragma once

#include <cstdint>
#include <string>

#include "common/sqlite_statement.h"

namespace halvern {

// The history's binding rule: parameters are bound positionally in call
// order, from 1; texts are bound NUL-terminated (length -1, so a text ends at
// its first NUL). Not thread-safe: one thread uses it from construction to
// destruction.
class HistoryStatement {
 public:
  // Compiles the whole of `sql`; compiled() tells whether that worked.
  HistoryStatement(sqlite3* db, const std::string& sql) noexcept : stmt_(db, sql) {}

  bool compiled() const noexcept { return stmt_.prepared(); }

  // Each binds the next parameter and answers false when SQLite refuses.
  // BindText without a copy (SQLITE_STATIC): `text` must outlive the
  // statement. BindTextCopy lets SQLite copy it (SQLITE_TRANSIENT).
  bool BindText(const std::string& text) noexcept;
  bool BindTextCopy(const std::string& text) noexcept;
  // An empty text binds NULL, any other as BindText.
  bool BindTextOrNull(const std::string& text) noexcept;
  bool BindInt(int32_t value) noexcept;
  bool BindInt64(int64_t value) noexcept;

  // sqlite3_step's answer (SQLITE_ROW, SQLITE_DONE or an error).
  int Step() noexcept { return stmt_.Step(); }

  // Columns of the current row. ColumnText gives the empty text for NULL and
  // throws std::bad_alloc when SQLite cannot produce the text.
  std::string ColumnText(int column) const;
  int32_t ColumnInt(int column) const noexcept;
  int64_t ColumnInt64(int column) const noexcept;

 private:
  bool Bound(int rc) noexcept;

  SqliteStatement stmt_;
  int next_parameter_ = 1;
};

}  // namespace halvern
