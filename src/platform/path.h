// Paths. boost::filesystem::path is the path type; its narrow form is UTF-8.
#pragma once

#include <string>
#include <string_view>

#include <boost/filesystem/path.hpp>

namespace halvern::platform {

// Makes UTF-8 the narrow encoding of every conversion between narrow strings
// and paths. Runs once at load, before any export can be called.
void InstallUtf8PathLocale();

// Puts back the conversion that InstallUtf8PathLocale replaced. Runs last at
// unload: the path library outlives this one in the process, and must not
// keep a facet whose code leaves with it. Never throws.
void RestorePathLocale() noexcept;

// A directory text from the host (UTF-8 bytes) as a path. The text passes
// through UTF-16 and back (Utf8ToUtf16's replacements), so every held path is
// valid UTF-8. A NUL byte passes through unchanged: the interface refuses
// such a text before it gets here, since no platform path can hold one.
boost::filesystem::path HostTextToPath(std::string_view text);

// The UTF-8 form of a path.
std::string PathToUtf8(const boost::filesystem::path& path);

// A UTF-8 path text as a path, unchanged.
boost::filesystem::path Utf8ToPath(std::string_view text);

}  // namespace halvern::platform
