// The exports that enable, start, stop and disable file protection and set
// its events. Each one checks its preconditions, converts its arguments,
// catches everything and calls the core once.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/filesystem/path.hpp>

#include "halvern.h"
#include "interface/callback_adapters.h"
#include "interface/host_args.h"
#include "interface/lifecycle.h"
#include "interface/preconditions.h"

using namespace halvern;

namespace {

// An event setter: 3, 4, then the object's setter with the wrapped pointer.
template <typename Pointer, typename Wrap, typename Setter>
int32_t SetEvent(Pointer callback, Wrap wrap, Setter setter) noexcept {
  return WithFileProtection(Needs::kObject, [&](FileProtection& object) {
    (object.*setter)(wrap(callback));
    return kOk;
  });
}

// A name that reaches a NUL-terminated interface (the service manager, the
// registry, the driver client): refused when empty, as bytes the boundary
// refuses, or holding a NUL.
std::optional<std::string> RequiredName(const char* text, size_t length) {
  const std::optional<std::string_view> name = NulFreeTextArgument(text, length);
  if (!name || name->empty()) return std::nullopt;
  return std::string(*name);
}

}  // namespace

extern "C" {

HV_EXPORT int32_t HvEnableFileProtection(const char* quarantine_dir, size_t quarantine_dir_length,
                                         const char* driver_service_name,
                                         size_t driver_service_name_length,
                                         const char* driver_altitude,
                                         size_t driver_altitude_length, bool keep_history) {
  return Serialised([&]() EXCLUSIVE_LOCKS_REQUIRED(ApiMutex) -> int32_t {
    if (!EngineInstance) return kNoInstance;
    std::optional<boost::filesystem::path> quarantine =
        DirectoryArgument(quarantine_dir, quarantine_dir_length);
    std::optional<std::string> service = RequiredName(driver_service_name, driver_service_name_length);
    std::optional<std::string> altitude = RequiredName(driver_altitude, driver_altitude_length);
    if (!quarantine || quarantine->empty() || !service || !altitude) return kBadArgument;
    return EngineInstance->EnableFileProtection(std::move(*quarantine), std::move(*service),
                                                std::move(*altitude), keep_history);
  });
}

HV_EXPORT int32_t HvDisableFileProtection(void) {
  return Serialised([&]() EXCLUSIVE_LOCKS_REQUIRED(ApiMutex) -> int32_t {
    if (!EngineInstance) return kNoInstance;
    EndFileProtection(*EngineInstance);
    return kOk;
  });
}

HV_EXPORT int32_t HvStartFileProtection(void) {
  return WithFileProtection(Needs::kObject, [](FileProtection& object) { return object.Start(); });
}

HV_EXPORT int32_t HvStopFileProtection(void) {
  return WithFileProtection(Needs::kObject, [](FileProtection& object) { return object.Stop(); });
}

HV_EXPORT int32_t HvSetOnTokenErrorEvent(HvOnTokenErrorEvent callback) {
  return Serialised([&]() EXCLUSIVE_LOCKS_REQUIRED(ApiMutex) -> int32_t {
    if (!EngineInstance) return kNoInstance;
    EngineInstance->SetOnTokenErrorEvent(WrapOnTokenError(callback));
    return kOk;
  });
}

HV_EXPORT int32_t HvSetOnFileDownloadedEvent(HvOnFileDownloadedEvent callback) {
  return SetEvent(callback, WrapOnDownloadDetected, &FileProtection::SetOnFileDownloadedEvent);
}

HV_EXPORT int32_t HvSetOnScanStartEvent(HvOnScanStartEvent callback) {
  return SetEvent(callback, WrapOnScanStart, &FileProtection::SetOnScanStartEvent);
}

HV_EXPORT int32_t HvSetOnScanEndEvent(HvOnScanEndEvent callback) {
  return SetEvent(callback, WrapOnScanEnd, &FileProtection::SetOnScanEndEvent);
}

HV_EXPORT int32_t HvSetOnScanCancelEvent(HvOnScanCancelEvent callback) {
  return SetEvent(callback, WrapOnScanCancel, &FileProtection::SetOnScanCancelEvent);
}

HV_EXPORT int32_t HvSetOnMalwareDetectedEvent(HvOnMalwareDetectedEvent callback) {
  return SetEvent(callback, WrapOnMalwareDetected, &FileProtection::SetOnMalwareDetectedEvent);
}

}  // extern "C"
