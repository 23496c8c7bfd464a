// A folder's owner exchanges the blocked file's name with a decoy of the
// same folder (renameat2 RENAME_EXCHANGE), again and again, while the
// notice is carried out. Linux cannot remove a name only while it still
// names a given file, so the decoy may be what goes; but the history never
// says deleted while the judged file lives on under either name, and
// nothing outside the folder is touched.
#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "file_protection/judged_host_fixture.h"
#include "halvern.h"

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;

// Exchanges two names of one folder until told to stop, counting the
// exchanges made; on its own thread, as the folder's owner would.
class NameExchanger {
 public:
  NameExchanger(fs::path first, fs::path second)
      : first_(std::move(first)), second_(std::move(second)), thread_([this] { Run(); }) {}
  ~NameExchanger() {
    stop_ = true;
    thread_.join();
  }
  // Waits, bounded, until the names were exchanged at least once.
  bool WaitForFirstExchange() const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    while (exchanges_ == 0) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::yield();
    }
    return true;
  }

 private:
  void Run() {
    while (!stop_) {
      if (::renameat2(AT_FDCWD, first_.c_str(), AT_FDCWD, second_.c_str(), RENAME_EXCHANGE) == 0) {
        ++exchanges_;
      }
    }
  }

  const fs::path first_;
  const fs::path second_;
  std::atomic<bool> stop_{false};
  std::atomic<long> exchanges_{0};
  std::thread thread_;  // last: it starts once the rest is in place
};

class ExchangedName : public JudgedFileHostTest {};

TEST_F(ExchangedName, ADeleteNeverSaysDeletedWhileTheJudgedFileSurvives) {
  constexpr int kTries = 300;
  const fs::path outside = temp_ / "outside.exe";
  WriteFile(outside, "outside the folder");
  int claimed_deleted = 0;
  int claimed_but_survived = 0;
  for (int i = 0; i < kTries; ++i) {
    const fs::path folder = downloads_ / ("folder-" + std::to_string(i));
    fs::create_directory(folder);
    const std::string path = (folder / "blocked.exe").string();
    const fs::path decoy = folder / "decoy.exe";
    const std::string judged = std::string(kEicar) + " #" + std::to_string(i);
    WriteFile(path, judged);
    WriteFile(decoy, "the owner's decoy");
    ASSERT_NO_FATAL_FAILURE(Block(path, HvActionDelete));
    {
      NameExchanger owner(path, decoy);
      ASSERT_TRUE(owner.WaitForFirstExchange());
      ReportDone(path);
    }
    const std::vector<int64_t> actions = ActionsOf(path);
    ASSERT_EQ(actions.size(), 1u);
    const bool survived = (fs::exists(path) && ReadFile(path) == judged) ||
                          (fs::exists(decoy) && ReadFile(decoy) == judged);
    if (actions[0] == HvActionDelete) {
      ++claimed_deleted;
      if (survived) ++claimed_but_survived;
    }
    EXPECT_EQ(ReadFile(outside), "outside the folder");
    fs::remove_all(folder);
  }
  EXPECT_EQ(claimed_but_survived, 0)
      << claimed_but_survived << " of " << kTries << " tries said deleted while the judged file "
      << "survived (" << claimed_deleted << " said deleted)";
}

}  // namespace
}  // namespace halvern::test
