// The SQLite plumbing the file index and the scan history share: the owner of
// a connection and the owner of one prepared statement. Each store keeps its
// own rules for binding on top.
#pragma once

#include <memory>
#include <string_view>

#include <sqlite3.h>

namespace halvern {

struct CloseSqliteConnection {
  void operator()(sqlite3* db) const noexcept { sqlite3_close(db); }
};

// Owns one connection and closes it when it goes, on every path.
using SqliteConnection = std::unique_ptr<sqlite3, CloseSqliteConnection>;

// Owns one prepared statement from preparation to finalization, on every
// path. Needs external synchronisation, like the connection it runs on (a
// statement lives inside one operation on one thread).
class SqliteStatement {
 public:
  // Prepares the whole of `sql` on `db`. On failure the holder is empty:
  // prepared() is false and nothing may be bound or stepped.
  SqliteStatement(sqlite3* db, std::string_view sql) noexcept;
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  bool prepared() const noexcept { return stmt_ != nullptr; }
  sqlite3_stmt* get() const noexcept { return stmt_; }

  // One step: SQLite's result code (SQLITE_ROW, SQLITE_DONE or an error).
  int Step() noexcept;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace halvern
