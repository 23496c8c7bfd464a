/*
 * Keeps the records in the table `files`, compiling a statement for each call and reporting
 * failure as false or nothing once the constructor has opened the file and made the table. Values
 * are bound by parameter name; the one statement text built at run time, in Update, is joined from
 * fixed clauses. Update, Delete, Quarantine and Unquarantine succeed only if a row changed, which
 * ChangedRows reads from a counter of the connection, so no other change may run on it between the
 * step and that check.
 */
#include "indexer/sqlite_storage.h"

#include <stdexcept>

#include <fmt/core.h>

#include "common/no_throw.h"
#include "indexer/row_reader.h"
#include "indexer/statement.h"

namespace indexer {
namespace {

// The table's format; the texts are stored in the database as they stand.
constexpr const char* kCreateTable =
    "\n      CREATE TABLE IF NOT EXISTS files (\n"
    "          id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "          path TEXT NOT NULL UNIQUE,\n"
    "          where_from TEXT NOT NULL,\n"
    "          sha256 TEXT,\n"
    "          scan_result_status INTEGER,\n"
    "          scan_result_created_at INTEGER CHECK(scan_result_created_at >= 0),\n"
    "          quarantine_info_original_path TEXT);\n    ";

constexpr std::string_view kInsert =
    "\n        INSERT INTO files (path, where_from, sha256, scan_result_status, "
    "scan_result_created_at, quarantine_info_original_path) \n"
    "        VALUES (:path, :where_from, :sha256, :scan_result_status, :scan_result_created_at, "
    ":quarantine_info_original_path);\n    ";
constexpr std::string_view kDelete = "DELETE FROM files WHERE path = :path;";
// Both assignments happen in one statement, so no row is seen with its new path but without its
// original one. If `:quarantine_path` already has a row, the UNIQUE path refuses the update.
constexpr std::string_view kQuarantine =
    "UPDATE files SET quarantine_info_original_path = :current_path, path = :quarantine_path "
    "WHERE path = :current_path;";
// SQL evaluates the right-hand sides against the old row, so `path` receives the original path
// although the same statement clears that column. For a row that is not quarantined the value is
// NULL, which NOT NULL on `path` refuses, leaving the row as it was.
constexpr std::string_view kUnquarantine =
    "UPDATE files SET path = quarantine_info_original_path, quarantine_info_original_path = NULL "
    "WHERE path = :quarantine_path;";
// The star gives the columns in table order, which the positions in FilesColumn rely on.
constexpr std::string_view kFindByPath = "SELECT * FROM files WHERE path = :path;";
constexpr std::string_view kFindBySha256 = "SELECT * FROM files WHERE sha256 = :sha256;";
constexpr std::string_view kFindQuarantined =
    "SELECT * FROM files WHERE quarantine_info_original_path IS NOT NULL;";

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

// The SET items of an update, one per present field, in a fixed order.
std::vector<std::string_view> SetClauses(const FileRecordUpdate& update) {
  // The views point at string literals, so they stay valid after the return.
  std::vector<std::string_view> items;
  if (update.path) items.push_back("path = :path");
  if (update.where_from) items.push_back("where_from = :where_from");
  if (update.sha256) items.push_back("sha256 = :sha256");
  if (update.scan_result) {
    items.push_back(
        "scan_result_status = :scan_result_status, "
        "scan_result_created_at = :scan_result_created_at");
  }
  return items;
}

// Must test the same fields as SetClauses: a clause whose parameter stayed unbound would write
// NULL into its column.
bool BindUpdate(Statement& stmt, const FileRecordUpdate& update) {
  if (update.path && !stmt.BindText(":path", *update.path)) return false;
  if (update.where_from && !stmt.BindText(":where_from", *update.where_from)) return false;
  if (update.sha256 && !stmt.BindText(":sha256", *update.sha256)) return false;
  return !update.scan_result || stmt.BindScanResult(*update.scan_result);
}

}  // namespace

// Puts the comma before each item but the first: "path = :path" and "sha256 = :sha256" give "path
// = :path, sha256 = :sha256". One item stays as it is, and an empty list gives an empty text.
std::string JoinSetClauses(const std::vector<std::string_view>& items) {
  std::string joined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += items[i];
  }
  return joined;
}

