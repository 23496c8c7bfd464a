#include "web_protection/web_protection.h"

#include <fmt/format.h>

#include "common/data_dir_names.h"
#include "common/log.h"
#include "common/no_throw.h"
#include "common/result_codes.h"
#include "platform/path.h"
#include "web_protection/service_control.h"

namespace halvern {
namespace {

// True for a success; otherwise logs "<step> failed: <error>".
bool Succeeded(const SkelderReply& reply, const char* step) {
  if (reply.succeeded()) return true;
  LogError(fmt::format("{} failed: {}", step, reply.error));
  return false;
}

}  // namespace

WebProtection::WebProtection(const EngineSettings& settings)
    : settings_(settings), service_name_("Vornet"), library_(settings_.library_dir) {}

WebProtection::~WebProtection() { library_.Shutdown(); }

int32_t WebProtection::Start() noexcept {
  return NoThrow<int32_t>(kFailed, [&]() -> int32_t {
    const std::string work_dir = platform::PathToUtf8(settings_.data_dir / kWebProtectionDirName);
    if (!Succeeded(library_.Init(work_dir, 3600, 0, 0, 0, false), "LibSkelder_Init") ||
        !Succeeded(library_.SetEndpoint(settings_.api_url), "LibSkelder_SetEndpoint") ||
        !Succeeded(library_.SetToken(settings_.api_token), "LibSkelder_SetToken") ||
        !Succeeded(library_.SetVornetDriver(true), "LibSkelder_SetVornetDriver") ||
        !Succeeded(library_.SetReporterCallbackLevel(1), "LibSkelder_SetReporterLogLevel") ||
        !Succeeded(library_.Start(), "LibSkelder_Start")) {
      return kFailed;
    }
    return kOk;
  });
}

int32_t WebProtection::Stop() noexcept {
  return NoThrow<int32_t>(kFailed, [&]() -> int32_t {
    if (!Succeeded(library_.Stop(), "LibSkelder_Stop") ||
        !Succeeded(library_.Exit(), "LibSkelder_Exit")) {
      return kFailed;
    }
    return kOk;
  });
}

int32_t WebProtection::InstallDriver() noexcept {
  return NoThrow<int32_t>(kFailed, [&] {  // the path join may run out of memory
    return ServiceControl::InstallKernelDriver(service_name_, settings_.library_dir / "vornet.sys");
  });
}

int32_t WebProtection::IsDriverInstalled() noexcept { return ServiceControl::IsInstalled(service_name_); }

int32_t WebProtection::IsDriverRunning() noexcept { return ServiceControl::IsRunning(service_name_); }

int32_t WebProtection::StartDriver() noexcept { return ServiceControl::Start(service_name_); }

int32_t WebProtection::StopDriver() noexcept { return ServiceControl::StopLocked(service_name_); }

int32_t WebProtection::UninstallDriver() noexcept { return ServiceControl::Uninstall(service_name_); }

}  // namespace halvern
