// A storage for tests of the index front: a real table whose reads by path
// are counted and can be made to fail.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "indexer/sqlite_storage.h"
#include "indexer/storage.h"

namespace indexer::test {

// Passes every call on to an indexer::SQLite. Single-threaded: the test and
// the front it is handed to run on one thread.
class CountingStorage final : public IStorage {
 public:
  explicit CountingStorage(std::string db_path) : table_(std::move(db_path)) {}

  bool Insert(const FileRecord& record) override { return table_.Insert(record); }
  bool Update(std::string_view current_path, const FileRecordUpdate& update) override {
    return table_.Update(current_path, update);
  }
  bool Delete(std::string_view path) override { return table_.Delete(path); }
  bool Quarantine(std::string_view quarantine_path, const std::string& original_path) override {
    return table_.Quarantine(quarantine_path, original_path);
  }
  bool Unquarantine(std::string_view quarantine_path) override {
    return table_.Unquarantine(quarantine_path);
  }
  std::optional<FileRecord> FindByPath(std::string_view path) override {
    ++reads_;
    if (fail_reads_) return std::nullopt;
    return table_.FindByPath(path);
  }
  std::optional<std::vector<FileRecord>> FindBySha256(std::string_view sha256) override {
    return table_.FindBySha256(sha256);
  }
  std::optional<std::vector<FileRecord>> FindQuarantined() override {
    return table_.FindQuarantined();
  }

  // Reads by path through the front so far.
  int reads() const { return reads_; }
  // While set, reads by path answer nothing, as a failing database would.
  void set_fail_reads(bool fail) { fail_reads_ = fail; }
  // The table itself, for checks that must not count as reads.
  SQLite& table() { return table_; }

 private:
  SQLite table_;
  int reads_ = 0;
  bool fail_reads_ = false;
};

}  // namespace indexer::test
