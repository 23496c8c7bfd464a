// Two quarantines that make the same missing directories at once: the
// level the other made between this one's look and its make is the level
// to go on with, not an error.
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "platform/directories.h"
#include "platform/file_system.h"
#include "support/fault_file_system.h"
#include "support/temp_dir.h"

namespace halvern::platform {
namespace {

namespace fs = boost::filesystem;
using test::FaultFileSystem;
using test::TempDir;

TEST(OpenOrMakeDirectories, OpensALevelMadeMeanwhileAndGoesOn) {
  struct Case {
    const char* name;
    const char* path;   // below the temporary directory; its first level is missing
    const char* below;  // what must then stand below the level made meanwhile
  };
  const Case cases[] = {
      {"the last level", "level", ""},
      {"a level on the way", "level/deeper/deepest", "deeper/deepest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    FaultFileSystem faults;
    // Just before this call makes the first level, another makes it, with
    // something inside.
    faults.RunBefore(FileStep::kMakeDirectory, 1, [&](const fs::path& level) {
      fs::create_directory(level);
      test::WriteFile(level / "other's", "kept");
    });

    std::unique_ptr<Directory> directory;
    ASSERT_FALSE(OpenOrMakeDirectories(faults, tmp / c.path, std::nullopt, directory));
    ASSERT_TRUE(directory);
    EXPECT_GE(faults.CallCount(FileStep::kMakeDirectory), 1);
    EXPECT_EQ(test::ReadFile(tmp / "level" / "other's"), "kept");
    EXPECT_TRUE(fs::is_directory(tmp / "level" / c.below));
    // What was opened is the deepest level: a name made through it appears
    // there.
    std::unique_ptr<Directory> marker;
    ASSERT_FALSE(directory->MakeDirectory("marker", marker));
    EXPECT_TRUE(fs::is_directory(tmp / c.path / "marker"));
  }
}

}  // namespace
}  // namespace halvern::platform
