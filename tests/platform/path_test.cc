#include "platform/path.h"

#include <gtest/gtest.h>

namespace halvern::platform {
namespace {

TEST(HostTextToPath, KeepsValidTextAndReplacesInvalidSequences) {
  EXPECT_TRUE(HostTextToPath("").empty());
  EXPECT_EQ(HostTextToPath("/tmp/data-dir").string(), "/tmp/data-dir");
  EXPECT_EQ(HostTextToPath("/tmp/x\xff").string(), "/tmp/x\xef\xbf\xbd");
  // The separator after a broken sequence stays a separator.
  EXPECT_EQ(HostTextToPath("/tmp/bad\xc3/data"),
            boost::filesystem::path("/tmp/bad\xef\xbf\xbd") / "data");
}

TEST(InstallUtf8PathLocale, WideConversionsAreUtf8) {
  // The load step has run in this test's main.
  const boost::filesystem::path p(std::wstring(L"caf\u00e9"));
  EXPECT_EQ(PathToUtf8(p), "caf\xc3\xa9");
  EXPECT_EQ(Utf8ToPath("caf\xc3\xa9").wstring(), L"caf\u00e9");
}

}  // namespace
}  // namespace halvern::platform
