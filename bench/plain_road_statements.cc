/*
 * Makes a file event's index and history writes with bare SQLite statements, on two databases of
 * its own. For a row the index takes a delete, an insert and an update, and the history one
 * insert; each statement is prepared, bound, stepped once and finalized anew. The constructor lets
 * the stores create the tables, then opens one connection to each file. A second class lets
 * threads share those connections, with a lock for each.
 */
#include "plain_road_statements.h"

#include <stdexcept>

#include "history/scan_history.h"
#include "indexer/sqlite_storage.h"

namespace halvern::bench {
namespace {

// The stores' statement texts, as they stand in the index and the history.
constexpr char kIndexDelete[] = "DELETE FROM files WHERE path = :path;";
constexpr char kIndexInsert[] =
    "\n        INSERT INTO files (path, where_from, sha256, scan_result_status, "
    "scan_result_created_at, quarantine_info_original_path) \n"
    "        VALUES (:path, :where_from, :sha256, :scan_result_status, :scan_result_created_at, "
    ":quarantine_info_original_path);\n    ";
// The update the road makes: the hash and the scan result.
constexpr char kIndexUpdate[] =
    "UPDATE files SET sha256 = :sha256, scan_result_status = :scan_result_status, "
    "scan_result_created_at = :scan_result_created_at WHERE path = :current_path";
constexpr char kHistoryInsert[] =
    "INSERT INTO scan_entries (file_name, where_from, scan_result, action, application, details, "
    "timestamp) VALUES (?, ?, ?, ?, ?, ?, ?)";

sqlite3* Open(const boost::filesystem::path& path) {
  sqlite3* db = nullptr;
  // SQLite can hand back a connection even when the open fails, so it is closed on that path too;
  // closing null does nothing.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + path.string());
  }
  return db;
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql, int length) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, length, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  return stmt;
}

template <std::size_t N>
sqlite3_stmt* Prepare(sqlite3* db, const char (&sql)[N]) {
  // N counts the closing NUL, which is no part of the length: kIndexDelete has 37 characters and N
  // is 38.
  return Prepare(db, sql, static_cast<int>(N - 1));
}

// The index's binding: by name, the text's own length, no copy.
bool BindNamed(sqlite3_stmt* stmt, const char* name, const std::string& text) {
  // An unknown name gives index 0, which SQLite refuses to bind, so a misspelt parameter answers
  // false. SQLITE_STATIC needs `text` to stay unchanged until the step is done.
  return sqlite3_bind_text(stmt, sqlite3_bind_parameter_index(stmt, name), text.data(),
                           static_cast<int>(text.size()), SQLITE_STATIC) == SQLITE_OK;
}

bool BindScanResult(sqlite3_stmt* stmt, int64_t timestamp) {
  return sqlite3_bind_int(stmt, sqlite3_bind_parameter_index(stmt, ":scan_result_status"), 0) ==
             SQLITE_OK &&
         sqlite3_bind_int64(stmt, sqlite3_bind_parameter_index(stmt, ":scan_result_created_at"),
                            timestamp) == SQLITE_OK;
}

// The history's binding of a text: NUL-terminated, NULL when empty.
int BindTextOrNull(sqlite3_stmt* stmt, int index, const std::string& text) {
  if (text.empty()) return sqlite3_bind_null(stmt, index);
  return sqlite3_bind_text(stmt, index, text.c_str(), -1, SQLITE_STATIC);
}

// Steps once when everything was bound, then finalizes; true when the step
// ran to its end.
bool StepAndFinalize(sqlite3_stmt* stmt, bool bound) {
  // A failed binding skips the step but not the finalize, so callers hand the statement over and
  // must not use it afterwards.
  const bool done = bound && sqlite3_step(stmt) == SQLITE_DONE;
  sqlite3_finalize(stmt);
  return done;
}

}  // namespace

PlainRoadStatements::PlainRoadStatements(const boost::filesystem::path& directory) {
  const boost::filesystem::path index_path = directory / "plain_index.db";
  const boost::filesystem::path history_path = directory / "plain_history.db";
  // The stores make their own tables; the plain program only uses them.
  { indexer::SQLite create(index_path.string()); }
  { ScanHistory create(history_path); }
  index_ = Open(index_path);
  // A constructor that throws gets no destructor call, so the index's connection has to be closed
  // here.
  try {
    history_ = Open(history_path);
  } catch (...) {
    sqlite3_close(index_);
    throw;
  }
}

PlainRoadStatements::~PlainRoadStatements() {
  sqlite3_close(history_);
  sqlite3_close(index_);
}

bool PlainRoadStatements::RunIndex(const RoadRow& row) {
  DeleteRow(row);  // there may be no row yet
  return InsertRow(row) && UpdateRow(row);
}

bool PlainRoadStatements::RunHistory(const RoadRow& row) { return InsertEntry(row); }

bool PlainRoadStatements::DeleteRow(const RoadRow& row) {
  sqlite3_stmt* stmt = Prepare(index_, kIndexDelete);
  if (stmt == nullptr) return false;
  // A delete that matches nothing still ends in SQLITE_DONE; the change count tells it apart, so a
  // path's first event answers false here and RunIndex goes on regardless.
  return StepAndFinalize(stmt, BindNamed(stmt, ":path", row.path)) && sqlite3_changes(index_) >= 1;
}

// Only two parameters are bound; SQLite takes the other four as NULL, and UpdateRow then fills in
// the hash, status and time.
bool PlainRoadStatements::InsertRow(const RoadRow& row) {
  sqlite3_stmt* stmt = Prepare(index_, kIndexInsert);
  if (stmt == nullptr) return false;
  return StepAndFinalize(stmt, BindNamed(stmt, ":path", row.path) &&
                                   BindNamed(stmt, ":where_from", row.where_from));
}

bool PlainRoadStatements::UpdateRow(const RoadRow& row) {
  sqlite3_stmt* stmt = Prepare(index_, kIndexUpdate);
  if (stmt == nullptr) return false;
  const bool bound = BindNamed(stmt, ":sha256", row.hash) && BindScanResult(stmt, row.timestamp) &&
                     BindNamed(stmt, ":current_path", row.path);
  return StepAndFinalize(stmt, bound) && sqlite3_changes(index_) >= 1;
}

bool PlainRoadStatements::InsertEntry(const RoadRow& row) {
  sqlite3_stmt* stmt = Prepare(history_, kHistoryInsert);
  if (stmt == nullptr) return false;
  const bool bound =
      sqlite3_bind_text(stmt, 1, row.path.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
      BindTextOrNull(stmt, 2, row.where_from) == SQLITE_OK &&
      sqlite3_bind_int(stmt, 3, 0) == SQLITE_OK && sqlite3_bind_int(stmt, 4, 0) == SQLITE_OK &&
      BindTextOrNull(stmt, 5, row.application) == SQLITE_OK &&
      BindTextOrNull(stmt, 6, row.details) == SQLITE_OK &&
      sqlite3_bind_int64(stmt, 7, row.timestamp) == SQLITE_OK;
  return StepAndFinalize(stmt, bound);
}

// The locks are held in turn, never together, so one thread can write the history while another
// writes the index. The index lock spans all three statements because sqlite3_changes is counted
// per connection: another thread's statement in between could change the answer. A failed index
// write leaves the history untouched.
bool SharedPlainRoad::Run(const RoadRow& row) {
  {
    MutexLock lock(&index_mu_);
    if (!statements_.RunIndex(row)) return false;
  }
  MutexLock lock(&history_mu_);
  return statements_.RunHistory(row);
}

}  // namespace halvern::bench
