#include "file_protection/uuid.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace halvern {

std::string GenerateUuid() {
  // A generator of its own per call: it draws straight from the system's
  // source and keeps nothing between identifiers.
  boost::uuids::random_generator generator;
  return boost::uuids::to_string(generator());
}

}  // namespace halvern
