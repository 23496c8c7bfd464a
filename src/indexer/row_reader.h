// Reading rows of the `files` table into records, by column position.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "indexer/file_record.h"

namespace indexer {

// Column positions of the `files` table: part of the file format. Column 0,
// the row id, is never read.
enum FilesColumn : int {
  kPathColumn = 1,
  kWhereFromColumn = 2,
  kSha256Column = 3,
  kScanStatusColumn = 4,
  kScanCreatedAtColumn = 5,
  kOriginalPathColumn = 6,
};

// The column's text up to its first NUL byte, or nothing when it is NULL.
// Throws only std::bad_alloc, also when SQLite has no memory for the text.
std::optional<std::string> ColumnOptionalText(sqlite3_stmt* stmt, int column);

// The record in the statement's current row, or nothing when its path or
// origin is NULL. A scan result is present only when both of its columns
// are set. Throws only std::bad_alloc.
std::optional<FileRecord> ReadRow(sqlite3_stmt* stmt);

// Steps to the end and reads every row, in SQLite's order: the list
// (possibly empty), or nothing when a row is rejected or the stepping ends
// in anything but SQLITE_DONE. Throws only std::bad_alloc.
std::optional<std::vector<FileRecord>> ReadAllRows(sqlite3_stmt* stmt);

}  // namespace indexer
