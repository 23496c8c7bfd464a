#include "driver/filter_config.h"

#include <algorithm>

namespace halvern {
namespace {

constexpr uint32_t kHeader = 1;
constexpr uint32_t kValueA = 30000;
constexpr uint32_t kValueB = 60000;

}  // namespace

std::optional<FilterConfig> MakeFilterConfig(std::u16string_view pattern,
                                             const std::u16string& quarantine_dir,
                                             const std::u16string& extra_text) noexcept {
  if (pattern.size() > kLongestPattern) return std::nullopt;
  FilterConfig config{};
  config.header = kHeader;
  config.pattern[0] = u'*';
  // No terminator is copied: the NUL units behind the pattern end it.
  std::copy(pattern.begin(), pattern.end(), config.pattern);
  config.value_a = kValueA;
  config.value_b = kValueB;
  config.quarantine_dir = quarantine_dir.c_str();
  config.extra_text = extra_text.c_str();
  return config;
}

}  // namespace halvern
