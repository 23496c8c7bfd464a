// Engine: the one instance that HvCreate makes and HvDestroy ends.
#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

#include "interface/engine_settings.h"

namespace halvern {

// Not copyable. Reached only by host threads under ApiMutex (and at unload,
// when no export runs); it needs that external synchronisation.
class Engine {
 public:
  Engine(boost::filesystem::path data_dir, boost::filesystem::path library_dir);
  // Destroys the fields in reverse order. Never touches file protection.
  ~Engine();

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const EngineSettings& settings() const { return settings_; }

  void SetApiUrl(std::string url);
  void SetApiToken(std::string token);

 private:
  EngineSettings settings_;
};

}  // namespace halvern
