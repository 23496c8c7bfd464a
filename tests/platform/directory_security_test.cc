/*
 * Checks that RestrictDirectoryToOwner makes a directory of the current user private and refuses a
 * missing path, a file, a link, an empty path and someone else's directory. The resulting modes
 * are read back with lstat.
 */
#include "platform/directory_security.h"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace halvern::platform {
namespace {

namespace fs = boost::filesystem;

// lstat describes a link itself and not its target. The mask drops the file type bits and keeps
// the permission, set-id and sticky bits.
mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(RestrictDirectoryToOwner, MakesAnOwnedDirectoryPrivate) {
  test::TempDir tmp;
  const fs::path dir = tmp / "protected";
  fs::create_directory(dir);
  ::chmod(dir.c_str(), 0777);
  ASSERT_TRUE(RestrictDirectoryToOwner(dir));
  EXPECT_EQ(ModeOf(dir), 0700u);
  // Applying it again gives the same answer and the same mode.
  EXPECT_TRUE(RestrictDirectoryToOwner(dir));
  EXPECT_EQ(ModeOf(dir), 0700u);
}

TEST(RestrictDirectoryToOwner, RefusesWhatIsNotAnOwnedDirectory) {
  test::TempDir tmp;
  const fs::path file = tmp / "file";
  test::WriteFile(file, "x");
  const fs::path target = tmp / "target";
  fs::create_directory(target);
  const fs::path link = tmp / "link";
  fs::create_directory_symlink(target, link);

  EXPECT_FALSE(RestrictDirectoryToOwner(tmp / "missing"));
  EXPECT_FALSE(RestrictDirectoryToOwner(file));
  EXPECT_FALSE(RestrictDirectoryToOwner(link));  // a link is not followed
  EXPECT_FALSE(RestrictDirectoryToOwner(fs::path()));
  if (::geteuid() == 0) return;  // root owns everything it could test below
  // Only another user than root gets here, for whom the root directory has a foreign owner. Root
  // would own it, and the call could change the machine's own root directory.
  EXPECT_FALSE(RestrictDirectoryToOwner("/"));
}

}  // namespace
}  // namespace halvern::platform
