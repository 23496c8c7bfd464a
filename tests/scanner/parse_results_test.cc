// Reading the engine's result JSON: every conversion rule, token errors, and
// texts that cannot be read.
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "interface/host_log.h"
#include "scanner/recording_handler.h"
#include "scanner/scanner.h"
#include "support/log_capture.h"

namespace halvern::test {
namespace {

using Results = std::vector<ScanResult>;
using Changes = std::vector<std::pair<std::string, std::string>>;

// Builds JSON texts from one complete element and a list of changes, gives them to
// Scanner::ParseResults, and checks the records, the log line, the handler and the token error
// latch together. Tables hold the readable and the unreadable texts; separate tests cover token
// errors, extreme nesting and randomly damaged texts. The latch is shared state that outlives a
// call, so it has to be back at 0 before a text is judged. The marker below is not valid JSON, so
// it cannot be mistaken for a raw value.
constexpr const char* kRemove = "<remove>";

// One element's text with every key: path "/p", status 0, details {errorId 0,
// userMessageId 7, userMessage "msg"}, hash "h", fileSize 10, scanDuration 3.
// Each change gives a key ("details.X" for a key of the details) a raw JSON
// value, or removes it (kRemove).
std::string Element(const Changes& changes = {}) {
  // The empty "details" is a placeholder: it keeps the key's position and is filled once the
  // changes have been applied.
  Changes top = {{"path", "\"/p\""}, {"status", "0"},         {"details", ""},
                 {"hash", "\"h\""},  {"fileSize", "10"},      {"scanDuration", "3"}};
  Changes details = {{"errorId", "0"}, {"userMessageId", "7"}, {"userMessage", "\"msg\""}};
  // Replaces or removes the first field of that name and appends the field when there is none,
  // which is how "extra" gets in. A key to be removed must therefore be present.
  auto apply = [](Changes& fields, const std::string& key, const std::string& value) {
    for (auto it = fields.begin(); it != fields.end(); ++it) {
      if (it->first != key) continue;
      if (value == kRemove) {
        fields.erase(it);
      } else {
        it->second = value;
      }
      // Leaving at once also matters after the erase, which makes the iterator invalid.
      return;
    }
    fields.emplace_back(key, value);
  };
  for (const auto& [key, value] : changes) {
    // rfind with position 0 matches only at the start of the key. The 8 below is the length of
    // "details.", so "details.errorId" becomes "errorId".
    if (key.rfind("details.", 0) == 0) {
      apply(details, key.substr(8), value);
    } else {
      apply(top, key, value);
    }
  }
  auto render = [](const Changes& fields) {
    std::string text = "{";
    for (const auto& [key, value] : fields) {
      // The text starts as "{" with size 1, so the comma is left out before the first field only.
      text += (text.size() > 1 ? "," : "") + ("\"" + key + "\":" + value);
    }
    return text + "}";
  };
  for (auto& [key, value] : top) {
    // Only the untouched placeholder is rendered. A change such as details "[]" stands as given,
    // and removed details are no longer in the list.
    if (key == "details" && value.empty()) value = render(details);
  }
  return render(top);
}

// Joins raw texts without checking them, so "5" or a broken element can be put in. No elements
// give "[]".
std::string Array(const std::vector<std::string>& elements) {
  std::string text = "[";
  for (const std::string& e : elements) text += (text.size() > 1 ? "," : "") + e;
  return text + "]";
}

// The record that Element() reads as, with another path or status.
ScanResult Record(std::string path = "/p", int32_t status = 0) {
  // The leading 0 is action_taken, which no key supplies. The 7 is the userMessageId, kept in the
  // error field; errorId has no place in the record.
  return ScanResult{0, std::move(path), status, 7, "msg", "h", 10, 3};
}

// What the log must show for a text: nothing, the fixed line for valid JSON that is no array, or
// one line with the reason it cannot be read.
enum class Line { kNone, kNotArray, kUnreadable };

// The log line is expected apart from the records because an empty array and an unreadable text
// both give an empty list; only the log tells them apart.
struct Case {
  const char* name;
  std::string text;
  Results expected;
  Line line;
};

std::vector<Case> ReadableCases() {
  ScanResult one_byte = Record();
  one_byte.file_size = 1;
  ScanResult duration_one = Record();
  duration_one.scan_duration = 1;
  ScanResult message_zero = Record();
  message_zero.error = 0;
  ScanResult size_zero = Record();
  size_zero.file_size = 0;
  ScanResult size_wrapped = Record();
  // An integer -1 wraps to 2^64 - 1.
  size_wrapped.file_size = 18446744073709551615u;
  ScanResult size_large = Record();
  // The double nearest to 1.8446744073709550e19 is 2^64 - 2048, the largest one below 2^64.
  size_large.file_size = 18446744073709549568u;
  ScanResult duration_max = Record();
  duration_max.scan_duration = 4294967295u;
  // Integers and floats follow different rules. An integer wraps to the field's width: 4294967299
  // is 2^32 + 3 and reads as 3. A float loses its fraction first and must then fit: 2147483647.9
  // reads as 2147483647, and -0.5 as an unsigned 0.
  return {
      {"one element", Array({Element()}), {Record()}, Line::kNone},
      {"elements keep their order",
       Array({Element({{"path", "\"/a\""}}), Element({{"path", "\"/b\""}, {"status", "3"}})}),
       {Record("/a"), Record("/b", 3)},
       Line::kNone},
      {"extra keys in any order",
       R"([{"scanDuration":3,"extra":[1,{"x":null}],"fileSize":10,"hash":"h",)"
       R"("details":{"userMessage":"msg","more":1,"userMessageId":7,"errorId":0},"status":0,"path":"/p"}])",
       {Record()},
       Line::kNone},
      {"only the last errorId counts",
       Array({Element({{"details.errorId", "401"}}), Element()}),
       {Record(), Record()},
       Line::kNone},
      {"402 is no token error", Array({Element({{"details.errorId", "402"}})}), {Record()}, Line::kNone},
      {"errorId is needed in the last element only",
       Array({Element({{"details.errorId", kRemove}}), Element()}),
       {Record(), Record()},
       Line::kNone},
      {"whitespace after the value", Array({Element()}) + " \n\t", {Record()}, Line::kNone},
      {"status passes through", Array({Element({{"status", "-1"}})}), {Record("/p", -1)}, Line::kNone},
      {"float truncated toward zero", Array({Element({{"fileSize", "1.9"}})}), {one_byte}, Line::kNone},
      {"negative float truncated", Array({Element({{"status", "-2.7"}})}), {Record("/p", -2)}, Line::kNone},
      {"float just below the top", Array({Element({{"status", "2147483647.9"}})}),
       {Record("/p", 2147483647)}, Line::kNone},
      {"float just above the bottom", Array({Element({{"status", "-2147483648.5"}})}),
       {Record("/p", -2147483648)}, Line::kNone},
      {"small negative float to unsigned", Array({Element({{"fileSize", "-0.5"}})}), {size_zero},
       Line::kNone},
      {"large float to 64 bits", Array({Element({{"fileSize", "1.8446744073709550e19"}})}),
       {size_large}, Line::kNone},
      {"float to 32 bits unsigned", Array({Element({{"scanDuration", "4294967295.5"}})}),
       {duration_max}, Line::kNone},
      {"integers convert modulo the width", Array({Element({{"status", "4294967299"}})}),
       {Record("/p", 3)}, Line::kNone},
      {"negative integer to unsigned", Array({Element({{"fileSize", "-1"}})}), {size_wrapped},
       Line::kNone},
      {"scanDuration true", Array({Element({{"scanDuration", "true"}})}), {duration_one}, Line::kNone},
      {"userMessageId false", Array({Element({{"details.userMessageId", "false"}})}), {message_zero},
       Line::kNone},
      {"errorId true", Array({Element({{"details.errorId", "true"}})}), {Record()}, Line::kNone},
      {"empty array", "[]", {}, Line::kNone},
  };
}

std::vector<Case> UnreadableCases() {
  // Several entries are close neighbours of readable ones. A float -1.0 is refused for fileSize
  // where the integer -1 wraps, and a float 2147483648.0 is one past the int32 range. Booleans are
  // refused for status and fileSize, though scanDuration, userMessageId and errorId take them.
  std::vector<Case> cases = {
      {"object", Element(), {}, Line::kNotArray},
      {"number", "5", {}, Line::kNotArray},
      {"string", "\"[]\"", {}, Line::kNotArray},
      {"null", "null", {}, Line::kNotArray},
      {"empty text", "", {}, Line::kUnreadable},
      {"garbage", "garbage", {}, Line::kUnreadable},
      {"unterminated", "[", {}, Line::kUnreadable},
      {"trailing text", Array({Element()}) + " x", {}, Line::kUnreadable},
      {"trailing comment", Array({Element()}) + " // c", {}, Line::kUnreadable},
      {"leading comment", "/* c */ " + Array({Element()}), {}, Line::kUnreadable},
      {"trailing comma", "[" + Element() + ",]", {}, Line::kUnreadable},
      {"invalid UTF-8", Array({Element({{"path", "\"\xff\""}})}), {}, Line::kUnreadable},
      {"last element not an object", Array({Element(), "5"}), {}, Line::kUnreadable},
      {"last element without details", Array({Element({{"details", kRemove}})}), {},
       Line::kUnreadable},
      {"details an array", Array({Element({{"details", "[]"}})}), {}, Line::kUnreadable},
      {"details without errorId", Array({Element({{"details.errorId", kRemove}})}), {},
       Line::kUnreadable},
      {"errorId a string", Array({Element({{"details.errorId", "\"0\""}})}), {}, Line::kUnreadable},
      {"errorId null", Array({Element({{"details.errorId", "null"}})}), {}, Line::kUnreadable},
      {"errorId out of range", Array({Element({{"details.errorId", "1e300"}})}), {},
       Line::kUnreadable},
      {"an element not an object", Array({"5", Element()}), {}, Line::kUnreadable},
      {"hash a number", Array({Element(), Element({{"hash", "5"}})}), {}, Line::kUnreadable},
      {"path a number", Array({Element({{"path", "5"}})}), {}, Line::kUnreadable},
      {"userMessage null", Array({Element({{"details.userMessage", "null"}})}), {},
       Line::kUnreadable},
      {"status true", Array({Element({{"status", "true"}})}), {}, Line::kUnreadable},
      {"fileSize false", Array({Element({{"fileSize", "false"}})}), {}, Line::kUnreadable},
      {"status a string", Array({Element({{"status", "\"0\""}})}), {}, Line::kUnreadable},
      {"float above int32", Array({Element({{"status", "2147483648.0"}})}), {}, Line::kUnreadable},
      {"float below int32", Array({Element({{"status", "-2147483649.0"}})}), {}, Line::kUnreadable},
      {"negative float to unsigned", Array({Element({{"fileSize", "-1.0"}})}), {},
       Line::kUnreadable},
      {"float of 2^64", Array({Element({{"fileSize", "18446744073709551616.0"}})}), {},
       Line::kUnreadable},
      {"float of 2^32", Array({Element({{"scanDuration", "4294967296.0"}})}), {},
       Line::kUnreadable},
      {"huge exponent", Array({Element({{"fileSize", "1e400"}})}), {}, Line::kUnreadable},
  };
  for (const char* key : {"path", "status", "details.userMessageId", "details.userMessage", "hash",
                          "fileSize", "scanDuration"}) {
    // The first element is complete, so these cases also show that one bad element discards the
    // good ones before it. The key doubles as the case's name.
    cases.push_back({key, Array({Element(), Element({{key, kRemove}})}), {}, Line::kUnreadable});
  }
  return cases;
}

class ParseResults : public ::testing::Test {
 protected:
  // A latch left set would carry over into the next test, where a token error would not be raised
  // again.
  void TearDown() override { TokenErrorLatch.store(0); }
  // Runs one table. Neither table holds a token error, so the handler must stay untold and the
  // latch at 0 for readable and unreadable texts alike.
  void Check(const std::vector<Case>& cases) {
    LogCapture capture([](HvOnLogEvent cb) { SetLogger(cb); });
    for (const Case& c : cases) {
      capture.Clear();
      RecordingHandler handler;
      EXPECT_EQ(Scanner::ParseResults(c.text, &handler), c.expected) << c.name;
      EXPECT_TRUE(handler.TokenErrors().empty()) << c.name;
      EXPECT_EQ(TokenErrorLatch.load(), 0) << c.name;
      const auto lines = capture.Lines();
      switch (c.line) {
        case Line::kNone:
          EXPECT_TRUE(lines.empty()) << c.name;
          break;
        case Line::kNotArray:
          EXPECT_EQ(lines, (std::vector<LogLine>{{HvLogLevelError, "Scanner result is not an array"}}))
              << c.name;
          break;
        case Line::kUnreadable:
          // The assertion leaves Check altogether, so the remaining cases are not run after it
          // fails.
          ASSERT_EQ(lines.size(), 1u) << c.name;
          // Only the prefix is compared, as the reason after it depends on the text.
          EXPECT_TRUE(capture.ContainsPrefix(HvLogLevelError, "Scanner result cannot be read: "))
              << c.name;
          break;
      }
    }
  }
};

TEST_F(ParseResults, ReadsEveryKeyWithItsConversionRules) { Check(ReadableCases()); }

TEST_F(ParseResults, AnythingUnreadableGivesAnEmptyListNotAPartialOne) { Check(UnreadableCases()); }

TEST_F(ParseResults, TokenErrorSetsTheLatchOnceAndGivesNoResults) {
  // 402 is left out on purpose: the readable cases show that it gives ordinary records.
  for (const int32_t code : {400, 401, 403}) {
    TokenErrorLatch.store(0);
    RecordingHandler handler;
    // The other elements are not read, even when they could not be.
    const std::string text = Array({"5", Element({{"details.errorId", std::to_string(code)}})});
    EXPECT_TRUE(Scanner::ParseResults(text, &handler).empty());
    EXPECT_EQ(TokenErrorLatch.load(), 1);
    EXPECT_TRUE(Scanner::ParseResults(text, &handler).empty());  // latch already set
    // Two calls, one report: the second found the latch set and told nobody.
    EXPECT_EQ(handler.TokenErrors(), std::vector<int32_t>{code});
  }
  TokenErrorLatch.store(0);
  // The float is truncated like other numbers, so 403.9 counts as 403.
  EXPECT_TRUE(Scanner::ParseResults(Array({Element({{"details.errorId", "403.9"}})}), nullptr)
                  .empty());
  EXPECT_EQ(TokenErrorLatch.load(), 1);  // set also without a handler to raise
}

// A reader that recursed once per level would run out of stack here. Depth under an ignored key
// must not cost the record, while the same value as the hash is refused because it is no string.
// The bare nest is an array whose last element is no object, and the last text never closes.
TEST_F(ParseResults, SurvivesAnyDepth) {
  constexpr std::size_t kMillion = 1000000;
  const std::string deep = std::string(kMillion, '[') + std::string(kMillion, ']');
  EXPECT_EQ(Scanner::ParseResults(Array({Element({{"extra", deep}})}), nullptr), Results{Record()});
  EXPECT_TRUE(Scanner::ParseResults(Array({Element({{"hash", deep}})}), nullptr).empty());
  EXPECT_TRUE(Scanner::ParseResults(deep, nullptr).empty());
  EXPECT_TRUE(Scanner::ParseResults(std::string(kMillion, '['), nullptr).empty());
}

TEST_F(ParseResults, AByteOrderMarkOrANulIsNoWhitespace) {
  // The NUL texts are built with an explicit length, since a plain C string would end at the NUL.
  // In the last one, more text follows the NUL.
  for (const std::string& text : {"\xEF\xBB\xBF" + Array({Element()}),
                                  Array({Element()}) + std::string("\0", 1),
                                  Array({Element()}) + std::string("\0[", 2)}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(Scanner::ParseResults(text, nullptr).empty());
  }
}

// Mutations of valid texts: truncations, byte changes, insertions, values of
// other types, deep nesting. None may throw or crash, and a non-empty answer
// is always the whole array.
class Mutator {
 public:
  // A given seed repeats the same choices, so a failing text can be produced again.
  explicit Mutator(uint32_t seed) : random_(seed) {}

