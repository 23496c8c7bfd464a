// The exports' text arguments as the host gives them: a pointer and a length
// in bytes, no terminating NUL needed. Every export that reads a text takes
// it through one of these, after its precondition checks (3, 4, 6) and
// before it does any work; a refusal is the export's 7 and changes nothing.
// Pure functions, safe for concurrent use.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <boost/filesystem/path.hpp>

namespace halvern {

// The bytes as given. Refused (nothing) when the pointer is null and the
// length is not 0; a length of 0 is the empty text, and its pointer is then
// not read. Never throws.
std::optional<std::string_view> TextArgument(const char* text, std::size_t length) noexcept;

// As TextArgument, and also refused when the bytes hold a NUL: for a text
// that reaches a NUL-terminated interface (the API URL and token, names),
// which would receive it cut short. Never throws.
std::optional<std::string_view> NulFreeTextArgument(const char* text, std::size_t length) noexcept;

// A directory text as a path, refused as NulFreeTextArgument (no platform
// path can hold a NUL; cut at it, the path would name another directory).
// The text passes through UTF-16, each maximal invalid subpart becoming
// U+FFFD, so every held path is valid UTF-8. The empty text gives the empty
// path. Throws only std::bad_alloc.
std::optional<boost::filesystem::path> DirectoryArgument(const char* text, std::size_t length);

}  // namespace halvern
