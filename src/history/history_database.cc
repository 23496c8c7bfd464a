#include "history/history_database.h"

#include <memory>
#include <stdexcept>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "common/log.h"
#include "common/sqlite_statement.h"
#include "platform/path.h"

namespace halvern {
namespace {

struct FreeMessage {
  void operator()(char* message) const noexcept { sqlite3_free(message); }
};

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
static_assert(kOpenFlags == 6);

// Throws the filesystem error when the status cannot be read for any reason
// but absence.
void RequireRegularFileOrNothing(const boost::filesystem::path& path) {
  const boost::filesystem::file_status status = boost::filesystem::status(path);
  if (boost::filesystem::exists(status) && !boost::filesystem::is_regular_file(status)) {
    throw std::runtime_error("SQLite database is not a regular file");
  }
}

int Open(const std::string& name, sqlite3** db) {
  return sqlite3_open_v2(name.c_str(), db, kOpenFlags, nullptr);
}

SqliteConnection OpenConnection(const boost::filesystem::path& path) {
  const std::string name = platform::PathToUtf8(path);
  sqlite3* db = nullptr;
  int rc = Open(name, &db);
  if (rc == SQLITE_CORRUPT) {
    LogWarning("Database file is corrupt, replacing with empty");
    sqlite3_close(db);
    db = nullptr;
    boost::filesystem::remove(path);
    rc = Open(name, &db);
  }
  if (rc != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("Failed to open SQLite database");
  }
  return SqliteConnection(db);
}

// Damage that shows only here (a foreign or damaged file) leaves the file in
// place: the cause may pass, and replacing the file would lose the history.
void CreateTable(sqlite3* db) {
  char* raw_message = nullptr;
  const int rc = sqlite3_exec(db, kCreateScanEntriesSql, nullptr, nullptr, &raw_message);
  const std::unique_ptr<char, FreeMessage> message(raw_message);
  if (rc == SQLITE_OK) return;
  const std::string text = "Error creating table: " + std::string(message ? message.get() : sqlite3_errmsg(db));
  LogError(text);
  throw std::runtime_error(text);
}

}  // namespace

sqlite3* OpenHistoryDatabase(const boost::filesystem::path& path) {
  RequireRegularFileOrNothing(path);
  SqliteConnection db = OpenConnection(path);
  CreateTable(db.get());  // on a throw, `db` closes the connection
  return db.release();
}

}  // namespace halvern
