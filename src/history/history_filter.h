// The host's JSON filter text: reading it into a ScanFilter, and the delete
// and query of the history driven by such a text. They log nothing and hold
// no state; the store's thread rules apply to the last two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "history/scan_filter.h"
#include "history/scan_history.h"

namespace halvern {

// Reads exactly `length` bytes at `text` (no NUL needed) as one JSON object
// with the members "from_s", "to_s" (numbers, signed 64-bit), "file_name",
// "where_from" (strings) and "scan_result" (number, signed 32-bit); other
// members are ignored. A number may be an integer, converted as the JSON
// library converts it, or a floating-point value cut toward zero. Empty when
// the text is not one JSON value with only whitespace around it (as
// ParseJsonText reads: a byte-order mark, a NUL byte, comments and invalid
// UTF-8 refused; any depth read), is not an object, lacks a member, has one
// of another type, has a string member holding a NUL character ("\u0000"),
// or has a floating-point number outside its field's range.
// Ranges are the store's to test. Throws only std::bad_alloc.
std::optional<ScanFilter> ParseScanFilter(const char* text, std::size_t length);

// ScanHistory::Delete with the filter read from the text, or 7 when the
// text is no acceptable filter and the store is not reached.
int32_t DeleteWithFilterText(ScanHistory& history, const char* text, std::size_t length);

// ScanHistory::Query with the filter read from the text, or the page with
// code 7, no records and both counts 0 when the text is no acceptable filter.
ScanHistoryPage QueryWithFilterText(ScanHistory& history, const char* text, std::size_t length,
                                    int32_t page_size, int32_t page);

}  // namespace halvern
