#include "file_protection/disarm_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "file_protection/file_protection_fixture.h"
#include "support/temp_dir.h"

namespace halvern {
namespace {

namespace fs = boost::filesystem;
using test::DisarmCopyByName;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Bytes of every value in no simple order, the same on every run.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 2463534242u;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state);
  }
  return bytes;
}

struct stat StatOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

TEST(DisarmCopy, RoundTripGivesTheSourceBackAtEverySize) {
  struct Case {
    const char* name;
    std::size_t size;
  };
  const Case cases[] = {{"empty", 0},
                        {"one block", 4096},
                        {"a block and a byte", 4097},
                        {"several megabytes", 3 * 1024 * 1024 + 123}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string content = Pattern(c.size);
    WriteFile(tmp / "source", content);

    ASSERT_TRUE(DisarmCopyByName(tmp / "source", tmp / "disarmed"));
    const std::string disarmed = ReadFile(tmp / "disarmed");
    ASSERT_EQ(disarmed.size(), content.size());
    std::size_t unchanged = 0;
    for (std::size_t i = 0; i < content.size(); ++i) unchanged += disarmed[i] == content[i];
    EXPECT_EQ(unchanged, 0u);  // the transform changes every byte value

    ASSERT_TRUE(DisarmCopyByName(tmp / "disarmed", tmp / "restored"));
    EXPECT_TRUE(ReadFile(tmp / "restored") == content);  // not printed: it may be megabytes
  }
}

// The on-disk format of quarantine: copies written by any earlier version
// must restore, so these pairs never change.
TEST(DisarmCopy, TransformIsPinned) {
  struct Pair {
    unsigned char byte;
    unsigned char disarmed;
  };
  const Pair pairs[] = {{0x00, 0xA5}, {0xFF, 0x5A}, {0xA5, 0x00}, {0x5A, 0xFF},
                        {'M', 0xE8},  {'\n', 0xAF}, {0x80, 0x25}};
  TempDir tmp;
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(static_cast<int>(pair.byte));
    WriteFile(tmp / "byte", std::string(1, static_cast<char>(pair.byte)));
    ASSERT_TRUE(DisarmCopyByName(tmp / "byte", tmp / "disarmed"));
    EXPECT_EQ(ReadFile(tmp / "disarmed"), std::string(1, static_cast<char>(pair.disarmed)));
  }

  WriteFile(tmp / "text", "halvern");
  ASSERT_TRUE(DisarmCopyByName(tmp / "text", tmp / "disarmed"));
  EXPECT_EQ(ReadFile(tmp / "disarmed"), "\xCD\xC4\xC9\xD3\xC0\xD7\xCB");

  // Past whole words and a whole block, every byte alike: the transform
  // does not depend on where a byte stands.
  const std::string content = Pattern(4096 + 8 + 5);
  std::string expected = content;
  for (char& byte : expected) byte = static_cast<char>(static_cast<unsigned char>(byte) ^ 0xA5);
  WriteFile(tmp / "long", content);
  ASSERT_TRUE(DisarmCopyByName(tmp / "long", tmp / "disarmed"));
  EXPECT_TRUE(ReadFile(tmp / "disarmed") == expected);  // not printed: 4109 bytes
}

TEST(DisarmCopy, ReplacesALongerDestination) {
  TempDir tmp;
  WriteFile(tmp / "source", "short");
  WriteFile(tmp / "copy", std::string(10000, 'z'));
  ASSERT_TRUE(DisarmCopyByName(tmp / "source", tmp / "copy"));
  EXPECT_EQ(ReadFile(tmp / "copy"), "\xD6\xCD\xCA\xD7\xD1");
}

TEST(DisarmCopy, CopyTakesTheSourcesPermissionBits) {
  struct Case {
    mode_t source;
    mode_t copy;
  };
  const Case cases[] = {{0640, 0640}, {0600, 0600}, {0444, 0444}, {0755, 0755},
                        {04755, 0755}, {02775, 0775}};  // set-id bits are never copied
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.source));
    TempDir tmp;
    WriteFile(tmp / "source", "content");
    ASSERT_EQ(::chmod((tmp / "source").c_str(), c.source), 0);
    ASSERT_TRUE(DisarmCopyByName(tmp / "source", tmp / "copy"));
    EXPECT_EQ(StatOf(tmp / "copy").st_mode & 07777, c.copy);
  }
}

TEST(DisarmCopy, CopyTakesTheSourcesOwnerAndGroup) {
  TempDir tmp;
  WriteFile(tmp / "source", "content");
  ::chmod((tmp / "source").c_str(), 0640);
  if (::geteuid() != 0) {
    // Unprivileged, a file cannot be given away: the copy stays the
    // process's, as the source already is.
    ASSERT_TRUE(DisarmCopyByName(tmp / "source", tmp / "copy"));
    EXPECT_EQ(StatOf(tmp / "copy").st_uid, ::geteuid());
    GTEST_SKIP() << "giving the copy another owner needs root";
  }
  ASSERT_EQ(::chown((tmp / "source").c_str(), 4321, 8765), 0);
  ASSERT_TRUE(DisarmCopyByName(tmp / "source", tmp / "copy"));
  const struct stat copy = StatOf(tmp / "copy");
  EXPECT_EQ(copy.st_uid, 4321u);
  EXPECT_EQ(copy.st_gid, 8765u);
  EXPECT_EQ(copy.st_mode & 07777, 0640u);

  // And back: the restored file gets them again.
  ASSERT_TRUE(DisarmCopyByName(tmp / "copy", tmp / "restored"));
  const struct stat restored = StatOf(tmp / "restored");
  EXPECT_EQ(restored.st_uid, 4321u);
  EXPECT_EQ(restored.st_gid, 8765u);
  EXPECT_EQ(ReadFile(tmp / "restored"), "content");
}

}  // namespace
}  // namespace halvern
