// Texts the host owns: allocated here, released by the host with HvFreeString.
#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "history/scan_history_page.h"

namespace halvern {

// A new NUL-terminated copy of the text that the host owns and releases with
// HvFreeString (FreeHostString). Null when memory runs out.
char* NewHostString(std::string_view text) noexcept;

// Releases a text made by NewHostString; null is ignored.
void FreeHostString(char* text) noexcept;

// The value's compact text (DumpCompact) as a new text the host owns. Null
// when it cannot be written (a string that is not valid UTF-8) or memory
// runs out.
char* NewHostJson(const nlohmann::json& value) noexcept;

// The complete text of a history page that carries only `code`: no records
// and both counts 0, e.g. {"data":[],"pages_count":0,"records_count":0,
// "result":104}. A new text the host owns; null when memory runs out.
char* HistoryPageErrorJson(int32_t code) noexcept;

// The page's text as a new text the host owns. A page that cannot be written
// (a stored text that is not valid UTF-8: the history file was changed from
// outside) answers the error form with 103, as a read that did not complete
// as required. Null when memory runs out.
char* HistoryPageText(const ScanHistoryPage& page) noexcept;

}  // namespace halvern
