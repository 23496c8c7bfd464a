// The storage behind the file index: the table of file records.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "indexer/file_record.h"

namespace indexer {

// Abstract table of file records, keyed by path. Implementations need
// external synchronisation: the index front calls them under its mutex.
// Every failure (a refused text, a constraint, a database error, no row
// matched) answers false or nothing; a missing row and an error look alike.
class IStorage {
 public:
  virtual ~IStorage() = default;

  // Adds a row for `record`. False when it is refused (a path already
  // indexed, a negative `created_at`) or fails.
  virtual bool Insert(const FileRecord& record) = 0;
  // Changes the row under `current_path` as `update` says. False when the
  // update has no present field, no row matched, or it is refused.
  virtual bool Update(std::string_view current_path, const FileRecordUpdate& update) = 0;
  // False when no row was deleted.
  virtual bool Delete(std::string_view path) = 0;
  // Moves the row under `original_path` to `quarantine_path`, recording
  // `original_path` as its original path. False when no row changed.
  virtual bool Quarantine(std::string_view quarantine_path, const std::string& original_path) = 0;
  // Moves the row under `quarantine_path` back to its original path, which
  // it forgets. False when no row changed (also when it has no original
  // path, or another row already has it).
  virtual bool Unquarantine(std::string_view quarantine_path) = 0;
  // The caller's own copy of the row, or nothing.
  virtual std::optional<FileRecord> FindByPath(std::string_view path) = 0;
  // Every row with this hash (possibly none), or nothing on failure.
  virtual std::optional<std::vector<FileRecord>> FindBySha256(std::string_view sha256) = 0;
  // Every quarantined row (possibly none), or nothing on failure.
  virtual std::optional<std::vector<FileRecord>> FindQuarantined() = 0;
};

}  // namespace indexer
