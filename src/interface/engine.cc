#include "interface/engine.h"

#include <utility>

namespace halvern {

Engine::Engine(boost::filesystem::path data_dir, boost::filesystem::path library_dir) {
  settings_.data_dir = std::move(data_dir);
  settings_.library_dir = std::move(library_dir);
}

Engine::~Engine() = default;

void Engine::SetApiUrl(std::string url) { settings_.api_url = std::move(url); }

void Engine::SetApiToken(std::string token) { settings_.api_token = std::move(token); }

}  // namespace halvern
