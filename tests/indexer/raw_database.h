// A second, plain SQLite connection on an index database, so that tests
// write and read the table's rows without going through the index.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

namespace indexer::test {

// One connection, closed when destroyed. Failures end the test (ADD_FAILURE
// plus an exception). Single-threaded.
class RawDatabase {
 public:
  explicit RawDatabase(const std::string& path);
  ~RawDatabase();
  RawDatabase(const RawDatabase&) = delete;
  RawDatabase& operator=(const RawDatabase&) = delete;

  void Exec(const std::string& sql);
  // Runs `sql` with `texts` bound, as given (NUL bytes included), to the
  // parameters ?1, ?2, ...
  void ExecWithTexts(const std::string& sql, const std::vector<std::string_view>& texts);
  // Every row of `files` in id order, each column shown exactly (texts in
  // hex, NULL as NULL), one string per row.
  std::vector<std::string> Dump();
  // The first column of each row of `sql`, as text.
  std::vector<std::string> Column(const std::string& sql);

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace indexer::test
