// Engine: the one instance that HvCreate makes and HvDestroy ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>

#include "common/engine_settings.h"

namespace halvern {

class WebProtection;

// Not copyable. Reached only by host threads under ApiMutex (and at unload,
// when no export runs); it needs that external synchronisation.
class Engine {
 public:
  Engine(boost::filesystem::path data_dir, boost::filesystem::path library_dir);
  // Destroys the fields in reverse order, web protection first (the engine
  // is told to stop and to exit). Never touches file protection.
  ~Engine();

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const EngineSettings& settings() const { return settings_; }

  void SetApiUrl(std::string url);
  void SetApiToken(std::string token);

  // Makes a new web-protection object from a copy of the settings (loading
  // the engine the first time in the process), puts it in place and then
  // destroys the one it replaces. 0; 1 when the object cannot be made: the
  // failure is logged as "EnableWebProtection failed: <text>" at the error
  // level and the previous object, if any, stays as it was.
  int32_t EnableWebProtection();
  // Takes the object out and destroys it; nothing happens without one.
  void DisableWebProtection();
  // The object, or null. Owned by the instance.
  WebProtection* GetWebProtection() const;
  // Destroys one object: the engine is told to stop and to exit. Null is
  // ignored.
  static void DestroyWebProtection(std::unique_ptr<WebProtection> object) noexcept;

 private:
  EngineSettings settings_;
  std::unique_ptr<WebProtection> web_protection_;
};

}  // namespace halvern
