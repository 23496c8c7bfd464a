/*
 * Pins the exact JSON text of history entries and pages. Hand-built values go through
 * ScanEntryToJson or HistoryPageToJson and then DumpCompact; the last two tests take their pages
 * from a real store instead. Building the JSON accepts bytes that are not UTF-8, and the dump is
 * the step that refuses them with an empty optional.
 */
#include "history/history_json.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "history/history_filter.h"
#include "history/history_fixture.h"
#include "history/raw_database.h"
#include "common/json_text.h"

namespace halvern {
namespace {

// value() throws on an empty optional, so a page that cannot be dumped fails the test rather than
// comparing as some text.
std::string Dump(const ScanHistoryPage& page) { return DumpCompact(HistoryPageToJson(page)).value(); }

TEST(HistoryJson, EntryMembersAreSortedCompactAndRawUtf8) {
  const ScanEntry entry{"C:\\Users\\\xc3\xa9l\xc3\xa8ve\\a \"b\".exe", "web", 3, 2, "", "", 1700000000123};
  EXPECT_EQ(DumpCompact(ScanEntryToJson(entry)).value(),
            "{\"action\":2,\"application\":\"\",\"details\":\"\",\"file_name\":\"C:\\\\Users\\\\\xc3\xa9l\xc3\xa8ve"
            "\\\\a \\\"b\\\".exe\",\"scan_result\":3,\"timestamp_s\":1700000000123,\"where_from\":\"web\"}");
}

TEST(HistoryJson, PageHoldsItsEntriesInOrderAndItsCounts) {
  // The last two numbers are records_count 12 and pages_count 6; two entries beside a count of 12
  // show that the counts are copied, not worked out from the entries.
  ScanHistoryPage page{0, {{"/1", "", -1, 0, "", "", 5}, {"/2", "w", 4, 1, "app", "d", 6}}, 12, 6};
  EXPECT_EQ(Dump(page),
            R"({"data":[{"action":0,"application":"","details":"","file_name":"/1","scan_result":-1,)"
            R"("timestamp_s":5,"where_from":""},{"action":1,"application":"app","details":"d",)"
            R"("file_name":"/2","scan_result":4,"timestamp_s":6,"where_from":"w"}],)"
            R"("pages_count":6,"records_count":12,"result":0})");
}

TEST(HistoryJson, FailedPageCarriesOnlyTheCode) {
  for (const auto& [code, text] : std::vector<std::pair<int32_t, std::string>>{
           {104, R"({"data":[],"pages_count":0,"records_count":0,"result":104})"},
           {7, R"({"data":[],"pages_count":0,"records_count":0,"result":7})"},
           {-3, R"({"data":[],"pages_count":0,"records_count":0,"result":-3})"}}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Dump(ScanHistoryPage{code, {}, 0, 0}), text);
  }
}

TEST(HistoryJson, StoredRowsComeOutWithEmptyTextsForNull) {
  test::TempDir dir;
  ScanHistory history(dir / "file_protection.db");
  ASSERT_EQ(history.Insert(ScanEntry{"/x", "", 1, 0, "", "", 9}), 0);
  const std::string filter = R"({"from_s":0,"to_s":10,"file_name":"","where_from":"","scan_result":-2})";
  EXPECT_EQ(Dump(QueryWithFilterText(history, filter.data(), filter.size(), 5, 0)),
            R"({"data":[{"action":0,"application":"","details":"","file_name":"/x","scan_result":1,)"
            R"("timestamp_s":9,"where_from":""}],"pages_count":1,"records_count":1,"result":0})");
}

TEST(HistoryJson, ARowChangedFromOutsideToInvalidUtf8CannotBeDumped) {
  test::TempDir dir;
  const auto path = dir / "file_protection.db";
  ScanHistory history(path);
  ASSERT_EQ(history.Insert(test::Entry("/x", 1)), 0);
  {
    // The byte 0xff never occurs in UTF-8, and the cast stores it as text without a check. The
    // inner block closes this connection before the store reads the row.
    test::RawDatabase raw(path);
    ASSERT_EQ(raw.Exec("UPDATE scan_entries SET details = CAST(x'ff' AS TEXT)"), SQLITE_OK);
  }
  const ScanHistoryPage page = history.Query(test::AllRows(), 5, 0);
  ASSERT_EQ(page.code, 0);
  EXPECT_EQ(page.records.at(0).details, "\xff");
  EXPECT_FALSE(DumpCompact(HistoryPageToJson(page)).has_value());
}

}  // namespace
}  // namespace halvern
