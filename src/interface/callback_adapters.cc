#include "interface/callback_adapters.h"

#include <optional>
#include <string>

#include "interface/scan_result_text.h"

namespace halvern {
namespace {

// The host answers through the library's own variable, so the two forms of
// each answer must be the same object shape and numbers.
static_assert(sizeof(HvAction) == sizeof(Action) && alignof(HvAction) == alignof(Action));
static_assert(sizeof(HvDownloadAction) == sizeof(DownloadAction) &&
              alignof(HvDownloadAction) == alignof(DownloadAction));
static_assert(HvActionNone == static_cast<int32_t>(Action::None) &&
              HvActionDelete == static_cast<int32_t>(Action::Delete) &&
              HvActionQuarantine == static_cast<int32_t>(Action::Quarantine));
static_assert(HvDownloadActionSkip == static_cast<int32_t>(DownloadAction::Skip) &&
              HvDownloadActionScan == static_cast<int32_t>(DownloadAction::Scan));

HvFile ToHvFile(const File& file) noexcept {
  return HvFile{file.path.c_str(), file.where_from.c_str()};
}

// Scan start and scan cancel both hand the host the file alone.
std::function<void(const File&)> WrapFileOnly(void (*callback)(HvFile)) {
  if (callback == nullptr) return {};
  return [callback](const File& file) { callback(ToHvFile(file)); };
}

}  // namespace

FileDownloadedCallback WrapOnDownloadDetected(HvOnFileDownloadedEvent callback) {
  if (callback == nullptr) return {};
  return [callback](const File& file, DownloadAction& action) {
    callback(ToHvFile(file), reinterpret_cast<HvDownloadAction*>(&action));
  };
}

ScanStartCallback WrapOnScanStart(HvOnScanStartEvent callback) { return WrapFileOnly(callback); }

ScanEndCallback WrapOnScanEnd(HvOnScanEndEvent callback) {
  if (callback == nullptr) return {};
  return [callback](const File& file, const ScanResults& results) {
    const std::optional<std::string> text = ScanResultsText(results);
    if (!text) return;
    callback(ToHvFile(file), text->c_str(), text->size());
  };
}

ScanCancelCallback WrapOnScanCancel(HvOnScanCancelEvent callback) {
  return WrapFileOnly(callback);
}

MalwareDetectedCallback WrapOnMalwareDetected(HvOnMalwareDetectedEvent callback) {
  if (callback == nullptr) return {};
  return [callback](const File& file, const ScanResults& results, Action& action) {
    const std::optional<std::string> text = ScanResultsText(results);
    if (!text) return;  // the default answer stands: the file is blocked
    callback(ToHvFile(file), text->c_str(), text->size(), reinterpret_cast<HvAction*>(&action));
  };
}

TokenErrorCallback WrapOnTokenError(HvOnTokenErrorEvent callback) {
  if (callback == nullptr) return {};
  return [callback](int32_t code) { callback(static_cast<uint64_t>(static_cast<int64_t>(code))); };
}

}  // namespace halvern
