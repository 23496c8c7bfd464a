// The host's own directory settings, named through links the host made.
#pragma once

#include <boost/filesystem/path.hpp>

namespace halvern::platform {

// `path` with the links of its existing levels resolved: the longest leading
// part that the operating system resolves (following every link, "." and
// "..") becomes that absolute directory, and the levels below it that do not
// exist (or do not resolve) follow as given, "." levels left out. A relative
// path starts at the working directory. What comes back names, at the time
// of the call, what `path` names; it is `path` unchanged when not even the
// working directory resolves, or when it is empty. For settings that are
// the host's, resolved once, so that every later step may refuse links.
// Throws only std::bad_alloc.
boost::filesystem::path ResolveExistingLevels(const boost::filesystem::path& path);

}  // namespace halvern::platform
