#include "platform/path.h"

#include <locale>

#include <boost/nowide/utf8_codecvt.hpp>

#include "platform/utf.h"

namespace halvern::platform {

void InstallUtf8PathLocale() {
  std::locale utf8(std::locale(), new boost::nowide::utf8_codecvt<wchar_t>());
  boost::filesystem::path::imbue(utf8);
}

boost::filesystem::path HostTextToPath(const char* text, std::size_t length) {
  if (length == 0 || text == nullptr) return {};
  return boost::filesystem::path(SanitizeUtf8(std::string_view(text, length)));
}

std::string PathToUtf8(const boost::filesystem::path& path) { return path.string(); }

boost::filesystem::path Utf8ToPath(std::string_view text) {
  return boost::filesystem::path(std::string(text));
}

}  // namespace halvern::platform
