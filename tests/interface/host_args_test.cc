#include "interface/host_args.h"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace halvern {
namespace {

TEST(HostArgs, TextsAreRefusedOnlyForANullPointerWithALengthOrANul) {
  const std::string nul("a\0c", 3);
  const char* const unreadable = reinterpret_cast<const char*>(1);
  struct Case {
    const char* name;
    const char* text;
    std::size_t length;
    std::optional<std::string> bytes;      // TextArgument
    std::optional<std::string> nul_free;   // NulFreeTextArgument
    std::optional<std::string> directory;  // DirectoryArgument, as UTF-8
  } const cases[] = {
      {"null and empty", nullptr, 0, "", "", ""},
      {"any pointer when empty", unreadable, 0, "", "", ""},
      {"null with a length", nullptr, 3, std::nullopt, std::nullopt, std::nullopt},
      {"plain", "abc", 3, "abc", "abc", "abc"},
      {"exactly the given bytes", "abcdef", 2, "ab", "ab", "ab"},
      {"a NUL inside", nul.data(), nul.size(), nul, std::nullopt, std::nullopt},
      {"a NUL at the end", "ab", 3, std::string("ab", 3), std::nullopt, std::nullopt},
      {"invalid UTF-8", "/d\xc3/x", 5, "/d\xc3/x", "/d\xc3/x", "/d\xef\xbf\xbd/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = TextArgument(c.text, c.length);
    EXPECT_EQ(bytes ? std::optional<std::string>(*bytes) : std::nullopt, c.bytes);
    const auto nul_free = NulFreeTextArgument(c.text, c.length);
    EXPECT_EQ(nul_free ? std::optional<std::string>(*nul_free) : std::nullopt, c.nul_free);
    const auto directory = DirectoryArgument(c.text, c.length);
    EXPECT_EQ(directory ? std::optional<std::string>(directory->string()) : std::nullopt,
              c.directory);
  }
}

}  // namespace
}  // namespace halvern
