#include "platform/process.h"

#include <unistd.h>

#include <cstddef>

#include "platform/utf.h"

namespace halvern::platform {
namespace {

constexpr std::size_t kFirstSize = 260;
constexpr std::size_t kLargestSize = 65536;

}  // namespace

std::string GetProcessImagePath(uint32_t process_id) {
  const std::string link = "/proc/" + std::to_string(process_id) + "/exe";
  // readlink cuts a long target to the buffer without saying so: a result
  // that fills the buffer may be cut, so only a shorter one is whole.
  for (std::size_t size = kFirstSize; size <= kLargestSize; size *= 2) {
    std::string buffer(size, '\0');
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < size) {
      buffer.resize(static_cast<std::size_t>(length));
      return SanitizeUtf8(buffer);
    }
  }
  return {};
}

}  // namespace halvern::platform
