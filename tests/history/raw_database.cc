/*
 * Holds one SQLite connection from constructor to destructor and runs SQL text on it, answering a
 * code from Exec and a value or an exception from Text.
 */
#include "history/raw_database.h"

#include <stdexcept>

namespace halvern::test {

RawDatabase::RawDatabase(const boost::filesystem::path& path) {
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
    // A failed open can still hand back a handle, and the destructor does not run when the
    // constructor throws, so it is closed here.
    sqlite3_close(db_);
    throw std::runtime_error("cannot open " + path.string());
  }
}

RawDatabase::~RawDatabase() { sqlite3_close(db_); }

int RawDatabase::Exec(const std::string& sql) {
  return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
}

std::optional<std::string> RawDatabase::Text(const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    throw std::runtime_error("cannot compile " + sql + ": " + sqlite3_errmsg(db_));
  }
  std::optional<std::string> value;
  if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL) {
    value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  }
  sqlite3_finalize(statement);
  return value;
}

}  // namespace halvern::test
