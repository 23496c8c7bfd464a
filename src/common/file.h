// The file that a file event concerns.
#pragma once

#include <string>

namespace halvern {

// A plain value record.
struct File {
  std::string path;        // UTF-8, as the driver reported it
  std::string where_from;  // UTF-8: where the file comes from

  bool operator==(const File&) const = default;
};

}  // namespace halvern
