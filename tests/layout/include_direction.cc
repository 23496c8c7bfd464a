/*
 * Walks a source tree and reports each include line that points to a sibling folder or a higher
 * one. IncludesAgainstTheDirection finds the lines with a regular expression, takes the first part
 * of the file's relative path as its folder and lets Allowed compare the floors. It reads plain
 * text without preprocessing, so an include under a disabled #if counts too.
 */
#include "layout/include_direction.h"

#include <fstream>
#include <map>
#include <optional>
#include <regex>

#include <boost/filesystem/operations.hpp>

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;

// Higher floors stand on lower ones.
const std::map<std::string, int>& Floors() {
  // Equal numbers make siblings, which Allowed keeps apart by asking for a strictly lower floor.
  static const std::map<std::string, int> floors = {
      {"platform", 0},       {"common", 1},  {"driver", 2},  {"scanner", 2},
      {"indexer", 2},        {"history", 2}, {"web_protection", 2},
      {"file_protection", 3}, {"interface", 4},
  };
  return floors;
}

std::optional<int> FloorOf(const std::string& folder) {
  const auto it = Floors().find(folder);
  if (it == Floors().end()) return std::nullopt;
  return it->second;
}

// Whether a file of `from` may include `included` ("folder/file.h", or a
// name without a folder, such as a stand-in's header or halvern.h).
bool Allowed(const std::string& from, const std::string& included) {
  if (included == "halvern.h") return from == "interface";
  const auto slash = included.find('/');
  if (slash == std::string::npos) return true;
  const std::string to = included.substr(0, slash);
  const std::optional<int> to_floor = FloorOf(to);
  // Folders without a floor, such as boost or sys, lie outside the order and pass.
  if (!to_floor || to == from) return true;
  const std::optional<int> from_floor = FloorOf(from);
  // For example, driver (2) may include common (1) but not scanner (2). A file in an unlisted
  // folder may include no listed one.
  return from_floor && *to_floor < *from_floor;
}

}  // namespace

std::vector<std::string> IncludesAgainstTheDirection(const fs::path& src_root) {
  static const std::regex include(R"(^\s*#\s*include\s*["<]([^">]+)[">])");
  std::vector<std::string> found;
  for (fs::recursive_directory_iterator it(src_root), end; it != end; ++it) {
    if (!fs::is_regular_file(it->status())) continue;
    const fs::path relative = fs::relative(it->path(), src_root);
    const std::string folder = relative.begin()->string();
    std::ifstream file(it->path().string());
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
      std::smatch match;
      if (std::regex_search(line, match, include) && !Allowed(folder, match[1])) {
        found.push_back(relative.generic_string() + ":" + std::to_string(number) + ": " +
                        match[1].str());
      }
    }
  }
  return found;
}

}  // namespace halvern::test
