// Restores raced by a second user who may write the original's folder, as
// loops that count, through halvern.h: a directory of the library's user
// moved onto a level the restore just made is never given away, and a file
// of that user's swapped in for the restored one never costs the only copy.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "file_protection/host_fixture.h"
#include "file_protection/racing_user.h"
#include "halvern.h"

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;

constexpr uid_t kUser = 4321;
constexpr gid_t kGroup = 4321;

// Swaps the two names atomically; fails while either is missing.
bool Exchange(int folder, const char* from, const char* to) {
  return ::renameat2(folder, from, folder, to, RENAME_EXCHANGE) == 0;
}

class RestoreRaceHostTest : public FileProtectionHostTest {
 protected:
  void SetUp() override {
    FileProtectionHostTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to race as a second user";
    ASSERT_NO_FATAL_FAILURE(StartFromNothing());
    // The second user's folder, where the library restores one of its files.
    fs::create_directory(folder_);
    ASSERT_EQ(::chown(folder_.c_str(), kUser, kGroup), 0);
    ::chmod(folder_.c_str(), 0755);
    folder_fd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder_fd_, 0);
  }
  void TearDown() override {
    if (folder_fd_ >= 0) ::close(folder_fd_);
    FileProtectionHostTest::TearDown();
  }

  // The user's file at `path`, blocked and quarantined; its quarantined
  // path, as the list names it.
  std::string Quarantine(const std::string& path) {
    WriteFile(path, kEicar);
    EXPECT_EQ(::chown(path.c_str(), kUser, kGroup), 0);
    HostEvents::AnswerMalware(HvActionQuarantine);
    EXPECT_EQ(Report(path), 1) << path;
    ReportDone(path);
    const nlohmann::json list = TakeJson(HvListQuarantinedFiles());
    for (const nlohmann::json& entry : list.value("data", nlohmann::json::array())) {
      if (entry["original"] == path) return entry["quarantined"];
    }
    ADD_FAILURE() << "not quarantined: " << path;
    return "";
  }

  static int32_t Restore(const std::string& quarantined) {
    return HvUnquarantineFile(quarantined.data(), quarantined.size());
  }

  const fs::path folder_ = downloads_ / "users";
  int folder_fd_ = -1;
};

struct stat StatOf(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

// The user exchanges a directory of the library's user, holding a file,
// with the level the restore makes, as soon as it exists. The restore gives
// a level it made the file's owner and mode 0700; between the make and the
// open, what it would open is that other directory.
TEST_F(RestoreRaceHostTest, ADirectoryMovedOntoAMadeLevelIsNeverGivenAway) {
  constexpr int kTries = 1000;
  RacingUser user(kUser, kGroup, folder_fd_, [](int folder, const char* name) {
    return Exchange(folder, "library's", name);
  });
  ASSERT_TRUE(user.ready());
  const fs::path level = folder_ / "level";
  const std::string original = (level / "file.exe").string();
  std::string quarantined;
  int swapped = 0;
  int given_away = 0;
  int restored = 0;
  int refused = 0;
  for (int i = 0; i < kTries; ++i) {
    if (quarantined.empty()) {
      fs::create_directory(level);
      quarantined = Quarantine(original);
      ASSERT_FALSE(quarantined.empty());
      fs::remove(level);
    }
    const fs::path other = folder_ / "library's";
    fs::create_directory(other);
    ::chmod(other.c_str(), 0755);
    WriteFile(other / "inside", "the library's");
    const ino_t inode = StatOf(other).st_ino;

    user.Open("level");
    const int32_t result = Restore(quarantined);
    swapped += user.Close() ? 1 : 0;
    for (const fs::path& name : {other, level}) {
      const struct stat st = StatOf(name);
      if (st.st_ino == inode && (st.st_uid != 0 || (st.st_mode & 07777) != 0755)) ++given_away;
    }
    if (result == HV_OK) {
      ++restored;
      quarantined.clear();  // restored, into whichever directory it opened
    }
    refused += result == HV_DIRECTORY_ERROR ? 1 : 0;
    fs::remove_all(other);
    fs::remove_all(level);
  }
  ::printf("[ counted  ] %d of %d restores raced, %d gave another directory away, %d restored, "
           "%d refused\n",
           swapped, kTries, given_away, restored, refused);
  EXPECT_GT(swapped, 0);
  EXPECT_EQ(given_away, 0);
}

// The user exchanges a file of theirs with the restore's temporary copy
// beside the original as soon as it exists (its name is the quarantined
// copy's identifier): the move would put their file in place, and the
// quarantined copy would go.
TEST_F(RestoreRaceHostTest, AFileSwappedInForTheRestoredOneNeverCostsTheCopy) {
  constexpr int kTries = 300;
  RacingUser user(kUser, kGroup, folder_fd_, [](int folder, const char* name) {
    return Exchange(folder, "mine", name);
  });
  ASSERT_TRUE(user.ready());
  const std::string original = (folder_ / "report.exe").string();
  std::string quarantined;
  int swapped = 0;
  int lost = 0;
  for (int i = 0; i < kTries; ++i) {
    if (quarantined.empty()) {
      fs::remove(original);
      quarantined = Quarantine(original);
      ASSERT_FALSE(quarantined.empty());
    }
    const std::string name = fs::path(quarantined).filename().string();
    const std::string temporary = ".quarantine-temp-" + name.substr(name.size() - 36);
    WriteFile(folder_ / "mine", "the user's");
    ASSERT_EQ(::chown((folder_ / "mine").c_str(), kUser, kGroup), 0);

    user.Open(temporary);
    const int32_t result = Restore(quarantined);
    swapped += user.Close() ? 1 : 0;
    const bool copy_gone = !fs::exists(quarantined);
    if (copy_gone && (!fs::exists(original) || ReadFile(original) != kEicar)) ++lost;
    if (copy_gone) quarantined.clear();
    if (result != HV_OK) fs::remove(original);  // whatever the user left there
    fs::remove(folder_ / "mine");
    fs::remove(folder_ / temporary);
  }
  ::printf("[ counted  ] %d of %d restores raced, %d lost the only copy\n", swapped, kTries, lost);
  EXPECT_EQ(lost, 0);
}

}  // namespace
}  // namespace halvern::test
