#include "interface/host_text.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace halvern {
namespace {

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

}  // namespace
}  // namespace halvern
