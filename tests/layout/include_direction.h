// The direction in which the folders of src/ may include each other:
//   interface -> file_protection -> driver, scanner, indexer, history,
//   web_protection -> common -> platform
// A folder includes only folders below it (never a sibling), and only
// interface includes the C header.
#pragma once

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace halvern::test {

// One line per include against the direction in the tree at `src_root`:
// "<file relative to src_root>:<line>: <the included name>".
std::vector<std::string> IncludesAgainstTheDirection(const boost::filesystem::path& src_root);

}  // namespace halvern::test
