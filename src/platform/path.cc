#include "platform/path.h"

#include <locale>

#include <boost/nowide/utf8_codecvt.hpp>

#include "platform/utf.h"

namespace halvern::platform {

namespace {

// The conversion in place before the load step; never destroyed, since the
// path library may still hold it when this library's globals go.
std::locale* previous_path_locale = nullptr;

}  // namespace

void InstallUtf8PathLocale() {
  std::locale utf8(std::locale(), new boost::nowide::utf8_codecvt<wchar_t>());
  std::locale previous = boost::filesystem::path::imbue(utf8);
  if (previous_path_locale == nullptr) previous_path_locale = new std::locale(previous);
}

void RestorePathLocale() noexcept {
  if (previous_path_locale == nullptr) return;
  try {
    boost::filesystem::path::imbue(*previous_path_locale);
  } catch (...) {
  }
}

boost::filesystem::path HostTextToPath(std::string_view text) {
  return boost::filesystem::path(SanitizeUtf8(text));
}

std::string PathToUtf8(const boost::filesystem::path& path) { return path.string(); }

boost::filesystem::path Utf8ToPath(std::string_view text) {
  return boost::filesystem::path(std::string(text));
}

}  // namespace halvern::platform
