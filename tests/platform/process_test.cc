// The image path of running processes, read through /proc.
#include "platform/process.h"

#include <unistd.h>

#include <cstdint>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "platform/spawned_program.h"
#include "support/temp_dir.h"

namespace halvern::platform {
namespace {

namespace fs = boost::filesystem;

// A path of exactly `length` bytes below `base`, its folders made.
fs::path PathOfLength(const fs::path& base, std::size_t length) {
  constexpr std::size_t kFolderName = 150;  // well below a name's limit of 255
  fs::path path = base;
  while (length - path.string().size() > kFolderName + 2 + 100) {
    path /= std::string(kFolderName, 'd');
    fs::create_directory(path);
  }
  const std::size_t name = length - path.string().size() - 1;
  return path / (std::string(name - 4, 'p') + ".exe");
}

TEST(GetProcessImagePath, ReadsThisProcessImage) {
  EXPECT_EQ(GetProcessImagePath(static_cast<uint32_t>(getpid())),
            fs::read_symlink("/proc/self/exe").string());
}

// Paths around each size of the growing buffer: one that fills a buffer
// exactly is read again with a larger one, never cut.
TEST(GetProcessImagePath, ReadsLongPathsWhole) {
  for (const std::size_t length : {200u, 259u, 260u, 261u, 519u, 520u, 521u, 1040u, 3000u}) {
    SCOPED_TRACE(length);
    test::TempDir tmp;
    const fs::path image = PathOfLength(tmp.path(), length);
    ASSERT_EQ(image.string().size(), length);
    const test::SpawnedProgram program(image);
    EXPECT_EQ(GetProcessImagePath(program.pid()), image.string());
  }
}

TEST(GetProcessImagePath, AnImageNameThatIsNoUtf8HasItsInvalidBytesReplaced) {
  test::TempDir tmp;
  const test::SpawnedProgram program(tmp / "bad\xff.exe");
  EXPECT_EQ(GetProcessImagePath(program.pid()), (tmp / "bad\xef\xbf\xbd.exe").string());
}

TEST(GetProcessImagePath, IsEmptyForAProcessThatDoesNotExist) {
  // No process has the id 0 in /proc, and none is above the largest id.
  for (const uint32_t pid : {0u, UINT32_MAX}) {
    SCOPED_TRACE(pid);
    EXPECT_EQ(GetProcessImagePath(pid), "");
  }
}

}  // namespace
}  // namespace halvern::platform
