#include "common/json_text.h"

#include <string>

#include <gtest/gtest.h>

namespace halvern {
namespace {

using nlohmann::json;

// Arrays nested `depth` levels deep around one number.
std::string Nested(std::size_t depth) {
  return std::string(depth, '[') + "1" + std::string(depth, ']');
}

TEST(ParseJsonText, ReadsExactlyOneStrictValue) {
  struct Case {
    const char* name;
    std::string text;
    bool read;
  } const cases[] = {
      {"object", R"({"a":[1,null]})", true},
      {"whitespace around", " \t\r\n[1] \n", true},
      {"scalar", "5", true},
      {"empty", "", false},
      {"only whitespace", "  ", false},
      {"byte-order mark", "\xEF\xBB\xBF{}", false},
      {"byte-order mark after whitespace", " \xEF\xBB\xBF{}", false},
      {"part of a byte-order mark", "\xEF\xBB{}", false},
      {"byte-order mark inside a string", "\"\xEF\xBB\xBF\"", true},
      {"NUL after the value", std::string("[1]\0x", 5), false},
      {"NUL inside", std::string("[1,\0 2]", 7), false},
      {"anything after the value", "[1] x", false},
      {"two values", "[1][2]", false},
      {"comment", "/* c */ [1]", false},
      {"invalid UTF-8", "\"\xff\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(!ParseJsonText(c.text).is_discarded(), c.read);
  }
}

TEST(ParseJsonText, ReadsAnyDepth) {
  constexpr std::size_t kMillion = 1000000;
  EXPECT_TRUE(ParseJsonText(Nested(kMillion)).is_array());
  EXPECT_TRUE(ParseJsonText(std::string(kMillion, '[')).is_discarded());
}

TEST(WithinJsonDepth, CountsArraysAndObjects) {
  EXPECT_TRUE(WithinJsonDepth(json(5)));
  EXPECT_TRUE(WithinJsonDepth(json::parse(Nested(kMaxJsonDepth))));
  EXPECT_FALSE(WithinJsonDepth(json::parse(Nested(kMaxJsonDepth + 1))));
  // The deepest branch counts, wherever it lies.
  const std::string objects = R"({"a":1,"b":[2,)" + Nested(kMaxJsonDepth - 2) + "]}";
  EXPECT_TRUE(WithinJsonDepth(json::parse(objects)));
  EXPECT_FALSE(WithinJsonDepth(json::parse("[{}," + objects + "]")));
  EXPECT_FALSE(WithinJsonDepth(json::parse(Nested(1000000))));
}

TEST(DumpCompact, SortsKeysWritesRawUtf8AndEscapesAsJsonRequires) {
  json value = {{"zeta", 1}, {"file_size", 2}, {"file_path", "a\\b\"c\n\xc3\xa9"}};
  value["alpha"] = json::array();
  EXPECT_EQ(DumpCompact(value).value(),
            "{\"alpha\":[],\"file_path\":\"a\\\\b\\\"c\\n\xc3\xa9\",\"file_size\":2,\"zeta\":1}");
}

TEST(DumpCompact, RefusesTextThatIsNotUtf8) {
  EXPECT_FALSE(DumpCompact(json{{"k", "bad\xff"}}).has_value());
}

// The serialiser recurses once per level: a value deeper than the bound is
// refused instead of running the stack out.
TEST(DumpCompact, WritesUpToTheDepthBoundAndRefusesDeeper) {
  EXPECT_EQ(DumpCompact(json::parse(Nested(kMaxJsonDepth))), Nested(kMaxJsonDepth));
  EXPECT_FALSE(DumpCompact(json::parse(Nested(kMaxJsonDepth + 1))).has_value());
  EXPECT_FALSE(DumpCompact(json::parse(Nested(1000000))).has_value());
}

}  // namespace
}  // namespace halvern
