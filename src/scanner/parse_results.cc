// The engine's result JSON read into ScanResult records, with the token-error
// test on the last element.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/json_number.h"
#include "common/json_text.h"
#include "common/log.h"
#include "scanner/scanner.h"

namespace halvern {
namespace {

using nlohmann::json;

enum class Booleans { kRefused, kAsNumber };

// For the keys that allow it, a boolean counts as 0 or 1; every number
// converts as JsonToInteger says.
template <typename T>
std::optional<T> ToNumber(const json& value, Booleans booleans) {
  if (value.is_boolean()) {
    if (booleans == Booleans::kRefused) return std::nullopt;
    return static_cast<T>(value.get<bool>() ? 1 : 0);
  }
  return JsonToInteger<T>(value);
}

const json* Member(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() ? &*it : nullptr;
}

template <typename T>
std::optional<T> NumberAt(const json& object, const char* key, Booleans booleans) {
  const json* member = Member(object, key);
  if (member == nullptr) return std::nullopt;
  return ToNumber<T>(*member, booleans);
}

const std::string* StringAt(const json& object, const char* key) {
  const json* member = Member(object, key);
  if (member == nullptr || !member->is_string()) return nullptr;
  return &member->get_ref<const std::string&>();
}

const json* DetailsOf(const json& element) {
  if (!element.is_object()) return nullptr;
  const json* details = Member(element, "details");
  return details != nullptr && details->is_object() ? details : nullptr;
}

std::optional<ScanResult> ReadElement(const json& element) {
  const json* details = DetailsOf(element);
  if (details == nullptr) return std::nullopt;
  const std::string* path = StringAt(element, "path");
  const auto status = NumberAt<int32_t>(element, "status", Booleans::kRefused);
  const auto message_id = NumberAt<uint32_t>(*details, "userMessageId", Booleans::kAsNumber);
  const std::string* message = StringAt(*details, "userMessage");
  const std::string* hash = StringAt(element, "hash");
  const auto size = NumberAt<uint64_t>(element, "fileSize", Booleans::kRefused);
  const auto duration = NumberAt<uint32_t>(element, "scanDuration", Booleans::kAsNumber);
  if (!path || !status || !message_id || !message || !hash || !size || !duration) {
    return std::nullopt;
  }
  ScanResult result;
  result.file_path = *path;
  result.status = *status;
  result.error = *message_id;
  result.details = *message;
  result.hash = *hash;
  result.file_size = *size;
  result.scan_duration = *duration;
  return result;
}

bool IsTokenError(int32_t error_id) {
  return error_id == 400 || error_id == 401 || error_id == 403;
}

std::vector<ScanResult> Unreadable(const char* reason) {
  LogError(std::string("Scanner result cannot be read: ") + reason);
  return {};
}

}  // namespace

std::vector<ScanResult> Scanner::ParseResults(std::string_view text, ScanOutcomeHandler* handler) {
  const json value = ParseJsonText(text);
  if (value.is_discarded()) return Unreadable("not JSON");
  if (!value.is_array()) {
    LogError("Scanner result is not an array");
    return {};
  }
  if (value.empty()) return {};

  const json* last_details = DetailsOf(value.back());
  const auto error_id =
      last_details ? NumberAt<int32_t>(*last_details, "errorId", Booleans::kAsNumber) : std::nullopt;
  if (!error_id) return Unreadable("the last element has no error id");
  if (IsTokenError(*error_id)) {
    uint8_t clear = 0;
    if (TokenErrorLatch.compare_exchange_strong(clear, 1) && handler != nullptr) {
      handler->OnTokenError(*error_id);
    }
    return {};
  }

  std::vector<ScanResult> results;
  results.reserve(value.size());
  for (const json& element : value) {
    std::optional<ScanResult> result = ReadElement(element);
    if (!result) return Unreadable("an element lacks a key or holds a wrong type");
    results.push_back(std::move(*result));
  }
  return results;
}

}  // namespace halvern
