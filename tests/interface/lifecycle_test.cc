// The frame's exports, called through the static core.
#include <sys/stat.h>

#include <string>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "halvern.h"
#include "interface/instance.h"
#include "support/temp_dir.h"

namespace halvern {
namespace {

namespace fs = boost::filesystem;
using test::TempDir;

int32_t Create(const std::string& data, const std::string& library) {
  return HvCreate(data.data(), data.size(), library.data(), library.size());
}

EngineSettings CurrentSettings() {
  MutexLock lock(&ApiMutex);
  return EngineInstance ? EngineInstance->settings() : EngineSettings{};
}

bool HasInstance() {
  MutexLock lock(&ApiMutex);
  return EngineInstance != nullptr;
}

class LifecycleTest : public ::testing::Test {
 protected:
  void TearDown() override { HvDestroy(); }
  TempDir tmp_;
  const std::string library_ = tmp_.str();
};

TEST_F(LifecycleTest, CreateRefusesDirectoriesWithCode7) {
  test::WriteFile(tmp_ / "regular", "x");
  struct Case {
    const char* name;
    std::string data;
    std::string library;
    bool data_dir_made;
  } const cases[] = {
      {"empty data directory", "", library_, false},
      {"data directory is a file", (tmp_ / "regular").string(), library_, false},
      {"library directory empty", (tmp_ / "d1").string(), "", true},
      {"library directory missing", (tmp_ / "d2").string(), (tmp_ / "nope").string(), true},
      {"library directory is a file", (tmp_ / "d3").string(), (tmp_ / "regular").string(), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Create(c.data, c.library), HV_BAD_ARGUMENT) << c.name;
    EXPECT_FALSE(HasInstance()) << c.name;
    if (!c.data.empty()) {
      EXPECT_EQ(fs::is_directory(c.data), c.data_dir_made) << c.name;
      EXPECT_FALSE(fs::exists(fs::path(c.data) / "protected")) << c.name;
    }
  }
}

TEST_F(LifecycleTest, CreateWithMissingParentAnswers1) {
  const fs::path data = tmp_ / "no" / "such" / "data";
  EXPECT_EQ(Create(data.string(), library_), HV_FAILED);
  EXPECT_FALSE(HasInstance());
  EXPECT_FALSE(fs::exists(data));
}

TEST_F(LifecycleTest, CreateMakesProtectedDirectoryPrivateEachTime) {
  const fs::path data = tmp_ / "data";
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Create(data.string(), library_), HV_OK);
    struct stat st {};
    ASSERT_EQ(::stat((data / "protected").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ::chmod((data / "protected").c_str(), 0755);  // the next create restricts it again
    ASSERT_EQ(HvDestroy(), HV_OK);
  }
}

TEST_F(LifecycleTest, SecondCreateAnswers2AndKeepsTheInstance) {
  const fs::path data = tmp_ / "data";
  ASSERT_EQ(Create(data.string(), library_), HV_OK);
  ASSERT_EQ(HvSetApiUrl("https://u", 9), HV_OK);
  EXPECT_EQ(Create((tmp_ / "other").string(), library_), HV_INSTANCE_EXISTS);
  EXPECT_FALSE(fs::exists(tmp_ / "other"));
  EXPECT_EQ(CurrentSettings().data_dir, data);
  EXPECT_EQ(CurrentSettings().api_url, "https://u");
}

TEST_F(LifecycleTest, DestroyThenCreateStartsFromEmptySettings) {
  EXPECT_EQ(HvDestroy(), HV_NO_INSTANCE);
  const fs::path data = tmp_ / "data";
  ASSERT_EQ(Create(data.string(), library_), HV_OK);
  ASSERT_EQ(HvSetApiToken("tok", 3), HV_OK);
  ASSERT_EQ(HvDestroy(), HV_OK);
  EXPECT_FALSE(HasInstance());
  ASSERT_EQ(Create(data.string(), library_), HV_OK);
  EXPECT_EQ(CurrentSettings().api_token, "");
  EXPECT_EQ(CurrentSettings().api_url, "");
  EXPECT_EQ(CurrentSettings().library_dir, fs::path(library_));
}

TEST_F(LifecycleTest, SettersCheckInstanceBeforeLengthAndKeepValuesByteForByte) {
  EXPECT_EQ(HvSetApiToken(nullptr, 0), HV_NO_INSTANCE);
  EXPECT_EQ(HvSetApiUrl(nullptr, 0), HV_NO_INSTANCE);
  EXPECT_EQ(HvSetApiUrl(nullptr, 5), HV_NO_INSTANCE);  // the instance before the argument
  ASSERT_EQ(Create((tmp_ / "data").string(), library_), HV_OK);
  const std::string token("t\x01k\xff", 4);  // kept as given, not sanitised
  ASSERT_EQ(HvSetApiToken(token.data(), token.size()), HV_OK);
  EXPECT_EQ(HvSetApiToken("ignored", 0), HV_BAD_ARGUMENT);
  EXPECT_EQ(HvSetApiUrl("ignored", 0), HV_BAD_ARGUMENT);
  EXPECT_EQ(CurrentSettings().api_token, token);
  EXPECT_EQ(CurrentSettings().api_url, "");
  ASSERT_EQ(HvSetApiUrl("https://a/b-extra", 10), HV_OK);
  EXPECT_EQ(CurrentSettings().api_url, "https://a/");
}

// Cut at the NUL, the text would name another directory (as root, "/tmp\0x"
// would restrict /tmp).
TEST_F(LifecycleTest, ADirectoryTextHoldingANulIsRefusedAndNothingIsMadeOrChanged) {
  const fs::path home = tmp_ / "home";
  fs::create_directory(home);
  fs::permissions(home, fs::perms(0755));
  const std::string nul_x("\0x", 2);
  struct Case {
    const char* name;
    std::string data;
    std::string library;
  } const cases[] = {
      {"data directory that exists before the NUL", home.string() + nul_x, library_},
      {"data directory that is missing", (tmp_ / "fresh").string() + nul_x, library_},
      {"library directory", (tmp_ / "fresh").string(), library_ + nul_x},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Create(c.data, c.library), HV_BAD_ARGUMENT);
    EXPECT_FALSE(HasInstance());
    HvDestroy();
  }
  EXPECT_EQ(fs::status(home).permissions(), fs::perms(0755));
  EXPECT_FALSE(fs::exists(home / "protected"));
  EXPECT_FALSE(fs::exists(tmp_ / "fresh"));
}

TEST_F(LifecycleTest, ANullTextWithALengthIsRefusedWith7) {
  const std::string data = (tmp_ / "data").string();
  EXPECT_EQ(HvCreate(nullptr, 4, library_.data(), library_.size()), HV_BAD_ARGUMENT);
  EXPECT_EQ(HvCreate(data.data(), data.size(), nullptr, 4), HV_BAD_ARGUMENT);
  EXPECT_FALSE(HasInstance());
  EXPECT_FALSE(fs::exists(data));
  ASSERT_EQ(Create(data, library_), HV_OK);
  ASSERT_EQ(HvSetApiUrl("https://u", 9), HV_OK);
  ASSERT_EQ(HvSetApiToken("tok", 3), HV_OK);
  EXPECT_EQ(HvSetApiUrl(nullptr, 9), HV_BAD_ARGUMENT);
  EXPECT_EQ(HvSetApiToken(nullptr, 3), HV_BAD_ARGUMENT);
  EXPECT_EQ(CurrentSettings().api_url, "https://u");
  EXPECT_EQ(CurrentSettings().api_token, "tok");
}

// The separator after a broken sequence stays a separator: with "bad"
// missing, "bad\xC3/data" has no parent to be made in.
TEST_F(LifecycleTest, AnInvalidSequenceKeepsTheSeparatorAfterIt) {
  const std::string data = (tmp_ / "bad\xc3/data").string();
  EXPECT_EQ(Create(data, library_), HV_FAILED);
  EXPECT_TRUE(fs::is_empty(tmp_.path()));
  fs::create_directory(tmp_ / "bad\xef\xbf\xbd");
  ASSERT_EQ(Create(data, library_), HV_OK);
  EXPECT_EQ(CurrentSettings().data_dir, tmp_ / "bad\xef\xbf\xbd" / "data");
  EXPECT_TRUE(fs::is_directory(tmp_ / "bad\xef\xbf\xbd" / "data" / "protected"));
}

TEST_F(LifecycleTest, DirectoriesAreHeldAsValidUtf8) {
  const std::string data = (tmp_ / "d\xff").string();
  ASSERT_EQ(Create(data, library_), HV_OK);
  EXPECT_EQ(CurrentSettings().data_dir, tmp_ / "d\xef\xbf\xbd");
  EXPECT_TRUE(fs::is_directory(tmp_ / "d\xef\xbf\xbd" / "protected"));
}

TEST(Version, TextsInOrderWithoutInstance) {
  HvVersion v{};
  HvGetVersion(&v);
  EXPECT_STREQ(v.library, "0.11.1");
  EXPECT_STREQ(v.scanning_engine, "0.15.0");
  EXPECT_STREQ(v.web_protection_engine, "2.21.1");
  EXPECT_STREQ(v.driver_client, "3.23.0");
  EXPECT_STREQ(v.filter_driver, "2.4.1.0");
  HvGetVersion(nullptr);
  HvFreeString(nullptr);
  EXPECT_EQ(HvSetOnLogEvent(nullptr), HV_OK);
}

}  // namespace
}  // namespace halvern
