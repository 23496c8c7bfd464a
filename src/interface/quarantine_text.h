// The quarantine list as the host reads it: {"data":[{"original":...,
// "quarantined":...},...],"result":code}.
#pragma once

#include <cstdint>

#include <boost/filesystem/path.hpp>
#include <nlohmann/json.hpp>

#include "file_protection/quarantine_list.h"

namespace halvern {

// One element: "original" and "quarantined", each the path's UTF-8 form
// with every invalid sequence replaced by U+FFFD, so the text can always be
// written. Throws only std::bad_alloc.
nlohmann::json QuarantineEntryToJson(const boost::filesystem::path& original,
                                     const boost::filesystem::path& quarantined);

// "data", one element per entry in the list's order (empty unless the code
// is 0), and "result", the list's code. Throws only std::bad_alloc.
nlohmann::json QuarantineListToJson(const QuarantineList& list);

// The list's compact text as a new text the host owns; null when memory
// runs out.
char* QuarantineListText(const QuarantineList& list) noexcept;

// The complete text of a list that carries only `code`, {"data":[],
// "result":code}; a new text the host owns, null when memory runs out.
char* QuarantineListErrorJson(int32_t code) noexcept;

}  // namespace halvern
