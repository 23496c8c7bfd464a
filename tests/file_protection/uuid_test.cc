#include "file_protection/uuid.h"

#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace halvern {
namespace {

constexpr int kDraws = 2000;

TEST(GenerateUuid, IsAVersion4IdentifierInCanonicalLowercase) {
  // Version 4 at the 15th character, the RFC 4122 variant at the 20th.
  const std::regex canonical("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (int i = 0; i < kDraws; ++i) {
    const std::string id = GenerateUuid();
    ASSERT_TRUE(std::regex_match(id, canonical)) << id;
  }
}

TEST(GenerateUuid, DrawsAreDistinctAndSpreadOverTheVariantDigits) {
  std::set<std::string> ids;
  std::set<char> variant_digits;
  for (int i = 0; i < kDraws; ++i) {
    const std::string id = GenerateUuid();
    ids.insert(id);
    variant_digits.insert(id.at(19));
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kDraws));
  // Two random bits stay below the variant's; each of the four digits is
  // missed by chance with a probability far below 1e-200.
  EXPECT_EQ(variant_digits, (std::set<char>{'8', '9', 'a', 'b'}));
}

}  // namespace
}  // namespace halvern
