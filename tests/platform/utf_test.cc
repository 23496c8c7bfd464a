/*
 * Checks the conversions between UTF-8 and UTF-16 and the repair of UTF-8, by tables that give the
 * exact output and by round trips. Broken input is expected to give U+FFFD, which is EF BF BD in
 * UTF-8, in place of an error. The directions differ in what a broken sequence takes with it: an
 * unpaired high surrogate swallows the unit after it, while UTF-8 decoding looks at the offending
 * byte again. The tables pin each direction alone; the round trips would miss an error that both
 * make alike.
 */
#include "platform/utf.h"

#include <cstdint>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace halvern::platform {
namespace {

struct Utf16Case {
  const char* name;
  std::u16string input;
  std::string expected;
};

TEST(Utf16ToUtf8, ConvertsAndReplacesUnpairedSurrogates) {
  // Surrogates are written as hexadecimal escapes because a universal character name may not
  // denote one. Such an escape takes every hex digit that follows, so a literal is split before a
  // letter like b.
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
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf16ToUtf8(c.input), c.expected);
  }
}

TEST(Utf16ToUtf8, NullPointerReadsAsEmpty) {
  EXPECT_EQ(Utf16ToUtf8(static_cast<const char16_t*>(nullptr)), "");
  EXPECT_EQ(Utf16ToUtf8(u"x\u00e9"), "x\xc3\xa9");
}

// Each maximal subpart of an invalid sequence is one U+FFFD, and the next
// byte starts afresh.
TEST(Utf8ToUtf16, ReplacesEachMaximalInvalidSubpartOnce) {
  // E2 82 begins a valid sequence, so cut short it gives one U+FFFD. E0 80 does not, as E0 needs
  // A0 to BF next, so E0, 80 and AF give one each, three in all.
  struct Case {
    const char* name;
    std::string input;
    std::u16string expected;
  } const cases[] = {
      {"ascii", "a/b", u"a/b"},
      {"two-byte", "\xc3\xa9", u"\u00e9"},
      {"three-byte", "\xe2\x82\xac", u"\u20ac"},
      {"four-byte", "\xf0\x9f\x98\x80", u"\xd83d\xde00"},
      {"highest code point", "\xf4\x8f\xbf\xbf", u"\xdbff\xdfff"},
      {"last before the surrogates", "\xed\x9f\xbf", u"\ud7ff"},
      {"NUL passes", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"lead then separator", "bad\xc3/data", u"bad\ufffd/data"},
      {"lead then another lead", "\xc3\xc3\xa9", u"\ufffd\u00e9"},
      {"lone continuation", "a\x80" "b", u"a\ufffd" u"b"},
      {"two continuations", "\x80\xbf", u"\ufffd\ufffd"},
      {"overlong two-byte", "\xc0\xaf", u"\ufffd\ufffd"},
      {"overlong C1", "\xc1\xbf", u"\ufffd\ufffd"},
      {"overlong three-byte", "\xe0\x80\xaf", u"\ufffd\ufffd\ufffd"},
      {"overlong four-byte", "\xf0\x8f\xbf\xbf", u"\ufffd\ufffd\ufffd\ufffd"},
      {"encoded surrogate", "\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},
      {"no lead F5", "\xf5\x80", u"\ufffd\ufffd"},
      {"no lead FF", "x\xff", u"x\ufffd"},
      {"three-byte cut at the end", "\xe2\x82", u"\ufffd"},
      {"four-byte cut before a letter", "\xf0\x9f\x98" "x", u"\ufffd" u"x"},
      {"three-byte cut before a lead", "\xe2\x82\xc3\xa9", u"\ufffd\u00e9"},
      {"the standard's example", "\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64",
       u"a\ufffd\ufffd\ufffd" u"b\ufffd" u"c\ufffd\ufffd" u"d"},
      {"empty", "", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToUtf16(c.input), c.expected);
  }
}

TEST(Utf8ToUtf16, RoundTripsEveryCodePoint) {
  for (char32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
    // A lone surrogate would come back as U+FFFD, so the trip cannot hold for this range.
    if (code_point >= 0xD800 && code_point <= 0xDFFF) continue;
    std::u16string units;
    if (code_point < 0x10000) {
      units.push_back(static_cast<char16_t>(code_point));
    } else {
      // For U+1F600 the offset is F600: its upper ten bits, 3D, give D83D and its lower ten, 200,
      // give DE00.
      units.push_back(static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF)));
    }
    const std::string utf8 = Utf16ToUtf8(units);
    ASSERT_EQ(Utf8ToUtf16(utf8), units) << std::hex << static_cast<uint32_t>(code_point);
  }
}

TEST(SanitizeUtf8, KeepsValidTextAndReplacesInvalidSequences) {
  // ED A0 80 gives three replacements here, as many as in the Utf8ToUtf16 table.
  const std::pair<std::string, std::string> cases[] = {
      {"plain/path", "plain/path"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"bad\xff", "bad\xef\xbf\xbd"},
      {"trunc\xc3", "trunc\xef\xbf\xbd"},
      {"bad\xc3/data", "bad\xef\xbf\xbd/data"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(SanitizeUtf8(in), out);
  }
}

TEST(Utf8ToUtf16, RoundTripsValidText) {
  const std::string text = "d\xc3\xa9j\xc3\xa0 \xf0\x9f\x98\x80";
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
  // The size counts UTF-16 units, not characters: one code point above U+FFFF takes two.
  EXPECT_EQ(Utf8ToUtf16("\xf0\x9f\x98\x80").size(), 2u);
}

}  // namespace
}  // namespace halvern::platform
