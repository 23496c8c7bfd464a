// The configuration record that FilterInit receives by value. Its layout is
// the client library's (corvane_client.h checks the size and every offset
// at compile time); what the library puts in it is said here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corvane_client.h"

namespace halvern {

// The longest pattern that fits, so that at least one NUL unit follows it.
inline constexpr std::size_t kLongestPattern =
    sizeof(FilterConfig::pattern) / sizeof(FilterConfig::pattern[0]) - 1;

// Header 1, the pattern's units over a field of NUL units whose first is
// "*" (an empty pattern so leaves "*"), 30000, 60000 and the two texts.
// The record points into `quarantine_dir` and `extra_text`, which must
// outlive its use. Empty when the pattern is longer than kLongestPattern.
// Pure; never throws.
std::optional<FilterConfig> MakeFilterConfig(std::u16string_view pattern,
                                             const std::u16string& quarantine_dir,
                                             const std::u16string& extra_text) noexcept;

}  // namespace halvern
