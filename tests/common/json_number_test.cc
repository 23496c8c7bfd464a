// The one reader of JSON numbers into fixed-width integers that the engine's
// results and the host's history filter share.
#include "common/json_number.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace halvern {
namespace {

using nlohmann::json;

template <typename Integer>
struct Case {
  const char* name;
  json value;
  std::optional<Integer> expected;
};

TEST(JsonToInteger, SignedTargets) {
  const Case<int32_t> cases[] = {
      {"integer", json(-17), -17},
      {"float cut toward zero", json(1.9), 1},
      {"negative float cut toward zero", json(-1.9), -1},
      {"highest after the cut", json(2147483647.9), 2147483647},
      {"lowest after the cut", json(-2147483648.9), std::numeric_limits<int32_t>::min()},
      {"float beyond the highest", json(2147483648.0), std::nullopt},
      {"float below the lowest", json(-2147483649.0), std::nullopt},
      {"infinity", json(std::numeric_limits<double>::infinity()), std::nullopt},
      {"not a number", json(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
      {"integer wraps as the JSON library converts", json(int64_t{4294967297}), 1},
      {"boolean", json(true), std::nullopt},
      {"text", json("1"), std::nullopt},
      {"null", json(nullptr), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JsonToInteger<int32_t>(c.value), c.expected);
  }
  EXPECT_EQ(JsonToInteger<int64_t>(json(uint64_t{18446744073709551615u})), -1);
  EXPECT_EQ(JsonToInteger<int64_t>(json(9.3e18)), std::nullopt);
}

TEST(JsonToInteger, UnsignedTargets) {
  const Case<uint64_t> cases[] = {
      {"negative float cut to zero", json(-0.5), 0u},
      {"negative float", json(-1.0), std::nullopt},
      {"float beyond the highest", json(18446744073709551616.0), std::nullopt},
      {"large float", json(9007199254740992.0), 9007199254740992u},
      {"negative integer wraps", json(-1), std::numeric_limits<uint64_t>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JsonToInteger<uint64_t>(c.value), c.expected);
  }
  EXPECT_EQ(JsonToInteger<uint32_t>(json(4294967295.7)), 4294967295u);
  EXPECT_EQ(JsonToInteger<uint32_t>(json(4294967296.0)), std::nullopt);
}

}  // namespace
}  // namespace halvern
