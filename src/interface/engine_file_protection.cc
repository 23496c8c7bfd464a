// The instance's side of file protection: the object it makes, reaches and
// destroys, and the token-error callback it keeps for every object it makes.
#include <utility>

#include "common/result_codes.h"
#include "file_protection/file_protection.h"
#include "interface/engine.h"

namespace halvern {

int32_t Engine::EnableFileProtection(boost::filesystem::path quarantine_dir,
                                     std::string driver_service_name, std::string driver_altitude,
                                     bool keep_history) {
  if (settings_.api_token.empty() || settings_.api_url.empty()) return kBadArgument;
  FileProtectionConfig config(settings_);
  config.quarantine_dir = std::move(quarantine_dir);
  config.driver_service_name = std::move(driver_service_name);
  config.driver_altitude = std::move(driver_altitude);
  config.keep_history = keep_history;
  FileProtection* object = FileProtection::CreateInstance(config);
  if (object == nullptr) return kFailed;
  // Also to an object that existed already: its callback follows the
  // instance's.
  if (on_token_error_) object->SetOnTokenErrorEvent(on_token_error_);
  return kOk;
}

void Engine::DisableFileProtection() noexcept { FileProtection::DestroyInstance(); }

FileProtection* Engine::GetFileProtection() const noexcept { return FileProtection::Instance(); }

void Engine::SetOnTokenErrorEvent(TokenErrorCallback callback) {
  on_token_error_ = std::move(callback);
  if (FileProtection* object = GetFileProtection()) object->SetOnTokenErrorEvent(on_token_error_);
}

FileProtection* Engine::StartedFileProtection() const noexcept {
  FileProtection* object = GetFileProtection();
  return object != nullptr && object->IsScannerInitialized() ? object : nullptr;
}

}  // namespace halvern
