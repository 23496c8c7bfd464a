// Loading the web-protection engine through HvEnableWebProtection. The
// engine's table is built once per process, so the failures are shown before
// the first successful load: the tests below run in the order written, and
// each also passes on its own.
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "halvern.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "web_protection/standin_controls.h"

namespace {

namespace fs = boost::filesystem;
using halvern::test::IsLoaded;
using halvern::test::LogCapture;
using halvern::test::SkelderControls;
using halvern::test::TempDir;

const std::vector<std::string> kFiles = {"TolmDivert10.dll", "pellix.dll", "sqlite3.dll",
                                         "quendlewebprotectionapp.dll", "adquell.dll",
                                         "libskelder.dll"};
constexpr char kVariant[] = HALVERN_TEST_LIBRARY_OUTPUT "/skelder-variants/libskelder.dll";

// A library directory of fresh copies (so that nothing in it is loaded yet),
// with `missing` left out and `engine` as "libskelder.dll".
fs::path CopyLibraryDir(const TempDir& tmp, const std::string& name, const std::string& missing,
                        const fs::path& engine = fs::path(HALVERN_TEST_LIBDIR) / "libskelder.dll") {
  const fs::path dir = tmp / name;
  fs::create_directory(dir);
  for (const std::string& file : kFiles) {
    if (file == missing) continue;
    const fs::path source = file == "libskelder.dll" ? engine : fs::path(HALVERN_TEST_LIBDIR) / file;
    fs::copy_file(source, dir / file);
  }
  return dir;
}

class WebLoader : public ::testing::Test {
 protected:
  void TearDown() override { HvDestroy(); }

  int32_t CreateAndEnable(const fs::path& library_dir) {
    HvDestroy();
    const std::string data = (tmp_ / "data").string();
    const std::string library = library_dir.string();
    EXPECT_EQ(HvCreate(data.data(), data.size(), library.data(), library.size()), HV_OK);
    return HvEnableWebProtection(nullptr, 0);
  }

  std::vector<halvern::test::LogLine> Lines() const { return log_.Lines(); }

  TempDir tmp_;
  LogCapture log_{[](HvOnLogEvent cb) { HvSetOnLogEvent(cb); }};
};

TEST_F(WebLoader, AMissingFileFailsTheEnableAndNamesIt) {
  for (std::size_t missing = 0; missing < kFiles.size(); ++missing) {
    const std::string& name = kFiles[missing];
    const fs::path dir = CopyLibraryDir(tmp_, "missing-" + std::to_string(missing), name);
    log_.Clear();
    EXPECT_EQ(CreateAndEnable(dir), HV_FAILED) << name;
    const std::vector<halvern::test::LogLine> expected = {
        {HvLogLevelError, "EnableWebProtection failed: Failed to load library " + name + " error: 126"}};
    EXPECT_EQ(Lines(), expected);
    for (std::size_t i = 0; i < kFiles.size(); ++i) {
      if (i == missing) continue;
      // The files before the missing one are loaded and stay; those after it are not tried.
      EXPECT_EQ(IsLoaded((dir / kFiles[i]).string()), i < missing) << name << ": " << kFiles[i];
    }
    EXPECT_EQ(HvWebProtectionStart(), HV_NO_INSTANCE) << "no object is made";
  }
}

TEST_F(WebLoader, AFileThatIsNoLibraryFailsWithError193) {
  const fs::path dir = CopyLibraryDir(tmp_, "bad", "sqlite3.dll");
  halvern::test::WriteFile(dir / "sqlite3.dll", "not a library");
  EXPECT_EQ(CreateAndEnable(dir), HV_FAILED);
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_EQ(Lines()[0].text, "EnableWebProtection failed: Failed to load library sqlite3.dll error: 193");
  EXPECT_TRUE(IsLoaded((dir / "pellix.dll").string()));
  EXPECT_FALSE(IsLoaded((dir / "quendlewebprotectionapp.dll").string()));
}

TEST_F(WebLoader, AMissingEntryPointFailsTheEnableAndEndsTheLookups) {
  const fs::path dir = CopyLibraryDir(tmp_, "variant", "", kVariant);
  EXPECT_EQ(CreateAndEnable(dir), HV_FAILED);
  const std::vector<halvern::test::LogLine> expected = {
      {HvLogLevelError,
       "EnableWebProtection failed: Failed to get symbol LibSkelder_SetVornetDriver error: 127"}};
  EXPECT_EQ(Lines(), expected);
  for (const std::string& file : kFiles) EXPECT_TRUE(IsLoaded((dir / file).string())) << file;
  // The five before it were looked up; Start, Stop and Exit were not.
  const SkelderControls variant((dir / "libskelder.dll").string(), /*loaded_only=*/true);
  EXPECT_EQ(variant.LookedUp(), 0x1Fu);
  EXPECT_TRUE(variant.Calls().empty());
  EXPECT_EQ(HvWebProtectionStart(), HV_NO_INSTANCE);
}

TEST_F(WebLoader, TheNextEnableAfterTheFixLoadsOnceForTheProcess) {
  const fs::path dir = CopyLibraryDir(tmp_, "first", "adquell.dll");
  EXPECT_EQ(CreateAndEnable(dir), HV_FAILED);
  fs::copy_file(fs::path(HALVERN_TEST_LIBDIR) / "adquell.dll", dir / "adquell.dll");
  log_.Clear();
  ASSERT_EQ(HvEnableWebProtection(nullptr, 0), HV_OK);  // no restart needed
  EXPECT_TRUE(Lines().empty());
  const SkelderControls engine((dir / "libskelder.dll").string(), /*loaded_only=*/true);
  engine.Reset();
  ASSERT_EQ(HvWebProtectionStart(), HV_OK);
  EXPECT_EQ(engine.Calls().size(), 6u);

  // A new instance with another library directory uses the same table and
  // loads nothing from its own directory.
  const fs::path other = CopyLibraryDir(tmp_, "other", "");
  ASSERT_EQ(HvDestroy(), HV_OK);
  engine.Reset();
  ASSERT_EQ(CreateAndEnable(other), HV_OK);
  for (const std::string& file : kFiles) EXPECT_FALSE(IsLoaded((other / file).string())) << file;
  ASSERT_EQ(HvWebProtectionStart(), HV_OK);
  EXPECT_EQ(engine.Calls().size(), 6u);  // the first directory's engine
  HvDisableWebProtection();
  EXPECT_EQ(engine.Calls().size(), 8u);
  EXPECT_TRUE(IsLoaded((dir / "libskelder.dll").string()));  // disabling unloads nothing
}

}  // namespace
