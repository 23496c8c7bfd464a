#include "interface/engine.h"

#include <exception>
#include <utility>

#include <fmt/format.h>

#include "common/log.h"
#include "common/no_throw.h"
#include "common/result_codes.h"
#include "file_protection/file_protection.h"
#include "web_protection/web_protection.h"

namespace halvern {

Engine::Engine(boost::filesystem::path data_dir, boost::filesystem::path library_dir) {
  settings_.data_dir = std::move(data_dir);
  settings_.library_dir = std::move(library_dir);
}

Engine::~Engine() { DestroyWebProtection(std::move(web_protection_)); }

void Engine::SetApiUrl(std::string url) {
  settings_.api_url = std::move(url);
  if (FileProtection* object = StartedFileProtection()) object->SetApiUrl(settings_.api_url);
}

void Engine::SetApiToken(std::string token) {
  settings_.api_token = std::move(token);
  if (FileProtection* object = StartedFileProtection()) object->SetApiToken(settings_.api_token);
}

int32_t Engine::EnableWebProtection() {
  try {
    auto fresh = std::make_unique<WebProtection>(settings_);
    DestroyWebProtection(std::exchange(web_protection_, std::move(fresh)));
    return kOk;
  } catch (const std::exception& e) {
    NoThrow([&] { LogError(fmt::format("EnableWebProtection failed: {}", e.what())); });
    return kFailed;
  }
}

void Engine::DisableWebProtection() { DestroyWebProtection(std::move(web_protection_)); }

WebProtection* Engine::GetWebProtection() const { return web_protection_.get(); }

void Engine::DestroyWebProtection(std::unique_ptr<WebProtection> object) noexcept { object.reset(); }

}  // namespace halvern
