// The scan results as the host reads them: compact, keys in order, texts
// escaped as JSON requires and non-ASCII written as raw UTF-8.
#include "interface/scan_result_text.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace halvern {
namespace {

// ScanResult is filled by position: action, path, status, error, details, hash, size, duration.
// The text sorts its keys instead, so the numbers appear in another order than in the initialiser.
TEST(ScanResultText, ListsAreCompactArraysWithSortedKeys) {
  struct Case {
    std::string name;
    ScanResults results;
    std::string text;
  };
  // The two large numbers are the greatest values of 64 and 32 unsigned bits; they must come out
  // as plain digits, neither negative nor in floating form.
  const Case cases[] = {
      {"empty list", {}, "[]"},
      {"the cancelled record", {CancelledScanResult()},
       R"([{"action_taken":0,"details":"","error":0,"file_path":"","file_size":0,"hash":"",)"
       R"("scan_duration":0,"status":-1}])"},
      {"escapes and raw UTF-8",
       {ScanResult{2, "/d/\xc3\xa9t\xc3\xa9.exe", 3, 7, "a \"quote\", a \\ and a\nline", "ab",
                   18446744073709551615u, 4294967295u}},
       "[{\"action_taken\":2,\"details\":\"a \\\"quote\\\", a \\\\ and a\\nline\",\"error\":7,"
       "\"file_path\":\"/d/\xc3\xa9t\xc3\xa9.exe\",\"file_size\":18446744073709551615,"
       "\"hash\":\"ab\",\"scan_duration\":4294967295,\"status\":3}]"},
      {"two records in list order",
       {ScanResult{0, "/a", 3, 0, "", "", 1, 2}, ScanResult{1, "/b", 0, 0, "", "", 3, 4}},
       R"([{"action_taken":0,"details":"","error":0,"file_path":"/a","file_size":1,"hash":"",)"
       R"("scan_duration":2,"status":3},{"action_taken":1,"details":"","error":0,)"
       R"("file_path":"/b","file_size":3,"hash":"","scan_duration":4,"status":0}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScanResultsText(c.results), c.text);
  }
}

// Compares JSON objects rather than text, so key order plays no part, but a missing field or a
// ninth one makes them unequal.
TEST(ScanResultText, OneRecordHasExactlyItsEightFields) {
  const nlohmann::json object = ScanResultToJson(ScanResult{1, "/f", -1, 2, "d", "h", 3, 4});
  EXPECT_EQ(object, (nlohmann::json{{"action_taken", 1}, {"file_path", "/f"}, {"status", -1},
                                    {"error", 2}, {"details", "d"}, {"hash", "h"},
                                    {"file_size", 3}, {"scan_duration", 4}}));
  // An empty list has to become an array, not the null of a default json value.
  EXPECT_EQ(ScanResultsToJson({}), nlohmann::json::array());
}

// The byte FF occurs nowhere in UTF-8. Here the whole text is refused with an empty optional,
// whereas QuarantineListText replaces such a byte.
TEST(ScanResultText, TextThatIsNotUtf8CannotBeWritten) {
  ScanResult result;
  result.details = "broken \xff";
  EXPECT_EQ(ScanResultsText({result}), std::nullopt);
}

}  // namespace
}  // namespace halvern
