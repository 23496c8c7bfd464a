#include "common/json_text.h"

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

}  // namespace
}  // namespace halvern
