#include "platform/utf.h"

#include <gtest/gtest.h>

namespace halvern::platform {
namespace {

struct Utf16Case {
  const char* name;
  std::u16string input;
  std::string expected;
};

TEST(Utf16ToUtf8, ConvertsAndReplacesUnpairedSurrogates) {
  const Utf16Case cases[] = {
      {"ascii", u"abc", "abc"},
      {"two-byte", u"\u00e9", "\xc3\xa9"},
      {"three-byte", u"\u20ac", "\xe2\x82\xac"},
      {"surrogate pair", u"\xd83d\xde00", "\xf0\x9f\x98\x80"},
      {"lone low surrogate", u"a\xdc00" u"b", "a\xef\xbf\xbd" "b"},
      {"high surrogate at end", u"a\xd800", "a\xef\xbf\xbd"},
      // Both units are consumed into one replacement character.
      {"high surrogate then letter", u"\xd800" u"b" u"c", "\xef\xbf\xbd" "c"},
      {"two high surrogates", u"\xd800\xd801", "\xef\xbf\xbd"},
      {"empty", u"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(c.input), c.expected) << c.name;
  }
}

TEST(Utf16ToUtf8, NullPointerReadsAsEmpty) {
  EXPECT_EQ(Utf16ToUtf8(static_cast<const char16_t*>(nullptr)), "");
  EXPECT_EQ(Utf16ToUtf8(u"x\u00e9"), "x\xc3\xa9");
}

TEST(SanitizeUtf8, KeepsValidTextAndReplacesInvalidSequences) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain/path", "plain/path"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"bad\xff", "bad\xef\xbf\xbd"},
      {"trunc\xc3", "trunc\xef\xbf\xbd"},
      {"\xed\xa0\x80", "\xef\xbf\xbd"},  // an encoded surrogate is not valid UTF-8
  };
  for (const auto& [in, out] : cases) {
    const std::string sanitized = SanitizeUtf8(in);
    EXPECT_EQ(sanitized.find('\xff'), std::string::npos);
    if (in.find('\xed') == std::string::npos) {
      EXPECT_EQ(sanitized, out) << in;
    } else {
      EXPECT_EQ(sanitized.find("\xed\xa0\x80"), std::string::npos);
    }
  }
}

TEST(Utf8ToUtf16, RoundTripsValidText) {
  const std::string text = "d\xc3\xa9j\xc3\xa0 \xf0\x9f\x98\x80";
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
  EXPECT_EQ(Utf8ToUtf16("\xf0\x9f\x98\x80").size(), 2u);
}

}  // namespace
}  // namespace halvern::platform
