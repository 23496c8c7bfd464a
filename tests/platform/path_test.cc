#include "platform/path.h"

#include <gtest/gtest.h>

namespace halvern::platform {
namespace {

TEST(HostTextToPath, EmptyLengthGivesEmptyPathWithoutReadingThePointer) {
  EXPECT_TRUE(HostTextToPath(nullptr, 0).empty());
  EXPECT_TRUE(HostTextToPath(reinterpret_cast<const char*>(0x1), 0).empty());
}

TEST(HostTextToPath, TakesExactlyTheGivenBytesAndSanitisesThem) {
  const char text[] = "/tmp/data-dir-and-more";
  EXPECT_EQ(HostTextToPath(text, 13).string(), "/tmp/data-dir");
  const char invalid[] = "/tmp/x\xff";
  EXPECT_EQ(HostTextToPath(invalid, 7).string(), "/tmp/x\xef\xbf\xbd");
}

TEST(InstallUtf8PathLocale, WideConversionsAreUtf8) {
  // The load step has run in this test's main.
  const boost::filesystem::path p(std::wstring(L"caf\u00e9"));
  EXPECT_EQ(PathToUtf8(p), "caf\xc3\xa9");
  EXPECT_EQ(Utf8ToPath("caf\xc3\xa9").wstring(), L"caf\u00e9");
}

}  // namespace
}  // namespace halvern::platform
