// The instance's settings; copies head the file- and web-protection objects.
#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

namespace halvern {

// A plain record. The directories are fixed at creation; URL and token are
// empty until the host sets them.
struct EngineSettings {
  boost::filesystem::path data_dir;     // "protected", "model", "web_protection" lie under it
  boost::filesystem::path library_dir;  // driver files and the web engine's libraries
  std::string api_url;                  // UTF-8, byte for byte as the host gave it
  std::string api_token;                // UTF-8, byte for byte as the host gave it
};

}  // namespace halvern