  std::string Mutate(std::string text) {
    switch (Pick(4)) {
      case 0:
        // The + 1 makes the full length possible, so the result ranges from the empty text to the
        // unchanged one.
        return text.substr(0, Pick(text.size() + 1));
      case 1:
        // Overwrites one to four bytes with values from 0 to 255, so invalid UTF-8 and NULs occur.
        // An empty text has no byte to pick, and Pick needs a range of at least one.
        for (std::size_t n = 1 + Pick(4); n > 0 && !text.empty(); --n) {
          text[Pick(text.size())] = static_cast<char>(Pick(256));
        }
        return text;
      case 2: {
        // JSON's punctuation, digits and the letters of its literals, so an insertion often yields
        // something close to valid.
        static const std::string kAlphabet = "[]{}\",:0123456789.-+eEtruefalsn \\";
        for (std::size_t n = 1 + Pick(3); n > 0; --n) {
          // Here the + 1 allows an insertion at the end, and also into an empty text.
          text.insert(text.begin() + static_cast<std::ptrdiff_t>(Pick(text.size() + 1)),
                      kAlphabet[Pick(kAlphabet.size())]);
        }
        return text;
      }
      default:
        return SwapValue(std::move(text));
    }
  }

 private:
  // Gives 0 to n - 1, as both bounds of the distribution are inclusive. n must not be 0: n - 1
  // would wrap to the largest size_t.
  std::size_t Pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  // Replaces the value after a random ':' with one of another type.
  std::string SwapValue(std::string text) {
    // Other types, and numbers at the edges of the conversions. The object with errorId 403 can
    // land after "details" and turn a valid text into a token error.
    static const char* const kValues[] = {
        "true", "false", "null", "\"s\"", "1.5", "-1", "1e400", "-1e400", "{}", "[]", "[1]",
        "{\"errorId\":403}", "18446744073709551616", "-0.0", "4294967296", "1e-400", "\"\""};
    // Colons inside strings are counted too; the swap then damages the string, which is as
    // welcome.
    std::vector<std::size_t> colons;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == ':') colons.push_back(i);
    }
    // Without a colon there is nothing to swap, and Pick must not be given 0.
    if (colons.empty()) return text;
    const std::size_t start = colons[Pick(colons.size())] + 1;
    std::size_t end = start;
    int depth = 0;
    for (; end < text.size(); ++end) {
      // Finds the end of the value by counting brackets. In {"a":[1,2],"b":3} with the first colon
      // chosen, "[" raises the depth to 1, the comma inside is passed over, "]" lowers it to 0 and
      // the next comma ends the value [1,2]. A closing bracket met at depth 0 belongs to the
      // enclosing value and ends it as well. In a truncated text the value runs to the end.
      const char c = text[end];
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && depth-- == 0) break;
      if (c == ',' && depth == 0) break;
    }
    return text.replace(start, end - start, kValues[Pick(std::size(kValues))]);
  }

  std::mt19937 random_;
};

