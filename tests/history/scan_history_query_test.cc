/*
 * Checks which rows Query, Count and Delete select, how Query cuts them into pages and which codes
 * come back on bad arguments or failing statements. The paging tests tell rows apart by file name,
 * the filter tests by the label in details. FilterRows() and FilterCases() serve both the query
 * test and the delete test, so one table fixes that the two select alike.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/history_fixture.h"
#include "history/raw_database.h"

namespace halvern {
namespace {

using test::AllRows;
using test::Entry;
using test::FileNames;
using test::RawDatabase;

constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();
constexpr int64_t kMaxTime = std::numeric_limits<int64_t>::max();

// `count` rows "/0", "/1", ... with falling timestamps, so that insertion
// order and time order differ.
void InsertNumbered(ScanHistory& history, int count) {
  // Times go down from 1000, so count may not pass 1001, or Insert would refuse a negative time. A
  // failed assertion leaves only this helper, not the calling test.
  for (int i = 0; i < count; ++i) ASSERT_EQ(history.Insert(Entry("/" + std::to_string(i), 1000 - i)), 0);
}

class ScanHistoryQuery : public test::HistoryTest {};

std::vector<std::string> Numbered(int first, int count) {
  std::vector<std::string> names;
  for (int i = first; i < first + count; ++i) names.push_back("/" + std::to_string(i));
  return names;
}

TEST(ScanHistoryPaging, PagesHoldTheRowsInInsertionOrder) {
  struct Case {
    int rows;
    int32_t page_size;
    int32_t page;
    int32_t pages_count;
    int first_row;
    int rows_on_page;
  };
  // Rows, page size, page, then the expected page count, first row and rows on the page. 11 rows
  // in pages of 5 make 3 pages, and page 2 holds row 10 alone. With the largest page size,
  // rounding up as rows + size - 1 in 32 bits would overflow.
  const std::vector<Case> cases = {
      {10, 5, 0, 2, 0, 5},         {10, 5, 1, 2, 5, 5},  {11, 5, 2, 3, 10, 1},
      {2, kMaxInt, 0, 1, 0, 2},    {3, 1, 2, 3, 2, 1},   {11, 10, 1, 2, 10, 1},
      {1, 1, 0, 1, 0, 1},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    ScanHistory history(dir / "file_protection.db");
    InsertNumbered(history, c.rows);
    const ScanHistoryPage page = history.Query(AllRows(), c.page_size, c.page);
    SCOPED_TRACE(::testing::Message() << c.rows << " rows, size " << c.page_size << ", page " << c.page);
    EXPECT_EQ(page.code, 0);
    EXPECT_EQ(page.records_count, c.rows);
    EXPECT_EQ(page.pages_count, c.pages_count);
    EXPECT_EQ(FileNames(page), Numbered(c.first_row, c.rows_on_page));
  }
}

TEST_F(ScanHistoryQuery, RefusesPageSizesAndPagesOutOfBounds) {
  InsertNumbered(history_, 10);
  // Ten rows in pages of 5 fill pages 0 and 1, so page 2 is the first refused; in pages of 1 it is
  // page 10.
  const std::vector<std::pair<int32_t, int32_t>> cases = {
      {0, 0}, {-1, 0}, {std::numeric_limits<int32_t>::min(), 0}, {5, -1}, {5, 2}, {5, kMaxInt},
      {kMaxInt, 1}, {1, 10},
  };
  for (const auto& [page_size, page] : cases) {
    EXPECT_EQ(history_.Query(AllRows(), page_size, page), (ScanHistoryPage{7, {}, 0, 0}))
        << "size " << page_size << ", page " << page;
  }
}

TEST_F(ScanHistoryQuery, AnEmptyHistoryGivesAnEmptyPageForAnyPage) {
  for (const auto& [page_size, page] : std::vector<std::pair<int32_t, int32_t>>{
           {1, 0}, {5, 3}, {kMaxInt, kMaxInt}}) {
    // With no rows there is no last page to exceed, so even the largest page number gets an empty
    // page.
    EXPECT_EQ(history_.Query(AllRows(), page_size, page), ScanHistoryPage{}) << page_size << " " << page;
  }
  // The bounds are still tested first.
  EXPECT_EQ(history_.Query(AllRows(), 0, 0).code, 7);
  EXPECT_EQ(history_.Query(AllRows(), 1, -1).code, 7);
}

// Rows told apart by `details`.
std::vector<std::string> Labels(const ScanHistoryPage& page) {
  std::vector<std::string> labels;
  for (const ScanEntry& entry : page.records) labels.push_back(entry.details);
  return labels;
}

std::vector<ScanEntry> FilterRows() {
  auto row = [](std::string label, std::string file, std::string where_from, int32_t result, int64_t time) {
    return ScanEntry{std::move(file), std::move(where_from), result, 0, "", std::move(label), time};
  };
  // The times sit on the edges the cases use: 199 is the last inside [100, 200) and 200 the first
  // outside. "/b" and "/B" differ in case alone, and r1's empty where_from is stored as NULL.
  return {row("r0", "/a", "web", 0, 100), row("r1", "/a", "", -1, 199), row("r2", "/b", "web", 3, 200),
          row("r3", "/B", "Web", -1, 150), row("r4", "/c", "mail", 5, 0)};
}

struct FilterCase {
  const char* what;
  ScanFilter filter;
  std::vector<std::string> matched;
};

std::vector<FilterCase> FilterCases() {
  const std::vector<std::string> all = {"r0", "r1", "r2", "r3", "r4"};
  // An empty text and the result -2 leave their field out of the test, while -1 is a real result
  // that matches r1 and r3. The last case matches r2 in all three fields, but its time 200 falls
  // outside [0, 200).
  return {
      {"everything", AllRows(), all},
      {"from inclusive, to exclusive", {100, 200, "", "", -2}, {"r0", "r1", "r3"}},
      {"a one-second range", {200, 201, "", "", -2}, {"r2"}},
      {"from equal to to", {150, 150, "", "", -2}, {}},
      {"from after to", {200, 100, "", "", -2}, {}},
      {"to 0, the lowest bound there is", {0, 0, "", "", -2}, {}},
      {"the first second", {0, 1, "", "", -2}, {"r4"}},
      {"file name, case-sensitive", {0, kMaxTime, "/B", "", -2}, {"r3"}},
      {"file name of two rows", {0, kMaxTime, "/a", "", -2}, {"r0", "r1"}},
      {"file name matching none", {0, kMaxTime, "/A", "", -2}, {}},
      {"where_from skips NULL and other case", {0, kMaxTime, "", "web", -2}, {"r0", "r2"}},
      {"scan_result -1 only", {0, kMaxTime, "", "", -1}, {"r1", "r3"}},
      {"scan_result 0", {0, kMaxTime, "", "", 0}, {"r0"}},
      {"scan_result 5", {0, kMaxTime, "", "", 5}, {"r4"}},
      {"all three fields", {0, kMaxTime, "/a", "web", 0}, {"r0"}},
      {"fields and range", {0, 200, "/b", "web", 3}, {}},
  };
}

TEST_F(ScanHistoryQuery, SelectsByTimeRangeAndTheFieldsThatAreNotAny) {
  InsertAll(FilterRows());
  for (const FilterCase& c : FilterCases()) {
    const ScanHistoryPage page = history_.Query(c.filter, 100, 0);
    EXPECT_EQ(page.code, 0) << c.what;
    EXPECT_EQ(Labels(page), c.matched) << c.what;
    EXPECT_EQ(page.records_count, static_cast<int32_t>(c.matched.size())) << c.what;
    EXPECT_EQ(page.pages_count, c.matched.empty() ? 0 : 1) << c.what;
    EXPECT_EQ(history_.Count(c.filter).count, static_cast<int32_t>(c.matched.size())) << c.what;
  }
}

TEST(ScanHistoryDelete, RemovesExactlyTheMatchingRows) {
  for (const FilterCase& c : FilterCases()) {
    // A new store for each case, as Delete changes the rows the next case would start from.
    test::TempDir dir;
    ScanHistory history(dir / "file_protection.db");
    for (const ScanEntry& entry : FilterRows()) ASSERT_EQ(history.Insert(entry), 0);
    // A filter that matches nothing still answers 0.
    EXPECT_EQ(history.Delete(c.filter), 0) << c.what;
    std::vector<std::string> kept;
    for (const ScanEntry& entry : FilterRows()) {
      if (std::find(c.matched.begin(), c.matched.end(), entry.details) == c.matched.end()) {
        kept.push_back(entry.details);
      }
    }
    EXPECT_EQ(Labels(history.Query(AllRows(), 100, 0)), kept) << c.what;
  }
}

TEST_F(ScanHistoryQuery, RefusesFiltersOutOfRangeWithoutTouchingRows) {
  InsertAll(FilterRows());
  // One step beyond each end: results go from -2 for any to 5, and neither time may be negative. A
  // range with from after to is no error; it matches nothing.
  const std::vector<ScanFilter> filters = {
      {0, kMaxTime, "", "", 6}, {0, kMaxTime, "", "", -3}, {-1, kMaxTime, "", "", -2}, {0, -1, "", "", -2}};
  for (const ScanFilter& filter : filters) {
    EXPECT_EQ(history_.Delete(filter), 7);
    EXPECT_EQ(history_.Query(filter, 10, 0), (ScanHistoryPage{7, {}, 0, 0}));
  }
  EXPECT_EQ(RowCount(), 5);
}

TEST_F(ScanHistoryQuery, AnswersCodesWhenStatementsFailAndStaysUsable) {
  InsertNumbered(history_, 3);
  {
    RawDatabase raw(DatabasePath());
    ASSERT_EQ(raw.Exec("BEGIN EXCLUSIVE"), SQLITE_OK);  // every statement of the store is now busy
    // 103 is the answer when a statement compiles but fails while it runs, 101 below when it no
    // longer compiles.
    EXPECT_EQ(history_.Insert(Entry("/x", 1)), 103);
    EXPECT_EQ(history_.Delete(AllRows()), 103);
    EXPECT_EQ(history_.Query(AllRows(), 10, 0), (ScanHistoryPage{103, {}, 0, 0}));
    EXPECT_EQ(history_.Count(AllRows()).code, 103);
    ASSERT_EQ(raw.Exec("COMMIT"), SQLITE_OK);
  }
  // Ending the lock is enough: the same store reads its three rows without being reopened.
  EXPECT_EQ(FileNames(history_.Query(AllRows(), 10, 0)), Numbered(0, 3));

  {
    RawDatabase raw(DatabasePath());
    ASSERT_EQ(raw.Exec("DROP TABLE scan_entries"), SQLITE_OK);
  }
  // The store's connection learns of the change at its next step; from then
  // on nothing compiles.
  EXPECT_EQ(history_.Insert(Entry("/x", 1)), 103);
  EXPECT_EQ(history_.Insert(Entry("/x", 1)), 101);
  EXPECT_EQ(history_.Delete(AllRows()), 101);
  EXPECT_EQ(history_.Query(AllRows(), 10, 0), (ScanHistoryPage{101, {}, 0, 0}));
  EXPECT_EQ(history_.Count(AllRows()).code, 101);
}

}  // namespace
}  // namespace halvern
