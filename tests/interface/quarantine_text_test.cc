/*
 * Compares the JSON text the host gets for a quarantine list, and for a listing that failed, with
 * the exact expected bytes. Both tests read through TakenText, which copies the text and releases
 * it, so each result is freed once.
 */
#include "interface/quarantine_text.h"

#include <string>

#include <gtest/gtest.h>

#include "interface/taken_text.h"

namespace halvern {
namespace {

using test::TakenText;

TEST(QuarantineListText, WritesEachEntryInOrderWithItsKeysSorted) {
  struct Case {
    const char* name;
    QuarantineList list;
    std::string text;
  };
  // The bytes C3 A9 are one valid UTF-8 letter and pass through unchanged. A lone FF can begin no
  // sequence, so it comes out as EF BF BD, the encoding of U+FFFD.
  const Case cases[] = {
      {"empty list", {0, {}}, R"({"data":[],"result":0})"},
      {"two entries in order",
       {0, {{"/d/b.exe", "/q/b.exe-1"}, {"/d/a.exe", "/q/a.exe-2"}}},
       R"({"data":[{"original":"/d/b.exe","quarantined":"/q/b.exe-1"},)"
       R"({"original":"/d/a.exe","quarantined":"/q/a.exe-2"}],"result":0})"},
      {"a backslash escaped, a letter raw",
       {0, {{"/d/a\\\xC3\xA9.exe", "/q/x"}}},
       "{\"data\":[{\"original\":\"/d/a\\\\\xC3\xA9.exe\",\"quarantined\":\"/q/x\"}],\"result\":0}"},
      {"an invalid sequence replaced", {0, {{"/d/\xFF.exe", "/q/x"}}},
       "{\"data\":[{\"original\":\"/d/\xEF\xBF\xBD.exe\",\"quarantined\":\"/q/x\"}],\"result\":0}"},
      {"a failed list carries no entries", {304, {{"/d/a", "/q/a"}}}, R"({"data":[],"result":304})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TakenText(QuarantineListText(c.list)), c.text);
  }
}

TEST(QuarantineListErrorJson, IsTheEmptyListWithTheCode) {
  for (const int32_t code : {3, 4, 6, 11}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(TakenText(QuarantineListErrorJson(code)),
              R"({"data":[],"result":)" + std::to_string(code) + "}");
  }
}

}  // namespace
}  // namespace halvern
