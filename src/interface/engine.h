// Engine: the one instance that HvCreate makes and HvDestroy ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>

#include "common/engine_settings.h"
#include "file_protection/events.h"

namespace halvern {

class FileProtection;
class WebProtection;

// Not copyable. Reached only by host threads under ApiMutex (and at unload,
// when no export runs); it needs that external synchronisation. The
// file-protection object is not one of its fields: it is a process-wide
// singleton that the instance makes, reaches and destroys.
class Engine {
 public:
  Engine(boost::filesystem::path data_dir, boost::filesystem::path library_dir);
  // Destroys the fields in reverse order: web protection first (the engine
  // is told to stop and to exit), then the token-error callback, then the
  // settings. Never touches file protection.
  ~Engine();

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const EngineSettings& settings() const { return settings_; }

  // Store the value; while a file-protection object exists and its scanner
  // is open, it receives the stored value too and hands it to the scanning
  // engine at once (a token also clears the token-error latch). Throw only
  // std::bad_alloc, and then the instance's value may have changed alone.
  void SetApiUrl(std::string url);
  void SetApiToken(std::string token);

  // ---- File protection.

  // Makes the file-protection object from a copy of the settings and the
  // arguments, or keeps the one that exists (the arguments and the current
  // settings are then dropped), and hands it a copy of the token-error
  // callback when one is set. 0; 7 while the API URL or token is empty
  // (nothing is made); 1 when the object cannot be made. Throws only
  // std::bad_alloc (an object already made stays).
  int32_t EnableFileProtection(boost::filesystem::path quarantine_dir,
                               std::string driver_service_name, std::string driver_altitude,
                               bool keep_history);
  // Destroys the object, if any; the caller has stopped it. It goes with
  // the last callback that still holds it.
  void DisableFileProtection() noexcept;
  // The object, or null. Owned by its singleton, not by the instance.
  FileProtection* GetFileProtection() const noexcept;
  // Replaces the token-error callback (empty clears it) and hands a copy to
  // an existing object. Throws only std::bad_alloc.
  void SetOnTokenErrorEvent(TokenErrorCallback callback);

  // ---- Web protection.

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
  // The file-protection object whose scanner is open, or null: the one that
  // a new URL or token reaches.
  FileProtection* StartedFileProtection() const noexcept;

  EngineSettings settings_;
  TokenErrorCallback on_token_error_;  // empty until the host sets one
  std::unique_ptr<WebProtection> web_protection_;
};

}  // namespace halvern
