// The exports of the instance's life cycle and settings. Each one converts its
// arguments, catches everything and calls the core.
#include <string>

#include "halvern.h"
#include "interface/host_text.h"
#include "interface/instance.h"
#include "interface/lifecycle.h"
#include "interface/host_log.h"
#include "interface/version.h"

using namespace halvern;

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
  return Serialised([&]() EXCLUSIVE_LOCKS_REQUIRED(ApiMutex) {
    if (!EngineInstance) return HV_NO_INSTANCE;
    if (url_length == 0) return HV_BAD_ARGUMENT;
    EngineInstance->SetApiUrl(std::string(url, url_length));
    return HV_OK;
  });
}

HV_EXPORT int32_t HvSetApiToken(const char* token, size_t token_length) {
  return Serialised([&]() EXCLUSIVE_LOCKS_REQUIRED(ApiMutex) {
    if (!EngineInstance) return HV_NO_INSTANCE;
    if (token_length == 0) return HV_BAD_ARGUMENT;
    EngineInstance->SetApiToken(std::string(token, token_length));
    return HV_OK;
  });
}

HV_EXPORT int32_t HvSetOnLogEvent(HvOnLogEvent callback) {
  SetLogger(callback);
  return HV_OK;
}

}  // extern "C"
