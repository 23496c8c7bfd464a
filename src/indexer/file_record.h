// The records that the file index exchanges with its users: plain values,
// copied and compared field by field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace indexer {

// The file's last recorded scan.
struct ScanResultInfo {
  std::int32_t status = 0;
  // Seconds since 1970-01-01 UTC; the table refuses a negative value.
  std::int64_t created_at = 0;

  friend bool operator==(const ScanResultInfo&, const ScanResultInfo&) = default;
};

// Present exactly while the file is quarantined.
struct QuarantineInfo {
  // The path the file had before it went into quarantine.
  std::string original_path;

  friend bool operator==(const QuarantineInfo&, const QuarantineInfo&) = default;
};

// One indexed file, keyed by `path` (for a quarantined file, its path inside
// the quarantine directory). All texts are UTF-8.
struct FileRecord {
  std::string path{};
  std::string where_from{};
  // Absent until a scan is recorded; may be present and empty.
  std::optional<std::string> sha256{};
  std::optional<ScanResultInfo> scan_result{};
  std::optional<QuarantineInfo> quarantine_info{};

  friend bool operator==(const FileRecord&, const FileRecord&) = default;
};

// A change to a record: each present field replaces the record's field, an
// absent one leaves it as it is. It can make no field absent and never
// touches `quarantine_info`.
struct FileRecordUpdate {
  std::optional<std::string> path{};
  std::optional<std::string> where_from{};
  std::optional<std::string> sha256{};
  std::optional<ScanResultInfo> scan_result{};

  // Brings `record` up to date with this update, the way the table's update
  // statement changes its row. Throws only std::bad_alloc, in which case
  // `record` may hold some of the new fields.
  void ApplyTo(FileRecord& record) const;
};

}  // namespace indexer
