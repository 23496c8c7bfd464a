#include "interface/quarantine_text.h"

#include "common/no_throw.h"
#include "common/result_codes.h"
#include "interface/host_text.h"
#include "platform/path.h"
#include "platform/utf.h"

namespace halvern {
namespace {

// The path's text, valid UTF-8 whatever the index held.
std::string PathText(const boost::filesystem::path& path) {
  return platform::SanitizeUtf8(platform::PathToUtf8(path));
}

}  // namespace

nlohmann::json QuarantineEntryToJson(const boost::filesystem::path& original,
                                     const boost::filesystem::path& quarantined) {
  return nlohmann::json{{"original", PathText(original)}, {"quarantined", PathText(quarantined)}};
}

nlohmann::json QuarantineListToJson(const QuarantineList& list) {
  nlohmann::json data = nlohmann::json::array();
  if (list.code == kOk) {
    for (const auto& [original, quarantined] : list.entries) {
      data.push_back(QuarantineEntryToJson(original, quarantined));
    }
  }
  return nlohmann::json{{"data", std::move(data)}, {"result", list.code}};
}

char* QuarantineListText(const QuarantineList& list) noexcept {
  return NoThrow<char*>(nullptr, [&] { return NewHostJson(QuarantineListToJson(list)); });
}

char* QuarantineListErrorJson(int32_t code) noexcept {
  return QuarantineListText(QuarantineList{code, {}});
}

}  // namespace halvern
