// The exports of web protection. Each one checks the instance (and the
// web-protection object), catches everything and calls the core.
#include "halvern.h"
#include "interface/instance.h"
#include "web_protection/web_protection.h"

using namespace halvern;

namespace {

// An export that needs the web-protection object: 3 without the instance or
// the object, otherwise the method's code.
int32_t OnWebProtection(int32_t (WebProtection::*method)() noexcept) noexcept {
  return Serialised([&]() EXCLUSIVE_LOCKS_REQUIRED(ApiMutex) -> int32_t {
    if (!EngineInstance) return HV_NO_INSTANCE;
    WebProtection* web_protection = EngineInstance->GetWebProtection();
    if (web_protection == nullptr) return HV_NO_INSTANCE;
    return (web_protection->*method)();
  });
}

}  // namespace

extern "C" {

HV_EXPORT int32_t HvEnableWebProtection(const char* /*unused*/, size_t /*unused_length*/) {
  return Serialised([&]() EXCLUSIVE_LOCKS_REQUIRED(ApiMutex) -> int32_t {
    if (!EngineInstance) return HV_NO_INSTANCE;
    return EngineInstance->EnableWebProtection();
  });
}

HV_EXPORT void HvDisableWebProtection(void) {
  Serialised([&]() EXCLUSIVE_LOCKS_REQUIRED(ApiMutex) -> int32_t {
    if (EngineInstance) EngineInstance->DisableWebProtection();
    return HV_OK;
  });
}

HV_EXPORT int32_t HvWebProtectionStart(void) { return OnWebProtection(&WebProtection::Start); }

HV_EXPORT int32_t HvWebProtectionStop(void) { return OnWebProtection(&WebProtection::Stop); }

HV_EXPORT int32_t HvWebProtectionDriverInstall(void) {
  return OnWebProtection(&WebProtection::InstallDriver);
}

HV_EXPORT int32_t HvWebProtectionDriverIsInstalled(void) {
  return OnWebProtection(&WebProtection::IsDriverInstalled);
}

HV_EXPORT int32_t HvWebProtectionDriverIsRunning(void) {
  return OnWebProtection(&WebProtection::IsDriverRunning);
}

HV_EXPORT int32_t HvWebProtectionDriverStart(void) {
  return OnWebProtection(&WebProtection::StartDriver);
}

HV_EXPORT int32_t HvWebProtectionDriverStop(void) {
  return OnWebProtection(&WebProtection::StopDriver);
}

HV_EXPORT int32_t HvWebProtectionDriverUninstall(void) {
  return OnWebProtection(&WebProtection::UninstallDriver);
}

}  // extern "C"
