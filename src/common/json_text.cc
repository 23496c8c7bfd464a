#include "common/json_text.h"

#include <utility>
#include <vector>

#include "common/no_throw.h"

namespace halvern {
namespace {

using nlohmann::json;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

json ParseJsonText(std::string_view text) {
  if (text.find('\0') != std::string_view::npos || text.substr(0, 3) == kByteOrderMark) {
    return json(json::value_t::discarded);
  }
  return json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false,
                     /*ignore_comments=*/false);
}

bool WithinJsonDepth(const json& value) {
  // Each container waiting to be walked, with its own depth.
  std::vector<std::pair<const json*, std::size_t>> pending;
  if (value.is_structured()) pending.emplace_back(&value, 1);
  while (!pending.empty()) {
    const auto [container, depth] = pending.back();
    pending.pop_back();
    if (depth > kMaxJsonDepth) return false;
    for (const json& child : *container) {
      if (child.is_structured()) pending.emplace_back(&child, depth + 1);
    }
  }
  return true;
}

std::optional<std::string> DumpCompact(const json& value) noexcept {
  return NoThrow<std::optional<std::string>>(std::nullopt, [&]() -> std::optional<std::string> {
    if (!WithinJsonDepth(value)) return std::nullopt;
    return value.dump(-1, ' ', false, json::error_handler_t::strict);
  });
}

}  // namespace halvern
