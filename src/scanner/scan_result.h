// The scanner's records: one verdict of the engine, and the answer when a
// scan is started.
#pragma once

#include <cstdint>
#include <future>
#include <string>
#include <vector>

namespace halvern {

// Scan status values with a meaning of their own; every other value passes
// through from the engine.
inline constexpr int32_t kScanStatusCancelled = -1;  // no result, or cancelled
inline constexpr int32_t kScanStatusMalicious = 3;

// One verdict of the engine on one file. A plain value record.
struct ScanResult {
  int32_t action_taken = 0;  // a halvern::Action value; 0 as read from the engine
  std::string file_path;     // UTF-8, as the engine reports it
  int32_t status = 0;
  uint32_t error = 0;        // the engine's user message id
  std::string details;       // the engine's user message
  std::string hash;
  uint64_t file_size = 0;
  uint32_t scan_duration = 0;

  bool operator==(const ScanResult&) const = default;
};

// A scan's results in the order of the engine's array.
using ScanResults = std::vector<ScanResult>;

// The one record with which a cancellation fulfils a waiting scan: status -1,
// every other number 0 and every text empty.
inline ScanResult CancelledScanResult() {
  ScanResult result;
  result.status = kScanStatusCancelled;
  return result;
}

// The answer of Scanner::ScanAsync. Move-only.
struct ScanStartResult {
  int32_t code = 0;     // 0 started; anything else: refused, the file passes
  std::string scan_id;  // the engine's id; empty when refused
  // Started: receives exactly one value, the results (empty for a token
  // error or an unreadable result) or the one cancelled record. Refused: not
  // valid; nobody may wait on it.
  std::future<ScanResults> results;
};

}  // namespace halvern
