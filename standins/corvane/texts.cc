/*
 * Converts texts between the C interface's raw pointers and C++ strings, with a NULL pointer and
 * std::nullopt standing for each other.
 */
#include "texts.h"

#include <cstdlib>
#include <cstring>

#include <boost/nowide/utf/convert.hpp>

namespace halvern::corvane {
namespace {

template <typename Char>
Char* NewCopy(const std::basic_string<Char>& text) {
  // The extra unit is the terminator: two char16_t units take (2 + 1) * 2 = 6 bytes. malloc
  // answers NULL on failure instead of throwing, and that NULL is passed on.
  const std::size_t bytes = (text.size() + 1) * sizeof(Char);
  auto* copy = static_cast<Char*>(std::malloc(bytes));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

}  // namespace

std::optional<std::u16string> CopyText(const char16_t* text) {
  if (text == nullptr) return std::nullopt;
  return std::u16string(text);
}

const char16_t* Units(const std::optional<std::u16string>& text) {
  return text ? text->c_str() : nullptr;
}

std::string ForLog(const char16_t* text) {
  if (text == nullptr) return "(null)";
  const std::u16string_view units(text);
  return boost::nowide::utf::convert_string<char>(units.data(), units.data() + units.size());
}

char16_t* NewText(const std::u16string& text) { return NewCopy(text); }

char* NewText(const std::string& text) { return NewCopy(text); }

}  // namespace halvern::corvane