TEST_F(ParseResults, MalformedAndMutatedTextsNeverThrow) {
  const std::vector<std::string> seeds = {
      Array({Element()}),
      Array({Element({{"path", "\"/a\""}}), Element({{"status", "3"}, {"fileSize", "2.5"}})}),
      Array({Element({{"details.errorId", "401"}})}),
      R"([{"path":"\u00e9\ud83d\ude00","status":true,"details":{"errorId":0},"extra":[[[]]]}])",
  };
  std::vector<std::string> texts;
  for (const std::string& seed : seeds) {
    // Every prefix of each seed, from the empty text to the whole one.
    for (std::size_t n = 0; n <= seed.size(); ++n) texts.push_back(seed.substr(0, n));
  }
  Mutator mutator(20240611);
  for (int i = 0; i < 20000; ++i) {
    std::string text = seeds[static_cast<std::size_t>(i) % seeds.size()];
    // One to three mutations on top of each other. Four seeds and three counts share no factor, so
    // twelve steps of i pair each seed with each count.
    for (int rounds = 1 + i % 3; rounds > 0; --rounds) text = mutator.Mutate(std::move(text));
    texts.push_back(std::move(text));
  }
  constexpr std::size_t kDepth = 100000;
  texts.push_back(std::string(kDepth, '[') + std::string(kDepth, ']'));
  texts.push_back(std::string(kDepth, '['));
  // Nested objects behind the one key the reader looks into, as opposed to the bare brackets
  // above.
  std::string objects;
  for (std::size_t i = 0; i < kDepth; ++i) objects += "{\"details\":";
  texts.push_back("[" + objects + "0" + std::string(kDepth, '}') + "]");

  RecordingHandler handler;
  for (const std::string& text : texts) {
    // Each text starts with a clear latch, so an earlier token error cannot change how it is
    // handled.
    TokenErrorLatch.store(0);
    Results results;
    ASSERT_NO_THROW(results = Scanner::ParseResults(text, &handler)) << text;
    // An empty answer is acceptable for any text here; only a non-empty one has to be justified.
    if (results.empty()) continue;
    // An independent parse, without exceptions and without comments allowed. On failure it gives a
    // discarded value, which is no array, so records read from invalid JSON fail the next line.
    const auto value = nlohmann::json::parse(text, nullptr, false, false);
    ASSERT_TRUE(value.is_array()) << text;
    EXPECT_EQ(results.size(), value.size()) << text;
    for (const ScanResult& r : results) EXPECT_EQ(r.action_taken, 0);
  }
}

}  // namespace
}  // namespace halvern::test
