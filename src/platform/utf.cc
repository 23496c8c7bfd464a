#include "platform/utf.h"

#include <boost/nowide/utf/convert.hpp>

namespace halvern::platform {

std::u16string Utf8ToUtf16(std::string_view text) {
  return boost::nowide::utf::convert_string<char16_t>(text.data(), text.data() + text.size());
}

std::string Utf16ToUtf8(std::u16string_view text) {
  return boost::nowide::utf::convert_string<char>(text.data(), text.data() + text.size());
}

std::string Utf16ToUtf8(const char16_t* text) {
  if (text == nullptr) return {};
  return Utf16ToUtf8(std::u16string_view(text));
}

std::string SanitizeUtf8(std::string_view text) { return Utf16ToUtf8(Utf8ToUtf16(text)); }

}  // namespace halvern::platform
