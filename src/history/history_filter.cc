#include "history/history_filter.h"

#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/json_number.h"
#include "common/json_text.h"
#include "common/result_codes.h"

namespace halvern {
namespace {

using nlohmann::json;

// Booleans, texts and other types are refused; numbers convert as
// JsonToInteger says.
template <typename Integer>
std::optional<Integer> ReadNumber(const json& object, const char* key) {
  const auto member = object.find(key);
  if (member == object.end()) return std::nullopt;
  return JsonToInteger<Integer>(*member);
}

// A NUL is refused too: the store binds texts up to their first NUL, so the
// text would select the rows of another name.
std::optional<std::string> ReadString(const json& object, const char* key) {
  const auto member = object.find(key);
  if (member == object.end() || !member->is_string()) return std::nullopt;
  const std::string& text = member->get_ref<const std::string&>();
  if (text.find('\0') != std::string::npos) return std::nullopt;
  return text;
}

}  // namespace

std::optional<ScanFilter> ParseScanFilter(const char* text, std::size_t length) {
  if (text == nullptr) return std::nullopt;
  const json value = ParseJsonText(std::string_view(text, length));
  if (!value.is_object()) return std::nullopt;  // a failed parse is "discarded"

  const auto from_s = ReadNumber<int64_t>(value, "from_s");
  const auto to_s = ReadNumber<int64_t>(value, "to_s");
  auto file_name = ReadString(value, "file_name");
  auto where_from = ReadString(value, "where_from");
  const auto scan_result = ReadNumber<int32_t>(value, "scan_result");
  if (!from_s || !to_s || !file_name || !where_from || !scan_result) return std::nullopt;
  return ScanFilter{*from_s, *to_s, std::move(*file_name), std::move(*where_from), *scan_result};
}

int32_t DeleteWithFilterText(ScanHistory& history, const char* text, std::size_t length) {
  const std::optional<ScanFilter> filter = ParseScanFilter(text, length);
  if (!filter) return kBadArgument;
  return history.Delete(*filter);
}

ScanHistoryPage QueryWithFilterText(ScanHistory& history, const char* text, std::size_t length,
                                    int32_t page_size, int32_t page) {
  const std::optional<ScanFilter> filter = ParseScanFilter(text, length);
  if (!filter) return ScanHistoryPage{kBadArgument, {}, 0, 0};
  return history.Query(*filter, page_size, page);
}

}  // namespace halvern
