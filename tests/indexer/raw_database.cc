/*
 * Runs SQL on a database file through a SQLite handle of its own. Exec is ExecWithTexts without
 * parameters, and Dump builds one SELECT and hands it to Column, which collects the rows as
 * strings. Errors found on opening, preparing or executing end in Fail.
 */
#include "raw_database.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace indexer::test {
namespace {

// The message is copied first, because SQLite owns the error text and a later call on the
// connection may replace it. ADD_FAILURE marks the test as failed even if a caller catches the
// exception.
[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
  const std::string message = what + ": " + sqlite3_errmsg(db);
  ADD_FAILURE() << message;
  throw std::runtime_error(message);
}

}  // namespace

RawDatabase::RawDatabase(const std::string& path) {
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) Fail(db_, "open " + path);
}

RawDatabase::~RawDatabase() { sqlite3_close(db_); }

void RawDatabase::Exec(const std::string& sql) { ExecWithTexts(sql, {}); }

void RawDatabase::ExecWithTexts(const std::string& sql, const std::vector<std::string_view>& texts) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) Fail(db_, sql);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // SQLite numbers parameters from 1, so texts[0] goes to ?1. The explicit length keeps embedded
    // NUL bytes, and SQLITE_TRANSIENT makes SQLite take its own copy.
    sqlite3_bind_text(stmt, static_cast<int>(i + 1), texts[i].data(),
                      static_cast<int>(texts[i].size()), SQLITE_TRANSIENT);
  }
  const int rc = sqlite3_step(stmt);
  // Finalized before the check, because Fail throws and would leave the statement open.
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) Fail(db_, sql);
}

std::vector<std::string> RawDatabase::Column(const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) Fail(db_, sql);
  std::vector<std::string> values;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    values.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
  }
  sqlite3_finalize(stmt);
  return values;
}

std::vector<std::string> RawDatabase::Dump() {
  // hex() shows every byte of a text; NULL stays apart from the empty text.
  auto shown = [](const char* column) {
    // The CASE is needed because joining a NULL with || would turn the whole row into NULL. The
    // text "/a" shows as text:2F61, an empty text as "text:", and the integer 3 as integer:33,
    // since hex() works on its digits.
    return std::string("CASE WHEN ") + column + " IS NULL THEN 'NULL' ELSE typeof(" + column +
           ") || ':' || hex(" + column + ") END";
  };
  return Column("SELECT id || ' ' || " + shown("path") + " || ' ' || " + shown("where_from") +
                " || ' ' || " + shown("sha256") + " || ' ' || " + shown("scan_result_status") +
                " || ' ' || " + shown("scan_result_created_at") + " || ' ' || " +
                shown("quarantine_info_original_path") + " FROM files ORDER BY id");
}

}  // namespace indexer::test
