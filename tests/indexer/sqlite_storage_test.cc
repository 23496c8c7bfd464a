/*
 * Tests the SQLite storage on real database files in a temporary directory. Changes go in through
 * the storage or through RawDatabase, a second connection on the same file, and are checked
 * through either, so a mistake shared by the storage's writing and reading still shows. The
 * storage creates the table, so it is normally opened before the raw connection; one test reverses
 * this to supply a table of its own. Refused changes answer false, failed lookups nullopt, and a
 * list without matches is empty.
 */
#include "indexer/sqlite_storage.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "raw_database.h"
#include "record_printer.h"
#include "support/temp_dir.h"

namespace indexer {
namespace {

using halvern::test::TempDir;
using test::RawDatabase;

// The three empty optionals are the hash, the scan result and the quarantine info, in that order.
FileRecord Record(std::string path, std::string where_from = "web") {
  return FileRecord{std::move(path), std::move(where_from), std::nullopt, std::nullopt,
                    std::nullopt};
}

// Sets every field. Only the path varies, so two full records share the hash "ab12", which the
// list test relies on.
FileRecord FullRecord(std::string path) {
  return FileRecord{std::move(path), "https://example.test/f", "ab12", ScanResultInfo{3, 1700000000},
                    QuarantineInfo{"/home/u/f"}};
}

// gtest builds a new fixture for each test, so no rows carry over from one test to the next.
class SqliteStorageTest : public ::testing::Test {
 protected:
  std::string DbPath() const { return (dir_ / "index.db").string(); }

