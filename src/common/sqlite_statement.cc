#include "common/sqlite_statement.h"

#include <climits>

namespace halvern {

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) noexcept {
  // A longer text would reach SQLite with a wrapped length.
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) return;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

int SqliteStatement::Step() noexcept { return sqlite3_step(stmt_); }

}  // namespace halvern
