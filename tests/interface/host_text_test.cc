#include "interface/host_text.h"

#include <cstring>

#include <gtest/gtest.h>

namespace halvern {
namespace {

TEST(DumpCompact, SortsKeysWritesRawUtf8AndEscapesAsJsonRequires) {
  nlohmann::json value = {{"zeta", 1}, {"file_size", 2}, {"file_path", "a\\b\"c\n\xc3\xa9"}};
  value["alpha"] = nlohmann::json::array();
  EXPECT_EQ(DumpCompact(value).value(),
            "{\"alpha\":[],\"file_path\":\"a\\\\b\\\"c\\n\xc3\xa9\",\"file_size\":2,\"zeta\":1}");
}

TEST(DumpCompact, RefusesTextThatIsNotUtf8) {
  EXPECT_FALSE(DumpCompact(nlohmann::json{{"k", "bad\xff"}}).has_value());
}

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

}  // namespace
}  // namespace halvern
