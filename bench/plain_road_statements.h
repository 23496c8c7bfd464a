// The yardstick of the road's index and history cost: a plain program that
// issues exactly the SQLite statements the road of one scanned file issues,
// and nothing else.
#pragma once

#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>
#include <sqlite3.h>

#include "platform/mutex.h"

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
// external synchronisation: one thread at a time in the index's statements
// and one in the history's (each has its own connection).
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
  bool Run(const RoadRow& row) { return RunIndex(row) && RunHistory(row); }
  // The index's three statements, and the history's one.
  bool RunIndex(const RoadRow& row);
  bool RunHistory(const RoadRow& row);

 private:
  bool DeleteRow(const RoadRow& row);
  bool InsertRow(const RoadRow& row);
  bool UpdateRow(const RoadRow& row);
  bool InsertEntry(const RoadRow& row);

  sqlite3* index_ = nullptr;
  sqlite3* history_ = nullptr;
};

// The plain program on several threads: one PlainRoadStatements for all,
// the index's statements under `index_mu_` and the history's under
// `history_mu_`, as the two stores each hold a lock of their own around
// their one connection. Safe for concurrent use.
class SharedPlainRoad {
 public:
  // Throws as PlainRoadStatements does.
  explicit SharedPlainRoad(const boost::filesystem::path& directory) : statements_(directory) {}

  bool Run(const RoadRow& row);

 private:
  Mutex index_mu_;
  Mutex history_mu_;
  PlainRoadStatements statements_;
};

}  // namespace halvern::bench
