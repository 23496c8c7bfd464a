/*
 * Turns a ScanFilter into SQL with placeholders, then binds its values, so no filter text enters
 * the SQL itself. FilteredSql and BindFilter test the same fields in the same order; a condition
 * changed in only one would put later values on the wrong placeholder.
 */
#include "history/filter_clauses.h"

#include "history/scan_entry.h"

namespace halvern {

bool FilterInRange(const ScanFilter& filter) noexcept {
  return filter.from_s >= 0 && filter.to_s >= 0 && filter.scan_result >= ScanFilter::kAnyScanResult &&
         filter.scan_result <= kHighestStoredScanResult;
}

std::string FilteredSql(std::string_view head, const ScanFilter& filter) {
  std::string sql(head);
  // The range is half-open: 100 and 200 select 100 through 199, and equal times select nothing.
  sql += " WHERE timestamp >= ? AND timestamp < ?";
  if (!filter.file_name.empty()) sql += " AND file_name = ?";
  if (!filter.where_from.empty()) sql += " AND where_from = ?";
  if (filter.scan_result != ScanFilter::kAnyScanResult) sql += " AND scan_result = ?";
  return sql;
}

bool BindFilter(HistoryStatement& statement, const ScanFilter& filter) noexcept {
  if (!statement.BindInt64(filter.from_s) || !statement.BindInt64(filter.to_s)) return false;
  if (!filter.file_name.empty() && !statement.BindText(filter.file_name)) return false;
  if (!filter.where_from.empty() && !statement.BindText(filter.where_from)) return false;
  if (filter.scan_result != ScanFilter::kAnyScanResult && !statement.BindInt(filter.scan_result)) {
    return false;
  }
  return true;
}

}  // namespace halvern
