/*
 * Builds a small tree of real directories, links and one file, then compares ResolveExistingLevels
 * with a table of expected paths, among them missing levels, a dangling link and a relative path.
 */
#include "platform/resolved_path.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace halvern::platform {
namespace {

namespace fs = boost::filesystem;

// The links of the levels that exist are resolved as the system resolves
// them; the levels below follow as given, so the answer names what the
// path named.
TEST(ResolveExistingLevels, ResolvesTheExistingLevelsAndKeepsTheMissingOnesAsGiven) {
  test::TempDir temp;
  // Expected paths are built on the canonical form, since a link above the temporary directory
  // would otherwise be resolved in the answers but not in them.
  const fs::path base = fs::canonical(temp.path());
  fs::create_directories(base / "disk" / "folder");
  fs::create_directory_symlink(base / "disk", base / "linked");
  // The target is never made, so this link exists while what it names does not.
  fs::create_directory_symlink(base / "nowhere", base / "dangling");
  fs::create_directory(base / "deep");
  // The link sits in deep but points into disk, so ".." after it tells two readings apart:
  // following the link first gives disk/missing, while dropping "up" from the text would give
  // deep/missing.
  fs::create_directory_symlink(base / "disk" / "folder", base / "deep" / "up");
  test::WriteFile(base / "file", "");
  struct Case {
    const char* name;
    fs::path given;
    fs::path expected;
  } const cases[] = {
      {"no link", base / "disk" / "folder", base / "disk" / "folder"},
      {"a link, all levels existing", base / "linked" / "folder", base / "disk" / "folder"},
      {"a link, missing levels below", base / "linked" / "folder" / "a" / "b",
       base / "disk" / "folder" / "a" / "b"},
      {"the link itself last", base / "linked", base / "disk"},
      {"\".\" levels and a trailing separator", fs::path(base.string() + "/./linked/folder/"),
       base / "disk" / "folder"},
      {"\"..\" after a link: the target's parent", base / "deep" / "up" / ".." / "missing",
       base / "disk" / "missing"},
      {"a dangling link stays a level as given", base / "dangling" / "q", base / "dangling" / "q"},
      {"a file on the way stays a level", base / "file" / "q", base / "file" / "q"},
      {"relative: from the working directory", "halvern-missing-level/q",
       fs::canonical(fs::current_path()) / "halvern-missing-level" / "q"},
      {"empty", fs::path(), fs::path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ResolveExistingLevels(c.given), c.expected);
  }
}

}  // namespace
}  // namespace halvern::platform
