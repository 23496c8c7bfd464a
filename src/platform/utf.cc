#include "platform/utf.h"

#include <cstdint>
#include <optional>

#include <boost/nowide/utf/convert.hpp>

namespace halvern::platform {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

// What a byte allows as the start of a sequence: the sequence's length in
// bytes (0: the byte starts none) and the range of its second byte, which
// excludes overlong forms, encoded surrogates and code points beyond
// U+10FFFF. Every later byte is a continuation, 0x80 to 0xBF.
struct LeadByte {
  int length;
  uint8_t second_low;
  uint8_t second_high;
};

LeadByte ReadLead(uint8_t byte) {
  if (byte < 0x80) return {1, 0, 0};
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

void AppendUtf16(std::u16string& out, char32_t code_point) {
  if (code_point < 0x10000) {
    out.push_back(static_cast<char16_t>(code_point));
    return;
  }
  code_point -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
}

// Decodes the sequence that starts at `at` and moves `at` past what it
// consumed: a whole sequence, or its maximal invalid subpart (at least one
// byte), which answers nothing.
std::optional<char32_t> DecodeOne(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t first = byte(at++);
  const LeadByte lead = ReadLead(first);
  if (lead.length == 0) return std::nullopt;
  if (lead.length == 1) return first;
  char32_t code_point = first & (0x7F >> lead.length);
  for (int k = 1; k < lead.length; ++k, ++at) {
    const uint8_t low = k == 1 ? lead.second_low : 0x80;
    const uint8_t high = k == 1 ? lead.second_high : 0xBF;
    if (at == text.size() || byte(at) < low || byte(at) > high) return std::nullopt;
    code_point = (code_point << 6) | (byte(at) & 0x3F);
  }
  return code_point;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::optional<char32_t> code_point = DecodeOne(text, at);
    AppendUtf16(out, code_point.value_or(kReplacement));
  }
  return out;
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
