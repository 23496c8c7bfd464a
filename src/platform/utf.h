// Text conversions between UTF-8 and UTF-16. Every invalid sequence, and
// every unpaired surrogate, becomes U+FFFD; the results are always valid.
// Pure functions, safe for concurrent use.
#pragma once

#include <string>
#include <string_view>

namespace halvern::platform {

// Each maximal subpart of an invalid sequence (an overlong form, an encoded
// surrogate, a code point beyond U+10FFFF, a byte that starts no sequence, a
// sequence cut short) becomes one U+FFFD, and the next byte starts afresh:
// a separator after a broken sequence survives.
std::u16string Utf8ToUtf16(std::string_view text);

// A high surrogate followed by a unit that is not a low surrogate consumes
// both units into one U+FFFD; a lone low surrogate or a trailing high
// surrogate becomes one U+FFFD each.
std::string Utf16ToUtf8(std::u16string_view text);

// Reads a NUL-terminated UTF-16 text; a null pointer reads as empty.
std::string Utf16ToUtf8(const char16_t* text);

// UTF-8 to UTF-16 and back: valid text comes through unchanged, anything
// else has its invalid sequences replaced.
std::string SanitizeUtf8(std::string_view text);

}  // namespace halvern::platform
