// Copies of the NUL-terminated UTF-16 texts that cross the C interface,
// which keep a NULL pointer apart from an empty text. Pure functions, safe
// for concurrent use.
#pragma once

#include <optional>
#include <string>

namespace halvern::corvane {

// A copy of `text`; nullopt for NULL. Throws std::bad_alloc.
std::optional<std::u16string> CopyText(const char16_t* text);

// The copy's units, or NULL for nullopt; valid while `text` lives unchanged.
const char16_t* Units(const std::optional<std::u16string>& text);

// `text` as UTF-8 with U+FFFD for each unpaired surrogate (a high one takes
// the unit after it along); "(null)" for NULL.
// Throws std::bad_alloc.
std::string ForLog(const char16_t* text);

// New NUL-terminated copies for the caller to free(); NULL when memory ran out.
char16_t* NewText(const std::u16string& text);
char* NewText(const std::string& text);

}  // namespace halvern::corvane
