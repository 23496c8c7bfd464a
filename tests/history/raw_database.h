// Direct SQL on a history file from outside the store, for building files as
// an earlier build wrote them and for reading what the store wrote.
#pragma once

#include <optional>
#include <string>

#include <boost/filesystem/path.hpp>
#include <sqlite3.h>

namespace halvern::test {

// A second connection to the file. Failures end the test with an exception.
class RawDatabase {
 public:
  explicit RawDatabase(const boost::filesystem::path& path);
  ~RawDatabase();
  RawDatabase(const RawDatabase&) = delete;
  RawDatabase& operator=(const RawDatabase&) = delete;

  // Runs every statement of `sql`; answers SQLite's code (SQLITE_OK = 0).
  int Exec(const std::string& sql);

  // The first column of the first row of `sql` as text: empty optional for
  // NULL or no row.
  std::optional<std::string> Text(const std::string& sql);

  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace halvern::test
