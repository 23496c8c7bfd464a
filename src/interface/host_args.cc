#include "interface/host_args.h"

#include "platform/path.h"

namespace halvern {

std::optional<std::string_view> TextArgument(const char* text, std::size_t length) noexcept {
  if (length == 0) return std::string_view();
  if (text == nullptr) return std::nullopt;
  return std::string_view(text, length);
}

std::optional<std::string_view> NulFreeTextArgument(const char* text, std::size_t length) noexcept {
  const std::optional<std::string_view> bytes = TextArgument(text, length);
  if (!bytes || bytes->find('\0') != std::string_view::npos) return std::nullopt;
  return bytes;
}

std::optional<boost::filesystem::path> DirectoryArgument(const char* text, std::size_t length) {
  const std::optional<std::string_view> bytes = NulFreeTextArgument(text, length);
  if (!bytes) return std::nullopt;
  return platform::HostTextToPath(*bytes);
}

}  // namespace halvern
