/*
 * Checks what Insert refuses, what it stores and what comes back from a query. Entries go in
 * through the store and are read back with AllRows(); one test also looks at the table through a
 * RawDatabase, because the store turns NULL into an empty text on reading and so hides the
 * difference.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/history_fixture.h"
#include "history/raw_database.h"

namespace halvern {
namespace {

using test::Entry;
using test::RawDatabase;

class ScanHistoryInsert : public test::HistoryTest {};

TEST_F(ScanHistoryInsert, RefusesAnUnacceptableEntryAndWritesNothing) {
  struct Case {
    const char* what;
    ScanEntry entry;
  };
  ScanEntry no_name = Entry("", 1);
  // Each case breaks one rule in an otherwise good entry: a result may run from -1 to 5, an action
  // from 0 to 2, and a time may not be negative.
  const std::vector<Case> cases = {
      {"empty file name", no_name},
      {"scan_result 6", Entry("/a", 1, 6)},
      {"scan_result -2", Entry("/a", 1, -2)},
      {"action 3", Entry("/a", 1, 0, "web", 3)},
      {"action -1", Entry("/a", 1, 0, "web", -1)},
      {"negative timestamp", Entry("/a", -1)},
  };
  for (const Case& c : cases) EXPECT_EQ(history_.Insert(c.entry), 7) << c.what;
  EXPECT_EQ(RowCount(), 0);
}

TEST_F(ScanHistoryInsert, AcceptsTheEdgesOfEveryRange) {
  // INT64_MAX - 1: the latest time that a filter (to_s exclusive) can select.
  InsertAll({Entry("/a", 0, -1, "web", 0), Entry("/b", INT64_MAX - 1, 5, "web", 2)});
  const ScanHistoryPage page = history_.Query(test::AllRows(), 10, 0);
  ASSERT_EQ(page.records.size(), 2u);
  EXPECT_EQ(page.records[0], Entry("/a", 0, -1, "web", 0));
  EXPECT_EQ(page.records[1], Entry("/b", INT64_MAX - 1, 5, "web", 2));
}

TEST_F(ScanHistoryInsert, StoresEmptyTextsAsNullAndReadsThemBackEmpty) {
  ScanEntry entry{"/bare", "", 2, 1, "", "", 42};
  ASSERT_EQ(history_.Insert(entry), 0);
  RawDatabase raw(DatabasePath());
  EXPECT_EQ(raw.Text("SELECT count(*) FROM scan_entries WHERE where_from IS NULL AND application IS NULL "
                     "AND details IS NULL AND file_name = '/bare' AND scan_result = 2 AND action = 1 "
                     "AND timestamp = 42"),
            "1");
  const ScanHistoryPage page = history_.Query(test::AllRows(), 1, 0);
  ASSERT_EQ(page.records.size(), 1u);
  EXPECT_EQ(page.records[0], entry);
}

TEST_F(ScanHistoryInsert, KeepsTextsByteForByteUpToAnEmbeddedNul) {
  const std::string odd = "C:\\Users\\\xc3\xa9l\xc3\xa8ve\\it's \"quoted\"";
  // The length 12 covers "kept", the NUL and "dropped" (4 + 1 + 7); without it the string would
  // end at the NUL before the store saw it.
  ScanEntry entry{odd, odd, 3, 2, odd, std::string("kept\0dropped", 12), 7};
  ASSERT_EQ(history_.Insert(entry), 0);
  const ScanHistoryPage page = history_.Query(test::AllRows(), 1, 0);
  ASSERT_EQ(page.records.size(), 1u);
  entry.details = "kept";  // texts are bound NUL-terminated
  EXPECT_EQ(page.records[0], entry);
}

}  // namespace
}  // namespace halvern
