/*
 * Checks what constructing a ScanHistory does to the file at its path. A missing file gets the
 * table, a file that has it stays byte for byte as it was, and a path that cannot serve throws.
 * Damage has two outcomes: SQLITE_CORRUPT from the open itself, which CorruptAtOpen fakes, gets
 * the file replaced by an empty one, while a file that fails later, at the table statement, is
 * kept.
 */
#include <atomic>
#include <stdexcept>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "history/history_fixture.h"
#include "history/raw_database.h"
#include "interface/host_log.h"
#include "support/log_capture.h"

namespace halvern {
namespace {

namespace fs = boost::filesystem;
using test::LogCapture;
using test::RawDatabase;
using test::TempDir;

// The statement is compared byte for byte with what SQLite keeps, so the tab after action and the
// quotes around the names count.
constexpr char kTableSql[] =
    "CREATE TABLE IF NOT EXISTS 'scan_entries' (id INTEGER NOT NULL UNIQUE,file_name TEXT NOT "
    "NULL,where_from TEXT,scan_result INTEGER NOT NULL,action\tINTEGER NOT NULL,application "
    "TEXT,details TEXT,timestamp INTEGER NOT NULL,PRIMARY KEY('id' AUTOINCREMENT))";

LogCapture::Installer ViaSetLogger() {
  return [](HvOnLogEvent callback) { SetLogger(callback); };
}

// The runtime error's text of a construction that must fail.
std::string ConstructionError(const fs::path& path) {
  try {
    ScanHistory history(path);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "(constructed)";
}

// A fresh directory and the history file's path in it, not yet created.
class ScanHistoryOpen : public ::testing::Test {
 protected:
  TempDir dir_;
  const fs::path path_ = dir_ / "file_protection.db";
};

TEST_F(ScanHistoryOpen, CreatesTheTableWithTheExactStatementAndNothingElse) {
  { ScanHistory history(path_); }
  RawDatabase raw(path_);
  // SQLite stores the statement as given, less "IF NOT EXISTS".
  std::string expected = kTableSql;
  // 14 is the length of "IF NOT EXISTS " with its closing space.
  expected.replace(expected.find("IF NOT EXISTS "), 14, "");
  EXPECT_EQ(raw.Text("SELECT sql FROM sqlite_master WHERE name = 'scan_entries'"), expected);
  EXPECT_NE(expected.find("action\tINTEGER"), std::string::npos);
  // Only the table and what its UNIQUE and AUTOINCREMENT bring.
  EXPECT_EQ(raw.Text("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master ORDER BY name)"),
            "scan_entries,sqlite_autoindex_scan_entries_1,sqlite_sequence");
  // WAL mode would be recorded in the file and show up here on a second connection.
  EXPECT_EQ(raw.Text("PRAGMA journal_mode"), "delete");
}

TEST_F(ScanHistoryOpen, ReadsAFileWrittenEarlierWithoutChangingIt) {
  {
    RawDatabase raw(path_);
    ASSERT_EQ(raw.Exec(kTableSql), SQLITE_OK);
    ASSERT_EQ(raw.Exec("INSERT INTO scan_entries (file_name, where_from, scan_result, action, application, "
                       "details, timestamp) VALUES ('C:\\a.exe', 'web', 3, 1, 'C:\\b.exe', 'x', 100),"
                       "('/c', NULL, -1, 0, NULL, NULL, 200)"),
              SQLITE_OK);
  }
  // Read after the raw connection closes and compared after the store closes, so writes made on
  // closing would show too.
  const std::string before = test::ReadFile(path_);
  {
    ScanHistory history(path_);
    const ScanHistoryPage page = history.Query(test::AllRows(), 10, 0);
    ASSERT_EQ(page.code, 0);
    EXPECT_EQ(page.records_count, 2);
    ASSERT_EQ(page.records.size(), 2u);
    EXPECT_EQ(page.records[0], (ScanEntry{"C:\\a.exe", "web", 3, 1, "C:\\b.exe", "x", 100}));
    EXPECT_EQ(page.records[1], (ScanEntry{"/c", "", -1, 0, "", "", 200}));
  }
  EXPECT_EQ(test::ReadFile(path_), before);
}

TEST_F(ScanHistoryOpen, RowsStayAcrossReopening) {
  { ScanHistory(path_).Insert(test::Entry("/kept", 5)); }
  ScanHistory history(path_);
  EXPECT_EQ(test::FileNames(history.Query(test::AllRows(), 5, 0)), std::vector<std::string>{"/kept"});
}

TEST_F(ScanHistoryOpen, RefusesWhatIsNotARegularFile) {
  fs::create_directory(dir_ / "a_directory");
  // The link shows that the type is taken from the link's target, not from the link.
  fs::create_symlink(dir_ / "a_directory", dir_ / "link_to_directory");
  for (const char* name : {"a_directory", "link_to_directory"}) {
    EXPECT_EQ(ConstructionError(dir_ / name), "SQLite database is not a regular file") << name;
  }
}

TEST_F(ScanHistoryOpen, AFileThatCannotBeCreatedFailsTheOpen) {
  EXPECT_EQ(ConstructionError(dir_ / "missing" / "file_protection.db"), "Failed to open SQLite database");
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(ScanHistoryOpen, AStatusThatCannotBeReadThrowsTheFilesystemError) {
  fs::create_symlink(dir_ / "loop", dir_ / "loop");  // following it never ends
  EXPECT_THROW(ScanHistory history(dir_ / "loop"), fs::filesystem_error);
  fs::remove(dir_ / "loop");  // the directory's clean-up would trip over it
}

TEST_F(ScanHistoryOpen, AForeignFileFailsAtTheTableAndStaysInPlace) {
  // SQLite does not read the header while opening, so the wrong content shows up at the first
  // statement.
  const std::string foreign(4096, 'x');
  test::WriteFile(path_, foreign);
  LogCapture capture(ViaSetLogger());
  EXPECT_EQ(ConstructionError(path_), "Error creating table: file is not a database");
  EXPECT_EQ(capture.Lines(),
            (std::vector<test::LogLine>{{HvLogLevelError, "Error creating table: file is not a database"}}));
  EXPECT_EQ(test::ReadFile(path_), foreign);
}

// Stands in for the default file layer and answers SQLITE_CORRUPT to the next
// `count` opens of a main database file, as SQLite may for a damaged file.
class CorruptAtOpen {
 public:
  // vfs_ starts as a copy of the default layer, so base_ has to be declared before it; the copy
  // differs in its name and in xOpen.
  explicit CorruptAtOpen(int count) : base_(sqlite3_vfs_find(nullptr)), vfs_(*base_) {
    remaining_ = count;
    vfs_.zName = "corrupt-at-open";
    vfs_.pAppData = base_->pAppData;
    vfs_.xOpen = &CorruptAtOpen::Open;
    base_for_open_ = base_;
    // The 1 makes this layer the default, so an open that names no layer comes through it; the
    // statics must be set by then.
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~CorruptAtOpen() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(base_, 1);
  }
  CorruptAtOpen(const CorruptAtOpen&) = delete;
  CorruptAtOpen& operator=(const CorruptAtOpen&) = delete;

 private:
  static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    // fetch_sub answers the old value: with a count of 1 the first open sees 1 and fails, the next
    // sees 0 and goes through. Journal files lack the main-database flag and use up none of the
    // count.
    if ((flags & SQLITE_OPEN_MAIN_DB) != 0 && remaining_.fetch_sub(1) > 0) return SQLITE_CORRUPT;
    return base_for_open_->xOpen(base_for_open_, name, file, flags, out_flags);
  }

  // Static because xOpen is a plain function pointer without an object; two instances at once
  // would share these.
  static inline std::atomic<int> remaining_{0};
  static inline sqlite3_vfs* base_for_open_ = nullptr;
  sqlite3_vfs* const base_;
  sqlite3_vfs vfs_;
};

class ScanHistoryDamagedAtOpen : public ScanHistoryOpen {
 protected:
  void SetUp() override { test::WriteFile(path_, "damaged"); }
  LogCapture capture_{ViaSetLogger()};
};

TEST_F(ScanHistoryDamagedAtOpen, IsReplacedByAnEmptyFile) {
  {
    CorruptAtOpen corrupt(1);
    // Declared after corrupt, so the store closes its file before the layer it was opened through
    // goes away.
    ScanHistory history(path_);
    EXPECT_EQ(history.Insert(test::Entry("/after", 1)), 0);
  }
  EXPECT_EQ(capture_.Lines(),
            (std::vector<test::LogLine>{{HvLogLevelWarning, "Database file is corrupt, replacing with empty"}}));
  RawDatabase raw(path_);
  EXPECT_EQ(raw.Text("SELECT file_name FROM scan_entries"), "/after");
}

TEST_F(ScanHistoryDamagedAtOpen, OnlyTheOpenAfterTheReplacementCounts) {
  // Both the first open and the one after the replacement fail. Neither reaches the base layer, so
  // no new file appears once the damaged one is gone.
  CorruptAtOpen corrupt(2);
  EXPECT_EQ(ConstructionError(path_), "Failed to open SQLite database");
  EXPECT_TRUE(capture_.Contains(HvLogLevelWarning, "Database file is corrupt, replacing with empty"));
  EXPECT_FALSE(fs::exists(path_));
}

}  // namespace
}  // namespace halvern
