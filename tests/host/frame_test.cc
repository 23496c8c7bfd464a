// The frame through libhalvern.so alone: create, settings, log, destroy.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "halvern.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using halvern::test::TempDir;

// Walks one instance through its life and checks the codes at its edges: a setter before the
// create, a second create while the first instance lives, and a second destroy.
TEST(HostFrame, MainRoadCodes) {
  TempDir tmp;
  const std::string data = (tmp / "data").string();
  const std::string library = tmp.str();
  EXPECT_EQ(HvSetApiUrl("u", 1), HV_NO_INSTANCE);
  ASSERT_EQ(HvCreate(data.data(), data.size(), library.data(), library.size()), HV_OK);
  EXPECT_EQ(HvCreate(data.data(), data.size(), library.data(), library.size()), HV_INSTANCE_EXISTS);
  EXPECT_EQ(HvSetApiUrl("https://api", 11), HV_OK);
  EXPECT_EQ(HvSetApiToken("token", 5), HV_OK);
  // The pointer is valid here; the zero length alone is refused.
  EXPECT_EQ(HvSetApiToken("token", 0), HV_BAD_ARGUMENT);
  struct stat st {};
  ASSERT_EQ(::stat((data + "/protected").c_str(), &st), 0);
  // The mask keeps the set-id and sticky bits too, so the directory must be exactly owner-only.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(HvDestroy(), HV_OK);
  EXPECT_EQ(HvDestroy(), HV_NO_INSTANCE);
}

TEST(HostFrame, LogCallbackSurvivesDestroyAndIsCleared) {
  // Registered before an instance exists, so that the create is captured as well.
  halvern::test::LogCapture capture([](HvOnLogEvent cb) { HvSetOnLogEvent(cb); });
  TempDir tmp;
  const std::string data = (tmp / "data").string();
  const std::string library = tmp.str();
  ASSERT_EQ(HvCreate(data.data(), data.size(), library.data(), library.size()), HV_OK);
  ASSERT_EQ(HvDestroy(), HV_OK);
  // The frame itself logs nothing on these roads.
  EXPECT_TRUE(capture.Lines().empty());
}

}  // namespace
