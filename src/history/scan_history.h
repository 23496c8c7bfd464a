// The scan history: the table `scan_entries` of its own SQLite file, with one
// row per finished scan, counted, deleted and paged by a ScanFilter.
#pragma once

#include <cstdint>

#include <boost/filesystem/path.hpp>

#include "history/scan_entry.h"
#include "history/scan_filter.h"
#include "history/scan_history_page.h"

struct sqlite3;

namespace halvern {

// The result of Count: `count` is 0 whenever `code` is not 0.
struct ScanCount {
  int32_t code = 0;  // 0, 101, 102 or 103
  int32_t count = 0;
};

// Owns the connection to the history's database file; open from the end of
// construction until destruction. It has no lock of its own: the connection
// is opened in SQLite's serialized mode, which orders the calls, and every
// statement lives inside one operation on one thread. So Insert may run on
// several driver-client threads at once while one host thread runs Delete,
// Count or Query. It must not be destroyed while an operation may still run.
//
// The operations log nothing and answer failures as codes only (7 refused
// argument, 101 compile, 102 bind, 103 step); the store stays usable after
// any of them. They throw only std::bad_alloc.
class ScanHistory {
 public:
  // Opens or creates the file at `path` and its table. Throws a runtime
  // error: "SQLite database is not a regular file" when something else is at
  // `path`; the filesystem error when its status cannot be read; "Failed to
  // open SQLite database" when SQLite cannot open or create it (a missing
  // directory included); "Error creating table: " and SQLite's message, also
  // logged at error level, when the table cannot be made, leaving the file
  // as it was. A file that SQLite reports damaged at the open is replaced by
  // an empty one, with a warning logged.
  explicit ScanHistory(const boost::filesystem::path& path);
  ~ScanHistory();
  ScanHistory(const ScanHistory&) = delete;
  ScanHistory& operator=(const ScanHistory&) = delete;

  // Appends a row. 7, writing nothing, for an empty file name, a scan_result
  // outside -1..5, an action outside 0..2 or a negative timestamp.
  int32_t Insert(const ScanEntry& entry);

  // Removes the matching rows (none matching is success). 7 for a filter out
  // of range (negative times, scan_result outside -2..5).
  int32_t Delete(const ScanFilter& filter);

  // Counts the matching rows; does not test the filter's range.
  ScanCount Count(const ScanFilter& filter);

  // Page `page` (from 0) of the matching rows in insertion order, `page_size`
  // rows a page. Code 7 for a filter out of range, a page size below 1, a
  // page below 0 or a page at or beyond the last; with no matching row at
  // all, code 0 and an empty page whatever the page number.
  ScanHistoryPage Query(const ScanFilter& filter, int32_t page_size, int32_t page);

 private:
  sqlite3* const db_;
};

}  // namespace halvern
