/*
 * Turns rows of a `files` statement into records: NULL in a required column rejects the row, NULL
 * in an optional one leaves the field absent. ReadRow expects a statement that has just answered
 * SQLITE_ROW, while ReadAllRows does the stepping itself.
 */
#include "indexer/row_reader.h"

#include <new>

namespace indexer {

std::optional<std::string> ColumnOptionalText(sqlite3_stmt* stmt, int column) {
  // The type is asked before the text, because reading the text may convert the value and leave
  // its type undefined.
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
  const unsigned char* text = sqlite3_column_text(stmt, column);
  // A value that is not NULL has a text unless SQLite ran out of memory.
  if (text == nullptr) throw std::bad_alloc();
  // Copied at once, since SQLite's buffer lasts only until the statement is stepped or finalized.
  return std::string(reinterpret_cast<const char*>(text));
}

std::optional<FileRecord> ReadRow(sqlite3_stmt* stmt) {
  FileRecord record;
  auto path = ColumnOptionalText(stmt, kPathColumn);
  if (!path) return std::nullopt;
  record.path = std::move(*path);
  auto where_from = ColumnOptionalText(stmt, kWhereFromColumn);
  if (!where_from) return std::nullopt;
  record.where_from = std::move(*where_from);
  record.sha256 = ColumnOptionalText(stmt, kSha256Column);
  if (sqlite3_column_type(stmt, kScanStatusColumn) != SQLITE_NULL) {
    const std::int32_t status = sqlite3_column_int(stmt, kScanStatusColumn);
    if (sqlite3_column_type(stmt, kScanCreatedAtColumn) != SQLITE_NULL) {
      record.scan_result =
          ScanResultInfo{status, sqlite3_column_int64(stmt, kScanCreatedAtColumn)};
    }
  }
  if (auto original = ColumnOptionalText(stmt, kOriginalPathColumn)) {
    record.quarantine_info = QuarantineInfo{std::move(*original)};
  }
  return record;
}

std::optional<std::vector<FileRecord>> ReadAllRows(sqlite3_stmt* stmt) {
  std::vector<FileRecord> records;
  int rc = sqlite3_step(stmt);
  while (rc == SQLITE_ROW) {
    auto record = ReadRow(stmt);
    // One rejected row discards the list, so a caller never takes a partial list for the whole.
    if (!record) return std::nullopt;
    records.push_back(std::move(*record));
    rc = sqlite3_step(stmt);
  }
  if (rc != SQLITE_DONE) return std::nullopt;
  return records;
}

}  // namespace indexer
