// Processes: the image path of a running process, read through /proc.
#pragma once

#include <cstdint>
#include <string>

namespace halvern::platform {

// The path of the executable that process `process_id` runs, as UTF-8 (an
// invalid sequence in the file name becomes U+FFFD). Empty when it cannot be
// read: no such process, no permission, or a path longer than 64 KiB. Any
// thread; throws only std::bad_alloc.
std::string GetProcessImagePath(uint32_t process_id);

}  // namespace halvern::platform
