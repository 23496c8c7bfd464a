/*
 * Turns each operation into SQL on one connection: compile, bind, step, with a separate code for
 * the stage that failed. Insert, Delete and Query refuse bad arguments before any SQL runs, while
 * Count leaves the filter's range to its caller. Query first runs Count, since the page limits
 * follow from the total, and then a second statement for the rows themselves.
 */
#include "history/scan_history.h"

#include <sqlite3.h>

#include "history/filter_clauses.h"
#include "history/history_database.h"
#include "history/history_statement.h"
#include "common/result_codes.h"

namespace halvern {
namespace {

// BindEntry binds by position, so this column list and the order of its binds must change
// together. The id is left out and so assigned by SQLite.
constexpr char kInsertSql[] =
    "INSERT INTO scan_entries (file_name, where_from, scan_result, action, application, details, "
    "timestamp) VALUES (?, ?, ?, ?, ?, ?, ?)";

bool EntryAcceptable(const ScanEntry& entry) noexcept {
  return !entry.file_name.empty() && entry.scan_result >= kLowestStoredScanResult &&
         entry.scan_result <= kHighestStoredScanResult && entry.action >= 0 && entry.action <= 2 &&
         entry.timestamp_s >= 0;
}

// Only the file name is copied: the other texts live in `entry`, which
// outlives the statement.
bool BindEntry(HistoryStatement& statement, const ScanEntry& entry) noexcept {
  return statement.BindTextCopy(entry.file_name) && statement.BindTextOrNull(entry.where_from) &&
         statement.BindInt(entry.scan_result) && statement.BindInt(entry.action) &&
         statement.BindTextOrNull(entry.application) && statement.BindTextOrNull(entry.details) &&
         statement.BindInt64(entry.timestamp_s);
}

// Columns by position, as "SELECT *" gives them; 0 (id) is not read.
ScanEntry ReadEntry(const HistoryStatement& row) {
  ScanEntry entry;
  entry.file_name = row.ColumnText(1);
  entry.where_from = row.ColumnText(2);
  entry.scan_result = row.ColumnInt(3);
  entry.action = row.ColumnInt(4);
  entry.application = row.ColumnText(5);
  entry.details = row.ColumnText(6);
  entry.timestamp_s = row.ColumnInt64(7);
  return entry;
}

// Starts from a fresh page, so a failure carries no records and both counts stay 0.
ScanHistoryPage FailedPage(int32_t code) {
  ScanHistoryPage page;
  page.code = code;
  return page;
}

}  // namespace

ScanHistory::ScanHistory(const boost::filesystem::path& path) : db_(OpenHistoryDatabase(path)) {}

// sqlite3_close refuses to close a connection that still has unfinalized statements, so no
// statement may outlive the operation that made it.
ScanHistory::~ScanHistory() { sqlite3_close(db_); }

int32_t ScanHistory::Insert(const ScanEntry& entry) {
  if (!EntryAcceptable(entry)) return kBadArgument;
  HistoryStatement statement(db_, kInsertSql);
  if (!statement.compiled()) return kHistoryPrepareFailed;
  if (!BindEntry(statement, entry)) return kHistoryBindFailed;
  return statement.Step() == SQLITE_DONE ? kOk : kHistoryStepFailed;
}

int32_t ScanHistory::Delete(const ScanFilter& filter) {
  if (!FilterInRange(filter)) return kBadArgument;
  HistoryStatement statement(db_, FilteredSql("DELETE FROM scan_entries", filter));
  if (!statement.compiled()) return kHistoryPrepareFailed;
  if (!BindFilter(statement, filter)) return kHistoryBindFailed;
  // SQLITE_DONE also ends a delete that matched nothing, which is why that counts as success.
  return statement.Step() == SQLITE_DONE ? kOk : kHistoryStepFailed;
}

ScanCount ScanHistory::Count(const ScanFilter& filter) {
  HistoryStatement statement(db_, FilteredSql("SELECT count(*) FROM scan_entries", filter));
  if (!statement.compiled()) return {kHistoryPrepareFailed, 0};
  if (!BindFilter(statement, filter)) return {kHistoryBindFailed, 0};
  // A count without GROUP BY gives one row even when nothing matches, so any other answer is a
  // failure.
  if (statement.Step() != SQLITE_ROW) return {kHistoryStepFailed, 0};
  return {kOk, statement.ColumnInt(0)};
}

ScanHistoryPage ScanHistory::Query(const ScanFilter& filter, int32_t page_size, int32_t page) {
  // The page size must be tested before the division below, which a 0 would break.
  if (!FilterInRange(filter) || page_size < 1 || page < 0) return FailedPage(kBadArgument);
  const ScanCount count = Count(filter);
  if (count.code != kOk) return FailedPage(count.code);
  // Comes before the page check: with no rows there are 0 pages, and even page 0 would be refused
  // there.
  if (count.count == 0) return ScanHistoryPage{};
  // In 64 bits, so that no page size up to INT32_MAX overflows; a count that
  // came out negative (beyond 32 bits) leaves no page to select.
  const int64_t pages_count = (int64_t{count.count} + page_size - 1) / page_size;
  // With 25 rows and a page size of 10, (25 + 9) / 10 gives 3 pages: page 2 passes with offset 20,
  // page 3 is refused.
  if (page >= pages_count) return FailedPage(kBadArgument);
  // page < pages_count, so the offset lies below the count and fits 32 bits.
  const auto offset = static_cast<int32_t>(int64_t{page_size} * page);

  HistoryStatement statement(db_, FilteredSql("SELECT * FROM scan_entries", filter) + " LIMIT ? OFFSET ?");
  if (!statement.compiled()) return FailedPage(kHistoryPrepareFailed);
  // The filter's values go first because the marks for LIMIT and OFFSET close the statement text.
  if (!BindFilter(statement, filter) || !statement.BindInt(page_size) || !statement.BindInt(offset)) {
    return FailedPage(kHistoryBindFailed);
  }
  ScanHistoryPage result;
  int rc;
  while ((rc = statement.Step()) == SQLITE_ROW) result.records.push_back(ReadEntry(statement));
  // The checks above promised at least one row, so an empty page is a failure too. Rows read
  // before a failed step are dropped.
  if (rc != SQLITE_DONE || result.records.empty()) return FailedPage(kHistoryStepFailed);
  result.records_count = count.count;
  result.pages_count = static_cast<int32_t>(pages_count);
  return result;
}

}  // namespace halvern
