#include "platform/path.h"

#include <locale>
#include <optional>
#include <utility>

#include <boost/nowide/utf8_codecvt.hpp>

#include "platform/never_destroyed.h"
#include "platform/utf.h"

namespace halvern::platform {

namespace {

// The conversion in place before the first load step, kept until the unload
// step puts it back and forgets it; constant-initialised, so that it is
// there before any load step runs.
constinit NeverDestroyed<std::optional<std::locale>> saved_locale;

}  // namespace

void InstallUtf8PathLocale() {
  std::locale utf8(std::locale(), new boost::nowide::utf8_codecvt<wchar_t>());
  std::locale previous = boost::filesystem::path::imbue(utf8);
  if (!saved_locale.get()) saved_locale.get() = std::move(previous);
}

void RestorePathLocale() noexcept {
  if (!saved_locale.get()) return;
  try {
    boost::filesystem::path::imbue(*saved_locale.get());
  } catch (...) {
  }
  // The path library holds its own copy now.
  saved_locale.get().reset();
}

boost::filesystem::path HostTextToPath(std::string_view text) {
  return boost::filesystem::path(SanitizeUtf8(text));
}

std::string PathToUtf8(const boost::filesystem::path& path) { return path.string(); }

boost::filesystem::path Utf8ToPath(std::string_view text) {
  return boost::filesystem::path(std::string(text));
}

}  // namespace halvern::platform
