// The file index's table `files` in one SQLite database file.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "common/sqlite_statement.h"
#include "indexer/storage.h"

namespace indexer {

// The only storage of the index: owns one connection and runs exactly one
// statement per operation, prepared, run and finalized within the call. No
// operation throws or logs. Not safe for concurrent calls: needs external
// synchronisation (the index front's mutex). Neither copied nor moved.
class SQLite final : public IStorage {
 public:
  // Opens (or creates) the database file at `db_path` (UTF-8) and makes sure
  // the table exists, leaving an existing table and its rows as they are.
  // Throws std::runtime_error "Failed to open the database: <SQLite's
  // message>" or "Failed to create the database table: <SQLite's message>"
  // (also when the file is not a database); nothing stays open then.
  explicit SQLite(std::string db_path);
  ~SQLite() override;
  SQLite(const SQLite&) = delete;
  SQLite& operator=(const SQLite&) = delete;

  // As IStorage says; none throws. Each prepares, runs and finalizes its own
  // statement; texts are bound without copying.

  bool Insert(const FileRecord& record) override;
  bool Update(std::string_view current_path, const FileRecordUpdate& update) override;
  bool Delete(std::string_view path) override;
  bool Quarantine(std::string_view quarantine_path, const std::string& original_path) override;
  bool Unquarantine(std::string_view quarantine_path) override;
  std::optional<FileRecord> FindByPath(std::string_view path) override;
  std::optional<std::vector<FileRecord>> FindBySha256(std::string_view sha256) override;
  std::optional<std::vector<FileRecord>> FindQuarantined() override;

 private:
  // SQLITE_DONE with at least one changed row.
  bool ChangedRows(int step_result) const noexcept;

  std::string db_path_;
  // Constant after construction: always open, with the table present.
  halvern::SqliteConnection db_;
};

// The SET items joined with ", ", in their order; empty for no item.
std::string JoinSetClauses(const std::vector<std::string_view>& items);

}  // namespace indexer
