// WebProtection: the object that the instance owns while web protection is
// enabled. It starts and stops the web-protection engine with the settings it
// was made with, shuts the engine down when it goes, and controls the
// engine's network driver's service. It keeps no started state: the engine
// receives exactly the calls that the host's requests cause.
//
// Thread safety: external synchronisation; every method runs on a host thread
// under ApiMutex (the destructor also at unload).
#pragma once

#include <cstdint>
#include <string>

#include "common/engine_settings.h"
#include "web_protection/skelder_api.h"

namespace halvern {

class WebProtection {
 public:
  // Copies the settings and makes sure that the engine is loaded from their
  // library directory; throws the loader's std::runtime_error when it cannot
  // be, and then no object exists. Calls no entry point.
  explicit WebProtection(const EngineSettings& settings);
  // Has the engine stop and exit (replies ignored), whether or not it was
  // started. The engine's libraries stay loaded.
  ~WebProtection();

  WebProtection(const WebProtection&) = delete;
  WebProtection& operator=(const WebProtection&) = delete;

  // Init (work directory, 3600, 0, 0, 0, false), endpoint, token, network
  // driver on, reporter level 1, start: 0 when all succeeded; at the first
  // failure its text is logged at the error level with the reply's error and
  // the answer is 1 (the later calls are not made, nothing is undone).
  int32_t Start() noexcept;
  // Stop, then exit: 0, or 1 at the first failure (logged as above).
  int32_t Stop() noexcept;

  // The network driver's service, by ServiceControl (codes there). The image
  // is "vornet.sys" in the library directory.
  int32_t InstallDriver() noexcept;
  int32_t IsDriverInstalled() noexcept;
  int32_t IsDriverRunning() noexcept;
  int32_t StartDriver() noexcept;
  int32_t StopDriver() noexcept;
  int32_t UninstallDriver() noexcept;

  const EngineSettings& settings() const { return settings_; }
  const std::string& service_name() const { return service_name_; }

 private:
  // Constant after construction.
  const EngineSettings settings_;
  const std::string service_name_;
  SkelderApi library_;
};

}  // namespace halvern
