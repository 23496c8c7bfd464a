// Texts the host owns: allocated here, released by the host with HvFreeString.
#pragma once

#include <cstdint>
#include <string_view>

namespace halvern {

// A new NUL-terminated copy of the text that the host owns and releases with
// HvFreeString (FreeHostString). Null when memory runs out.
char* NewHostString(std::string_view text) noexcept;

// Releases a text made by NewHostString; null is ignored.
void FreeHostString(char* text) noexcept;

// The complete text of a history page that carries only `code`: no records
// and both counts 0, e.g. {"data":[],"pages_count":0,"records_count":0,
// "result":104}. A new text the host owns; null when memory runs out.
char* HistoryPageErrorJson(int32_t code) noexcept;

}  // namespace halvern
