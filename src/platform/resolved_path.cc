#include "platform/resolved_path.h"

#include <stdlib.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace halvern::platform {
namespace {

namespace fs = boost::filesystem;

// The absolute path of what `path` names, every link followed; none when it
// does not resolve (absent, a link loop, no search permission, too long).
std::optional<fs::path> RealPath(const fs::path& path) {
  const std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr),
                                                          &::free);
  if (!resolved) return std::nullopt;
  return fs::path(resolved.get());
}

}  // namespace

fs::path ResolveExistingLevels(const fs::path& path) {
  if (path.empty()) return path;
  std::vector<fs::path> levels;
  for (const fs::path& level : path) {
    if (level != ".") levels.push_back(level);
  }
  // From the whole path up, one level at a time; the root of an absolute
  // path always resolves, the working directory stands first for a
  // relative one.
  for (std::size_t kept = levels.size();; --kept) {
    fs::path prefix;
    for (std::size_t i = 0; i < kept; ++i) prefix /= levels[i];
    if (std::optional<fs::path> resolved = RealPath(prefix.empty() ? fs::path(".") : prefix)) {
      for (std::size_t i = kept; i < levels.size(); ++i) *resolved /= levels[i];
      return *resolved;
    }
    if (kept == 0) return path;
  }
}

}  // namespace halvern::platform
