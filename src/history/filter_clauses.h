// The WHERE part that Delete, Count and Query share: the time range always,
// then one clause per filter field that is not its "any" value.
#pragma once

#include <string>
#include <string_view>

#include "history/history_statement.h"
#include "history/scan_filter.h"

namespace halvern {

// True when the store accepts the filter: both times at least 0 and
// scan_result in -2..5. The texts are not tested.
bool FilterInRange(const ScanFilter& filter) noexcept;

// `head` followed by " WHERE timestamp >= ? AND timestamp < ?" and, in this
// order and only where the field is not "any", " AND file_name = ?",
// " AND where_from = ?" and " AND scan_result = ?".
std::string FilteredSql(std::string_view head, const ScanFilter& filter);

// Binds the parameters of FilteredSql's clauses, in their order, as the next
// parameters of `statement`. The texts are bound without a copy, so `filter`
// must outlive the statement. False at the first bind that fails; later
// parameters are then left unbound.
bool BindFilter(HistoryStatement& statement, const ScanFilter& filter) noexcept;

}  // namespace halvern
