// Random identifiers that keep the names of quarantined and temporary files
// apart.
#pragma once

#include <string>

namespace halvern {

// A new random identifier: a version 4 UUID of the RFC 4122 variant, drawn
// from the system's random source, in the canonical lowercase form of 36
// characters (8-4-4-4-12 hexadecimal digits). Throws boost::uuids::
// entropy_error (a std::runtime_error naming the failing call) when the
// random source fails; no identifier is ever made up otherwise. Reentrant;
// shares no state.
std::string GenerateUuid();

}  // namespace halvern
