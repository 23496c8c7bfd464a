/*
 * Checks how filter text becomes a ScanFilter and how that filter reaches the store. The parsing
 * tests build their JSON with Filter(), a good object with one member changed, and expect either
 * the parsed fields or an empty optional. The FilterText tests run QueryWithFilterText and
 * DeleteWithFilterText on a store of three rows, where an unreadable text and a filter the store
 * refuses both answer 7.
 */
#include "history/history_filter.h"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/history_fixture.h"

namespace halvern {
namespace {

using test::Entry;

constexpr int64_t kMinTime = std::numeric_limits<int64_t>::min();

// A filter object whose members are given as raw JSON values: the good
// defaults, with one member replaced (or dropped when `value` is empty).
std::string Filter(const std::string& key = "", const std::string& value = "") {
  // The map sorts its keys, so the text starts with file_name, not from_s; the parser must not
  // depend on member order.
  std::map<std::string, std::string> members = {{"from_s", "1"},
                                                {"to_s", "2"},
                                                {"file_name", R"("a")"},
                                                {"where_from", R"("b")"},
                                                {"scan_result", "3"}};
  // An empty value drops the member, so an empty JSON string has to be passed with its quotes:
  // Filter("to_s", "") has no to_s, while Filter("file_name", R"("")") has an empty name. A key
  // outside the five is added.
  if (!key.empty()) {
    if (value.empty()) members.erase(key);
    else members[key] = value;
  }
  std::string text = "{";
  for (const auto& [name, raw] : members) text += (text.size() > 1 ? "," : "") + ("\"" + name + "\":" + raw);
  return text + "}";
}

std::optional<ScanFilter> Parse(const std::string& text) { return ParseScanFilter(text.data(), text.size()); }

TEST(ParseScanFilter, ReadsTheFiveMembers) {
  struct Case {
    std::string text;
    ScanFilter expected;
  };
  // Fractions are cut toward zero before the range counts: 1.9 gives 1, and -2147483648.9 still
  // fits as the lowest int32. Integers wrap instead: 18446744073709551615 is 2^64 - 1 and becomes
  // -1, and 4294967297 is 2^32 + 1 and becomes 1.
  const std::vector<Case> cases = {
      {Filter(), {1, 2, "a", "b", 3}},
      {" \t\r\n" + Filter() + "\n ", {1, 2, "a", "b", 3}},
      {Filter("from_s", "1.9"), {1, 2, "a", "b", 3}},
      {Filter("from_s", "-1.9"), {-1, 2, "a", "b", 3}},
      {Filter("scan_result", "2.7"), {1, 2, "a", "b", 2}},
      {Filter("to_s", "1e3"), {1, 1000, "a", "b", 3}},
      {Filter("to_s", "-9223372036854775808.0"), {1, kMinTime, "a", "b", 3}},
      {Filter("scan_result", "-2147483648.9"), {1, 2, "a", "b", std::numeric_limits<int32_t>::min()}},
      // Integers beyond the field wrap, as the JSON library converts them;
      // the store then judges the value.
      {Filter("from_s", "18446744073709551615"), {-1, 2, "a", "b", 3}},
      {Filter("scan_result", "4294967297"), {1, 2, "a", "b", 1}},
      {Filter("file_name", R"("")"), {1, 2, "", "b", 3}},
      {Filter("where_from", R"("C:\\Users\\\u00e9\u00e8")"), {1, 2, "a", "C:\\Users\\\xc3\xa9\xc3\xa8", 3}},
      {Filter("extra", R"({"ignored":[1,null]})"), {1, 2, "a", "b", 3}},
  };
  for (const Case& c : cases) {
    const std::optional<ScanFilter> filter = Parse(c.text);
    ASSERT_TRUE(filter.has_value()) << c.text;
    EXPECT_EQ(*filter, c.expected) << c.text;
  }
}

TEST(ParseScanFilter, RefusesAnythingButAFilterObject) {
  // Out-of-range numbers written as floating point are refused, unlike the wrapping integers:
  // 9223372036854775808.0 is 2^63, one above the int64 maximum. The text ending in a NUL and an x
  // needs its explicit length, since a plain literal would stop at the NUL.
  std::vector<std::string> texts = {
      "", "   ", "{}", "[]", "[" + Filter() + "]", "null", "42", R"("text")",
      Filter() + " x", Filter() + "{}", "/* note */" + Filter(), Filter() + " // note",
      Filter().substr(0, Filter().size() - 1), Filter() + '\0', Filter() + std::string("\0x", 2),
      Filter("from_s", R"("1")"), Filter("to_s", "true"), Filter("scan_result", "false"),
      Filter("scan_result", "null"), Filter("file_name", "null"), Filter("file_name", "5"),
      Filter("where_from", "[]"), Filter("from_s", "{}"), Filter("where_from", "true"),
      Filter("from_s", "1e19"), Filter("from_s", "-1e19"), Filter("to_s", "9223372036854775808.0"),
      Filter("scan_result", "2147483648.0"), Filter("scan_result", "-2147483649.0"),
      Filter("scan_result", "1e300"), Filter("file_name", "\"\xff\""), Filter("where_from", "\"a\xc3\""),
      Filter("from_s", "1e400"), R"({"From_s":1,"to_s":2,"file_name":"a","where_from":"b","scan_result":3})",
      Filter("file_name", R"("a\u0000b")"), Filter("where_from", R"("\u0000")"),
      "\xEF\xBB\xBF" + Filter(),  // a byte-order mark is no whitespace
  };
  for (const char* key : {"from_s", "to_s", "file_name", "where_from", "scan_result"}) {
    texts.push_back(Filter(key, ""));
  }
  for (const std::string& text : texts) EXPECT_FALSE(Parse(text).has_value()) << text;
}

TEST(ParseScanFilter, SurvivesAnyDepth) {
  // A parser that recursed once per bracket would exhaust the stack here, even inside a member
  // that is otherwise ignored.
  constexpr std::size_t kMillion = 1000000;
  const std::string deep = std::string(kMillion, '[') + std::string(kMillion, ']');
  EXPECT_EQ(Parse(Filter("extra", deep)), (ScanFilter{1, 2, "a", "b", 3}));
  EXPECT_FALSE(Parse(Filter("file_name", deep)).has_value());
  EXPECT_FALSE(Parse(std::string(kMillion, '{')).has_value());
  EXPECT_FALSE(Parse(std::string(kMillion, '[')).has_value());
}

TEST(ParseScanFilter, ReadsExactlyTheGivenBytes) {
  // The 8 below is the length of "trailing", so the first call ends at the closing brace with more
  // bytes behind it; reading past the given size would make it fail.
  const std::string text = Filter() + "trailing";
  EXPECT_TRUE(ParseScanFilter(text.data(), text.size() - 8).has_value());
  EXPECT_FALSE(ParseScanFilter(text.data(), text.size()).has_value());
  EXPECT_FALSE(ParseScanFilter(nullptr, 0).has_value());
}

class FilterText : public test::HistoryTest {
 protected:
  void SetUp() override {
    InsertAll({Entry("/a", 10, 0, "web"), Entry("/b", 20, 3, "mail"), Entry("/a", 30, 3, "")});
  }
};

TEST_F(FilterText, AnUnreadableFilterReachesNoRows) {
  // Bound up to its NUL, the name would select the rows of "/a".
  const std::string nul_in_name =
      R"({"from_s":0,"to_s":100,"file_name":"/a\u0000/b","where_from":"","scan_result":-2})";
  for (const std::string& text : {std::string(), std::string("{}"), Filter("to_s", ""), nul_in_name}) {
    EXPECT_EQ(DeleteWithFilterText(history_, text.data(), text.size()), 7) << text;
    EXPECT_EQ(QueryWithFilterText(history_, text.data(), text.size(), 10, 0), (ScanHistoryPage{7, {}, 0, 0}))
        << text;
  }
  EXPECT_EQ(RowCount(), 3);
}

TEST_F(FilterText, AReadFilterIsHandedToTheStore) {
  // Times 20 and 30 lie in [15, 31) and -2 takes any result, so pages of one row give two pages,
  // and page 1 holds the row of time 30.
  const std::string by_range = R"({"from_s":15,"to_s":31,"file_name":"","where_from":"","scan_result":-2})";
  const ScanHistoryPage page = QueryWithFilterText(history_, by_range.data(), by_range.size(), 1, 1);
  EXPECT_EQ(page.code, 0);
  EXPECT_EQ(page.records_count, 2);
  EXPECT_EQ(page.pages_count, 2);
  EXPECT_EQ(page.records, std::vector<ScanEntry>{Entry("/a", 30, 3, "")});

  // 6 reads well as a number, so the 7 comes from the store's own range check.
  const std::string out_of_range = Filter("scan_result", "6");
  EXPECT_EQ(QueryWithFilterText(history_, out_of_range.data(), out_of_range.size(), 1, 0).code, 7);
  EXPECT_EQ(DeleteWithFilterText(history_, out_of_range.data(), out_of_range.size()), 7);

  // Name and result must both match: the "/a" of time 30 goes, while the "/a" of time 10 stays
  // because its result is 0.
  const std::string by_name = R"({"from_s":0,"to_s":100,"file_name":"/a","where_from":"","scan_result":3})";
  EXPECT_EQ(DeleteWithFilterText(history_, by_name.data(), by_name.size()), 0);
  EXPECT_EQ(test::FileNames(history_.Query(test::AllRows(), 10, 0)), (std::vector<std::string>{"/a", "/b"}));
}

}  // namespace
}  // namespace halvern
