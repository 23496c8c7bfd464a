// The yardstick of the road's index and history cost: a plain program that
// issues exactly the SQLite statements the road of one scanned file issues,
// and nothing else.
#pragma once

#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>
#include <sqlite3.h>

namespace halvern::bench {

// One clean scan as the road records it.
struct RoadRow {
  std::string path;
  std::string where_from;
  std::string application;
  std::string hash;
  std::string details;
  int64_t timestamp = 0;
};

// Two connections opened as the stores open theirs (read-write, create,
// default mode and file layer), on files of its own. Each call prepares,
// binds, steps and finalizes every statement, with the stores' exact texts
// and binding rules: no statement cache, no transaction, no pragma. Needs
// external synchronisation: one thread at a time.
class PlainRoadStatements {
 public:
  // Makes "plain_index.db" and "plain_history.db" in `directory` with the
  // stores' own tables, then opens a connection to each. Throws
  // std::runtime_error when a database does not open.
  explicit PlainRoadStatements(const boost::filesystem::path& directory);
  ~PlainRoadStatements();
  PlainRoadStatements(const PlainRoadStatements&) = delete;
  PlainRoadStatements& operator=(const PlainRoadStatements&) = delete;

  // The index's delete, insert and update of `row`'s path, then the
  // history's insert. False when a statement failed; the delete may find
  // no row, as the road's first one does.
  bool Run(const RoadRow& row);

 private:
  bool DeleteRow(const RoadRow& row);
  bool InsertRow(const RoadRow& row);
  bool UpdateRow(const RoadRow& row);
  bool InsertEntry(const RoadRow& row);

  sqlite3* index_ = nullptr;
  sqlite3* history_ = nullptr;
};

}  // namespace halvern::bench
