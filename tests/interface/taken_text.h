// A text the library made for the host, read and released.
#pragma once

#include <string>

#include "interface/host_text.h"

namespace halvern::test {

// The text ("(null)" for null), released with FreeHostString.
inline std::string TakenText(char* text) {
  std::string copy = text != nullptr ? text : "(null)";
  FreeHostString(text);
  return copy;
}

}  // namespace halvern::test
