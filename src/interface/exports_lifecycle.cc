// The exports of the instance's life cycle and settings. Each one converts its
// arguments, catches everything and calls the core.
#include <optional>
#include <string>
#include <string_view>

#include "halvern.h"
#include "interface/host_args.h"
#include "interface/host_text.h"
#include "interface/instance.h"
#include "interface/lifecycle.h"
#include "interface/host_log.h"
#include "interface/version.h"

using namespace halvern;

namespace {

// The URL or the token: 3 without the instance; 7 for an empty text or one
// that the boundary refuses (a NUL inside would cut it short on its way to
// the engines), and the stored value stays.
int32_t StoreSetting(const char* text, size_t length, void (Engine::*store)(std::string)) noexcept {
  return Serialised([&]() EXCLUSIVE_LOCKS_REQUIRED(ApiMutex) {
    if (!EngineInstance) return HV_NO_INSTANCE;
    const std::optional<std::string_view> value = NulFreeTextArgument(text, length);
    if (!value || value->empty()) return HV_BAD_ARGUMENT;
    (EngineInstance.get()->*store)(std::string(*value));
    return HV_OK;
  });
}

}  // namespace

extern "C" {

HV_EXPORT int32_t HvCreate(const char* data_dir, size_t data_dir_length, const char* library_dir,
                           size_t library_dir_length) {
  return Serialised([&]() EXCLUSIVE_LOCKS_REQUIRED(ApiMutex) {
    return CreateEngine(data_dir, data_dir_length, library_dir, library_dir_length);
  });
}

HV_EXPORT int32_t HvDestroy(void) {
  return Serialised([&]() EXCLUSIVE_LOCKS_REQUIRED(ApiMutex) { return DestroyEngine(); });
}

HV_EXPORT void HvGetVersion(HvVersion* version) { FillVersion(version); }

HV_EXPORT void HvFreeString(char* text) { FreeHostString(text); }

HV_EXPORT int32_t HvSetApiUrl(const char* url, size_t url_length) {
  return StoreSetting(url, url_length, &Engine::SetApiUrl);
}

HV_EXPORT int32_t HvSetApiToken(const char* token, size_t token_length) {
  return StoreSetting(token, token_length, &Engine::SetApiToken);
}

HV_EXPORT int32_t HvSetOnLogEvent(HvOnLogEvent callback) {
  SetLogger(callback);
  return HV_OK;
}

}  // extern "C"
