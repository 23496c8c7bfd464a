#include "interface/host_text.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "interface/taken_text.h"

namespace halvern {
namespace {

using test::TakenText;

TEST(NewHostString, CopiesWithTerminatingNul) {
  char* text = NewHostString(std::string_view("abcdef", 3));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "abc");
  FreeHostString(text);
  FreeHostString(nullptr);
  char* empty = NewHostString("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(std::strlen(empty), 0u);
  FreeHostString(empty);
}

TEST(HistoryPageErrorJson, CarriesOnlyTheCode) {
  for (const auto& [code, text] : std::vector<std::pair<int32_t, std::string>>{
           {104, R"({"data":[],"pages_count":0,"records_count":0,"result":104})"},
           {3, R"({"data":[],"pages_count":0,"records_count":0,"result":3})"},
           {-3, R"({"data":[],"pages_count":0,"records_count":0,"result":-3})"}}) {
    SCOPED_TRACE(code);
    char* error = HistoryPageErrorJson(code);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error, text.c_str());
    FreeHostString(error);
  }
}

TEST(HistoryPageText, APageThatCannotBeWrittenAnswersTheErrorFormWith103) {
  ScanHistoryPage page;
  page.records_count = 1;
  page.pages_count = 1;
  page.records.push_back(ScanEntry{"/d/a.exe", "", 0, 0, "", "", 5});
  EXPECT_EQ(TakenText(HistoryPageText(page)),
            R"({"data":[{"action":0,"application":"","details":"","file_name":"/d/a.exe",)"
            R"("scan_result":0,"timestamp_s":5,"where_from":""}],"pages_count":1,)"
            R"("records_count":1,"result":0})");
  page.records[0].details = "stored from outside: \xFF";
  EXPECT_EQ(TakenText(HistoryPageText(page)),
            R"({"data":[],"pages_count":0,"records_count":0,"result":103})");
}

}  // namespace
}  // namespace halvern
