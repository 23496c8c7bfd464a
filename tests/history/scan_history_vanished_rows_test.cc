// The page is read by a statement of its own after the count: rows counted
// and gone before the page is read (another connection deleted them in
// between) answer 103, not a page of no rows with counts that say otherwise.
#include <sqlite3.h>

#include <string>

#include <gtest/gtest.h>

#include "history/history_fixture.h"
#include "history/raw_database.h"

namespace halvern {
namespace {

std::string database;

// As the page's statement begins, before it has read anything, another
// connection deletes every row.
int DeleteEveryRowBeforeThePage(unsigned type, void* /*context*/, void* statement, void* /*sql*/) {
  const char* sql = type == SQLITE_TRACE_STMT ? sqlite3_sql(static_cast<sqlite3_stmt*>(statement))
                                              : nullptr;
  if (sql != nullptr && std::string(sql).rfind("SELECT * FROM scan_entries", 0) == 0) {
    test::RawDatabase other(database);
    EXPECT_EQ(other.Exec("DELETE FROM scan_entries"), SQLITE_OK);
  }
  return 0;
}

// Runs as each connection of the process opens, the store's among them.
int TraceStatements(sqlite3* db, const char** /*error*/, const sqlite3_api_routines* /*api*/) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &DeleteEveryRowBeforeThePage, nullptr);
  return SQLITE_OK;
}

TEST(ScanHistoryPageRead, RowsCountedButGoneBeforeThePageIsReadAnswer103) {
  test::TempDir dir;
  database = (dir / "file_protection.db").string();
  const auto extension = reinterpret_cast<void (*)()>(&TraceStatements);
  ASSERT_EQ(sqlite3_auto_extension(extension), SQLITE_OK);
  {
    ScanHistory history(dir / "file_protection.db");
    ASSERT_EQ(history.Insert(test::Entry("/a", 1)), 0);
    ASSERT_EQ(history.Insert(test::Entry("/b", 2)), 0);
    EXPECT_EQ(history.Count(test::AllRows()).count, 2);
    EXPECT_EQ(history.Query(test::AllRows(), 10, 0), (ScanHistoryPage{103, {}, 0, 0}));
    EXPECT_EQ(history.Count(test::AllRows()).count, 0);  // the rows did go
  }
  sqlite3_cancel_auto_extension(extension);
}

}  // namespace
}  // namespace halvern