  TempDir dir_;
};

// The comparison is literal, spaces and line breaks included, so even a pure reformatting of the
// CREATE statement must be repeated here.
TEST_F(SqliteStorageTest, CreatesExactlyTheFilesTableAndNothingElse) {
  { SQLite storage(DbPath()); }
  RawDatabase raw(DbPath());
  // SQLite keeps the table's text from CREATE onwards, without IF NOT EXISTS.
  EXPECT_EQ(raw.Column("SELECT sql FROM sqlite_master WHERE name = 'files'"),
            std::vector<std::string>{
                "CREATE TABLE files (\n"
                "          id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                "          path TEXT NOT NULL UNIQUE,\n"
                "          where_from TEXT NOT NULL,\n"
                "          sha256 TEXT,\n"
                "          scan_result_status INTEGER,\n"
                "          scan_result_created_at INTEGER CHECK(scan_result_created_at >= 0),\n"
                "          quarantine_info_original_path TEXT)"});
  // Only what SQLite makes for the UNIQUE column and AUTOINCREMENT.
  EXPECT_EQ(raw.Column("SELECT name FROM sqlite_master ORDER BY name"),
            (std::vector<std::string>{"files", "sqlite_autoindex_files_1", "sqlite_sequence"}));
}

// Every column is compared with its storage type, so a value bound to a neighbouring column or
// stored as the wrong type shows. The status 3 appears as integer:33, and the ids 1 and 2 follow
// the order of the inserts.
TEST_F(SqliteStorageTest, WritesEachFieldToItsColumnPosition) {
  {
    SQLite storage(DbPath());
    ASSERT_TRUE(storage.Insert(FullRecord("/q/f")));
    ASSERT_TRUE(storage.Insert(Record("/plain", "usb")));
  }
  RawDatabase raw(DbPath());
  EXPECT_EQ(raw.Dump(), (std::vector<std::string>{
                            "1 text:2F712F66 text:68747470733A2F2F6578616D706C652E746573742F66 "
                            "text:61623132 integer:33 integer:31373030303030303030 "
                            "text:2F686F6D652F752F66",
                            "2 text:2F706C61696E text:757362 NULL NULL NULL NULL"}));
}

// Rows written by another writer are read by position, whatever their
// column names say; a scan result needs both of its columns.
TEST_F(SqliteStorageTest, ReadsRowsWrittenWithPlainSqlByColumnPosition) {
  struct Case {
    std::string values;  // the row's columns 1 to 6
    FileRecord expected;
  };
  // "/d" and "/e" each hold half a scan result and must read as having none. The time in "/g" is
  // 2^53 + 1, which a double cannot hold exactly, so a detour through floating point would change
  // it.
  const std::vector<Case> cases = {
      {"'/a', 'web', 'ff', 0, 5, NULL", {"/a", "web", "ff", ScanResultInfo{0, 5}, std::nullopt}},
      {"'/b', 'usb', NULL, NULL, NULL, NULL", Record("/b", "usb")},
      {"'/c', 'web', '', NULL, NULL, NULL", {"/c", "web", "", std::nullopt, std::nullopt}},
      {"'/d', 'web', NULL, 3, NULL, NULL", Record("/d")},
      {"'/e', 'web', NULL, NULL, 7, NULL", Record("/e")},
      {"'/q/f', 'web', 'ab', -1, 9, '/home/f'",
       {"/q/f", "web", "ab", ScanResultInfo{-1, 9}, QuarantineInfo{"/home/f"}}},
      {"'/g', '', NULL, 2147483647, 9007199254740993, ''",
       {"/g", "", std::nullopt, ScanResultInfo{2147483647, 9007199254740993}, QuarantineInfo{""}}},
  };
  // Opened first, because it creates the table that the raw connection inserts into. Both stay
  // open, so each lookup must see a row just committed by the other connection.
  SQLite storage(DbPath());
  RawDatabase raw(DbPath());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    // The leading NULL is the id, which SQLite then assigns itself; the six values fill the
    // remaining columns in table order.
    raw.Exec("INSERT INTO files VALUES (NULL, " + c.values + ")");
    EXPECT_EQ(storage.FindByPath(c.expected.path), c.expected);
  }
}

TEST_F(SqliteStorageTest, ReopenedDatabaseKeepsItsRows) {
  ASSERT_FALSE(boost::filesystem::exists(DbPath()));
  { ASSERT_TRUE(SQLite(DbPath()).Insert(FullRecord("/kept"))); }
  ASSERT_TRUE(boost::filesystem::exists(DbPath()));
  SQLite reopened(DbPath());
  EXPECT_EQ(reopened.FindByPath("/kept"), FullRecord("/kept"));
  // The refusal shows that the row and its UNIQUE path are still in force after reopening.
  EXPECT_FALSE(reopened.Insert(Record("/kept")));
}

TEST_F(SqliteStorageTest, OperationsChangeTheirRowAsAsked) {
  SQLite storage(DbPath());
  ASSERT_TRUE(storage.Insert(Record("/a")));
  ASSERT_TRUE(storage.Insert(Record("/b")));

  // The empty hash and the time 0 count as present values and must be written; 0 is also the
  // lowest time the table's CHECK accepts.
  const FileRecordUpdate all{"/a2", "mail", "", ScanResultInfo{3, 0}};
  ASSERT_TRUE(storage.Update("/a", all));
  EXPECT_EQ(storage.FindByPath("/a2"), (FileRecord{"/a2", "mail", "", ScanResultInfo{3, 0}, {}}));
  EXPECT_EQ(storage.FindByPath("/a"), std::nullopt);

  // Only the present fields change.
  ASSERT_TRUE(storage.Update("/a2", FileRecordUpdate{.sha256 = "cd"}));
  EXPECT_EQ(storage.FindByPath("/a2"), (FileRecord{"/a2", "mail", "cd", ScanResultInfo{3, 0}, {}}));

  ASSERT_TRUE(storage.Quarantine("/q/a2", "/a2"));
  EXPECT_EQ(storage.FindByPath("/q/a2"),
            (FileRecord{"/q/a2", "mail", "cd", ScanResultInfo{3, 0}, QuarantineInfo{"/a2"}}));
  // Quarantined again, the row remembers the path it has now.
  ASSERT_TRUE(storage.Quarantine("/q2/a2", "/q/a2"));
  EXPECT_EQ(storage.FindByPath("/q2/a2")->quarantine_info, QuarantineInfo{"/q/a2"});

  // Goes back one move only. The row went from "/a2" to "/q/a2" to "/q2/a2", and the second
  // quarantine replaced the remembered path, so it returns to "/q/a2" with its quarantine info
  // cleared.
  ASSERT_TRUE(storage.Unquarantine("/q2/a2"));
  EXPECT_EQ(storage.FindByPath("/q/a2"), (FileRecord{"/q/a2", "mail", "cd", ScanResultInfo{3, 0}, {}}));

  ASSERT_TRUE(storage.Delete("/b"));
  EXPECT_EQ(storage.FindByPath("/b"), std::nullopt);
}

TEST_F(SqliteStorageTest, ListsRowsByHashAndQuarantinedRowsInTableOrder) {
  SQLite storage(DbPath());
  // An empty list means that the query worked and matched nothing; nullopt is kept for a query
  // without an answer.
  EXPECT_EQ(storage.FindQuarantined(), std::vector<FileRecord>{});
  EXPECT_EQ(storage.FindBySha256("ab12"), std::vector<FileRecord>{});

  FileRecord same_hash{"/s", "web", "ab12", std::nullopt, std::nullopt};
  ASSERT_TRUE(storage.Insert(FullRecord("/q/1")));
  ASSERT_TRUE(storage.Insert(Record("/plain")));
  ASSERT_TRUE(storage.Insert(same_hash));
  ASSERT_TRUE(storage.Insert(FullRecord("/q/2")));

  // The search by hash takes quarantined and ordinary rows alike, in the order of their inserts,
  // and skips "/plain", which has no hash.
  EXPECT_EQ(storage.FindBySha256("ab12"),
            (std::vector<FileRecord>{FullRecord("/q/1"), same_hash, FullRecord("/q/2")}));
  EXPECT_EQ(storage.FindQuarantined(),
            (std::vector<FileRecord>{FullRecord("/q/1"), FullRecord("/q/2")}));
}

// A row that another writer left without an origin is no record, and a
// list holding it is no answer.
TEST_F(SqliteStorageTest, AListWithAnUnreadableRowIsNoAnswer) {
  {
    // This table must exist before the storage opens, which then leaves it in place. The storage's
    // own table declares where_from NOT NULL and would refuse the second row.
    RawDatabase raw(DbPath());
    raw.Exec(
        "CREATE TABLE files (id INTEGER PRIMARY KEY, path TEXT, where_from TEXT, sha256 TEXT, "
        "status, created, quarantine_info_original_path TEXT)");
    raw.Exec("INSERT INTO files VALUES (1, '/q/1', 'web', 'ab12', 3, 1, '/o1')");
    raw.Exec("INSERT INTO files VALUES (2, '/q/2', NULL, 'ab12', 3, 1, '/o2')");
  }
  SQLite storage(DbPath());
  EXPECT_EQ(storage.FindByPath("/q/1"),
            (FileRecord{"/q/1", "web", "ab12", ScanResultInfo{3, 1}, QuarantineInfo{"/o1"}}));
  EXPECT_EQ(storage.FindByPath("/q/2"), std::nullopt);
  // "/q/1" alone would be readable, but a list without "/q/2" would pass for complete, so the
  // whole answer is withheld.
  EXPECT_EQ(storage.FindQuarantined(), std::nullopt);
  EXPECT_EQ(storage.FindBySha256("ab12"), std::nullopt);
}

// Every refused change leaves every row as it was.
TEST_F(SqliteStorageTest, RefusedChangesLeaveTheTableUnchanged) {
  SQLite storage(DbPath());
  ASSERT_TRUE(storage.Insert(FullRecord("/q/a")));  // quarantined, its original path is free
  ASSERT_TRUE(storage.Insert(Record("/b")));
  // Quarantined from a path that another row has taken since.
  ASSERT_TRUE(storage.Insert(FileRecord{"/q/c", "web", {}, {}, QuarantineInfo{"/b"}}));
  // Needs the table that the storage has created, and lets the rows be compared without relying on
  // the storage's own lookups.
  RawDatabase raw(DbPath());

  FileRecord negative = Record("/new");
  negative.scan_result = ScanResultInfo{0, -1};
  // The lambdas hold references and run only in the loop below, so the storage and the negative
  // record must outlive this list. In "unquarantine onto a taken path" the row "/q/c" would return
  // to "/b", which has a row of its own.
  const std::vector<std::pair<std::string, std::function<bool()>>> cases = {
      {"insert of an indexed path", [&] { return storage.Insert(Record("/b", "other")); }},
      {"insert with a negative time", [&] { return storage.Insert(negative); }},
      {"update with no field", [&] { return storage.Update("/b", FileRecordUpdate{}); }},
      {"update to a negative time",
       [&] { return storage.Update("/b", FileRecordUpdate{.scan_result = ScanResultInfo{1, -5}}); }},
      {"update to a taken path", [&] { return storage.Update("/b", FileRecordUpdate{.path = "/q/a"}); }},
      {"update of no row", [&] { return storage.Update("/none", FileRecordUpdate{.where_from = "x"}); }},
      {"delete of no row", [&] { return storage.Delete("/none"); }},
      {"quarantine to a taken path", [&] { return storage.Quarantine("/q/a", "/b"); }},
      {"quarantine of no row", [&] { return storage.Quarantine("/q/none", "/none"); }},
      {"unquarantine of a row with no original path", [&] { return storage.Unquarantine("/b"); }},
      {"unquarantine onto a taken path", [&] { return storage.Unquarantine("/q/c"); }},
      {"unquarantine of no row", [&] { return storage.Unquarantine("/q/none"); }},
  };
  const std::vector<std::string> before = raw.Dump();
  for (const auto& [name, operation] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(operation());
    // Compared after each case rather than once at the end, so the trace names the operation that
    // changed something and every case starts from the same rows.
    EXPECT_EQ(raw.Dump(), before);
  }
}

// Binding a null pointer as text would store NULL in SQLite, which the NOT NULL columns refuse and
// which would make an empty hash look absent.
TEST_F(SqliteStorageTest, EmptyTextsAreStoredAsTextNotNull) {
  SQLite storage(DbPath());
  FileRecord empty{"", "", "", std::nullopt, QuarantineInfo{""}};
  ASSERT_TRUE(storage.Insert(empty));
  EXPECT_EQ(storage.FindByPath(""), empty);
  EXPECT_EQ(storage.FindBySha256(""), std::vector<FileRecord>{empty});
  // An empty hash is still a field to set, so this is not refused as an update with no field.
  ASSERT_TRUE(storage.Update("", FileRecordUpdate{.sha256 = ""}));
  EXPECT_EQ(RawDatabase(DbPath()).Dump(),
            std::vector<std::string>{"1 text: text: text: NULL NULL text:"});
}

// Items are joined as they stand. The last case passes one item with a comma inside, so a single
// item may set two columns.
TEST(JoinSetClauses, JoinsItemsWithCommaAndSpace) {
  EXPECT_EQ(JoinSetClauses({}), "");
  EXPECT_EQ(JoinSetClauses({"path = :path"}), "path = :path");
  EXPECT_EQ(JoinSetClauses({"a = :a", "b = :b", "c = :c, d = :d"}), "a = :a, b = :b, c = :c, d = :d");
}

TEST_F(SqliteStorageTest, AFileThatIsNotADatabaseIsNotTouched) {
  const std::string junk(4096, 'j');
  halvern::test::WriteFile(DbPath(), junk);
  try {
    // SQLite does not read the file's header on opening, so the junk is noticed only by the first
    // statement, and the expected message speaks of creating the table.
    SQLite storage(DbPath());
    // FAIL returns from the test instead of throwing, so the handler below does not swallow it.
    FAIL() << "opened a file that is not a database";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to create the database table: file is not a database");
  }
  // The failed attempt must leave the file byte for byte as it was.
  EXPECT_EQ(halvern::test::ReadFile(DbPath()), junk);
}

TEST_F(SqliteStorageTest, AnUnopenablePathGivesTheOpenFailure) {
  try {
    // SQLite creates a missing file but not a missing directory, so this already fails on opening
    // and gives the other message.
    SQLite storage((dir_ / "missing" / "index.db").string());
    FAIL() << "opened a database in a missing directory";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to open the database: unable to open database file");
  }
  EXPECT_FALSE(boost::filesystem::exists(dir_ / "missing"));
}

}  // namespace
}  // namespace indexer