SQLite::SQLite(std::string db_path) : db_path_(std::move(db_path)) {
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(db_path_.c_str(), &handle, kOpenFlags, nullptr);
  // Closes the handle on every way out, failures included.
  db_.reset(handle);
  // SQLite usually supplies a handle even when the open fails, and the message is read from it, so
  // it must not be released before the text is formatted.
  if (rc != SQLITE_OK) {
    throw std::runtime_error(
        fmt::format("Failed to open the database: {}", sqlite3_errmsg(db_.get())));
  }
  // An existing table is accepted without comparing its columns. On a throw the destructor does
  // not run, but the member `db_` is already built and closes the connection.
  if (sqlite3_exec(db_.get(), kCreateTable, nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw std::runtime_error(
        fmt::format("Failed to create the database table: {}", sqlite3_errmsg(db_.get())));
  }
}

SQLite::~SQLite() = default;

bool SQLite::ChangedRows(int step_result) const noexcept {
  // The counter describes the last completed change, so it is read only after SQLITE_DONE; after a
  // failed step it could still hold an earlier statement's number. An update or delete that
  // matches no row completes with 0 and gives false.
  return step_result == SQLITE_DONE && sqlite3_changes(db_.get()) >= 1;
}

bool SQLite::Insert(const FileRecord& record) {
  Statement stmt(db_.get(), kInsert);
  if (!stmt.prepared()) return false;
  if (!stmt.BindText(":path", record.path)) return false;
  if (!stmt.BindText(":where_from", record.where_from)) return false;
  // An absent field is left unbound, which SQLite stores as NULL; ReadRow turns that back into an
  // absent field.
  if (record.sha256 && !stmt.BindText(":sha256", *record.sha256)) return false;
  if (record.scan_result && !stmt.BindScanResult(*record.scan_result)) return false;
  if (record.quarantine_info &&
      !stmt.BindText(":quarantine_info_original_path", record.quarantine_info->original_path)) {
    return false;
  }
  // A path already in the table or a negative scan time breaks a constraint, so the step ends in
  // an error and no row is added.
  return stmt.Step() == SQLITE_DONE;
}

bool SQLite::Update(std::string_view current_path, const FileRecordUpdate& update) {
  // No memory for the statement text: nothing was run.
  return halvern::NoThrow(false, [&] {
    const std::vector<std::string_view> items = SetClauses(update);
    // Without items the text would be an UPDATE with nothing to set, which is not valid SQL.
    if (items.empty()) return false;
    // The row's present path has its own parameter name, because a rename needs the old and the
    // new path at once: "UPDATE files SET path = :path WHERE path = :current_path".
    const std::string sql =
        fmt::format("UPDATE files SET {} WHERE path = :current_path", JoinSetClauses(items));
    Statement stmt(db_.get(), sql);
    if (!stmt.prepared()) return false;
    if (!BindUpdate(stmt, update)) return false;
    if (!stmt.BindText(":current_path", current_path)) return false;
    return ChangedRows(stmt.Step());
  });
}

bool SQLite::Delete(std::string_view path) {
  Statement stmt(db_.get(), kDelete);
  if (!stmt.prepared() || !stmt.BindText(":path", path)) return false;
  return ChangedRows(stmt.Step());
}

bool SQLite::Quarantine(std::string_view quarantine_path, const std::string& original_path) {
  Statement stmt(db_.get(), kQuarantine);
  if (!stmt.prepared()) return false;
  // One parameter serves both uses of the current path.
  if (!stmt.BindText(":current_path", original_path)) return false;
  if (!stmt.BindText(":quarantine_path", quarantine_path)) return false;
  return ChangedRows(stmt.Step());
}

bool SQLite::Unquarantine(std::string_view quarantine_path) {
  Statement stmt(db_.get(), kUnquarantine);
  if (!stmt.prepared() || !stmt.BindText(":quarantine_path", quarantine_path)) return false;
  return ChangedRows(stmt.Step());
}

std::optional<FileRecord> SQLite::FindByPath(std::string_view path) {
  // No memory for the record: nothing.
  return halvern::NoThrow<std::optional<FileRecord>>(std::nullopt, [&]() -> std::optional<FileRecord> {
    Statement stmt(db_.get(), kFindByPath);
    if (!stmt.prepared() || !stmt.BindText(":path", path)) return std::nullopt;
    // Paths are unique, so a single step finds the row if there is one. The result does not tell a
    // missing row from a failure.
    if (stmt.Step() != SQLITE_ROW) return std::nullopt;
    return ReadRow(stmt.get());
  });
}

std::optional<std::vector<FileRecord>> SQLite::FindBySha256(std::string_view sha256) {
  // No memory for the list: nothing.
  return halvern::NoThrow<std::optional<std::vector<FileRecord>>>(
      std::nullopt, [&]() -> std::optional<std::vector<FileRecord>> {
        // The hash column is not unique, so files with equal content can give several records; no
        // match gives an empty list, not nothing.
        Statement stmt(db_.get(), kFindBySha256);
        if (!stmt.prepared() || !stmt.BindText(":sha256", sha256)) return std::nullopt;
        return ReadAllRows(stmt.get());
      });
}

std::optional<std::vector<FileRecord>> SQLite::FindQuarantined() {
  // No memory for the list: nothing.
  return halvern::NoThrow<std::optional<std::vector<FileRecord>>>(
      std::nullopt, [&]() -> std::optional<std::vector<FileRecord>> {
        Statement stmt(db_.get(), kFindQuarantined);
        if (!stmt.prepared()) return std::nullopt;
        // The records own copies of their texts, so they outlive the statement, which ends with
        // this block.
        return ReadAllRows(stmt.get());
      });
}

}  // namespace indexer
