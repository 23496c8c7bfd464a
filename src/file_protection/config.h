// The configuration a file-protection object is made from.
#pragma once

#include <string>
#include <utility>

#include <boost/filesystem/path.hpp>

#include "common/engine_settings.h"

namespace halvern {

// A plain record held by value, copyable and movable.
struct FileProtectionConfig {
  FileProtectionConfig() = default;
  // Copies the four settings; the other texts stay empty and the history is
  // kept until the engine says otherwise.
  explicit FileProtectionConfig(EngineSettings engine_settings)
      : settings(std::move(engine_settings)) {}

  EngineSettings settings;                // the engine's settings as they were at enable
  boost::filesystem::path quarantine_dir; // where disarmed copies go, as the host named it
  std::string driver_service_name;        // UTF-8
  std::string driver_altitude;            // UTF-8
  bool keep_history = true;               // whether the scan history is opened
};

}  // namespace halvern
