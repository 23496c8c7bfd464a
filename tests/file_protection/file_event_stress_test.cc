// Many driver threads raise file events against the stand-in engine while a
// host thread cancels by path, replaces every event callback and closes and
// reopens the scanner: every event answers one verdict, no call reaches a
// released callable, and nothing hangs or is left registered.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "common/result_codes.h"
#include "drovix_control.h"
#include "file_protection/file_protection_fixture.h"
#include "interface/instance.h"
#include "platform/path.h"
#include "scanner/active_scans.h"
#include "scanner/pending_scans.h"
#include "scanner/scanner.h"
#include "scanner/scanner_fixture.h"

namespace halvern::test {
namespace {

constexpr int kDrivers = 8;
constexpr int kEventsPerDriver = 40;
constexpr int kMaxRounds = 400;
constexpr int kCallbacksPerRound = 6;

// Marks, per callable, whether it has been released: each callable holds a
// token whose destruction marks it.
class Releases {
 public:
  Releases() : released_(new std::atomic<bool>[kMaxRounds * kCallbacksPerRound]) {
    for (int i = 0; i < kMaxRounds * kCallbacksPerRound; ++i) released_[i] = false;
  }

  struct Token {
    Releases* owner;
    int id;
    ~Token() { owner->released_[id] = true; }
  };

  // Made in place: a copy's destruction would mark it released.
  std::shared_ptr<Token> NewToken(int id) { return std::shared_ptr<Token>(new Token{this, id}); }
  // Called first thing by a callable: a call into a released one is a fault.
  void Called(const Token& token) {
    if (released_[token.id]) ++late_calls_;
  }
  int LateCalls() const { return late_calls_; }
  bool AllReleased(int count) const {
    for (int i = 0; i < count; ++i) {
      if (!released_[i]) return false;
    }
    return true;
  }

 private:
  std::unique_ptr<std::atomic<bool>[]> released_;
  std::atomic<int> late_calls_{0};
};

// Sets six new callables of round `round`; the malware answer changes with it.
void ReplaceCallbacks(FileProtection& protection, Releases& releases, int round) {
  const int base = round * kCallbacksPerRound;
  const Action answer = static_cast<Action>(round % 3);
  auto t0 = releases.NewToken(base), t1 = releases.NewToken(base + 1),
       t2 = releases.NewToken(base + 2), t3 = releases.NewToken(base + 3),
       t4 = releases.NewToken(base + 4), t5 = releases.NewToken(base + 5);
  Releases* r = &releases;
  protection.SetOnFileDownloadedEvent(
      [r, t0](const File&, DownloadAction&) { r->Called(*t0); });
  protection.SetOnScanStartEvent([r, t1](const File&) { r->Called(*t1); });
  protection.SetOnMalwareDetectedEvent([r, t2, answer](const File&, const ScanResults&, Action& a) {
    r->Called(*t2);
    a = answer;
  });
  protection.SetOnScanEndEvent([r, t3](const File&, const ScanResults&) { r->Called(*t3); });
  protection.SetOnScanCancelEvent([r, t4](const File&) { r->Called(*t4); });
  protection.SetOnTokenErrorEvent([r, t5](int32_t) { r->Called(*t5); });
}

class FileEventStress : public RoadTest {};

TEST_F(FileEventStress, EveryEventAnswersOnceWhileCallbacksAndTheScannerChange) {
  // Per driver: real files (clean and infected) and scripted paths whose
  // completions arrive in every way the engine has.
  const std::vector<int32_t> modes = {DROVIX_COMPLETE_ON_CALLER, DROVIX_COMPLETE_BEFORE_RETURN,
                                      DROVIX_COMPLETE_HELD, DROVIX_COMPLETE_HELD_BEFORE_RETURN,
                                      DROVIX_COMPLETE_START_HELD};
  std::vector<std::vector<File>> files(kDrivers);
  for (int d = 0; d < kDrivers; ++d) {
    const std::string prefix = "d" + std::to_string(d) + "-";
    files[d].push_back(FileAt(WriteTestFile(prefix + "clean.txt", "hello")));
    files[d].push_back(FileAt(WriteTestFile(prefix + "infected.exe", kEicar)));
    for (std::size_t m = 0; m < modes.size(); ++m) {
      const std::string path = "/scripted/" + prefix + std::to_string(m);
      DrovixStandin_SetCompletionMode(path.c_str(), modes[m]);
      DrovixStandin_SetScriptedResult(path.c_str(), ResultJson(path, m % 2 == 0 ? 3 : 0).c_str());
      files[d].push_back(File{path, kWhereFrom});
    }
  }
  DrovixStandin_SetLateCompletion(1);
  Releases releases;
  ReplaceCallbacks(*protection_, releases, 0);

  std::atomic<int> drivers_done{0}, verdicts{0}, bad_verdicts{0};
  std::vector<std::thread> drivers;
  for (int d = 0; d < kDrivers; ++d) {
    drivers.emplace_back([&, d] {
      for (int i = 0; i < kEventsPerDriver; ++i) {
        const File& file = files[d][static_cast<std::size_t>(i) % files[d].size()];
        const FileVerdict verdict = protection_->OnFileEvent(file, kApplication);
        ++verdicts;
        if (verdict != FileVerdict::Allow && verdict != FileVerdict::Block) ++bad_verdicts;
      }
      ++drivers_done;
    });
  }
  std::atomic<bool> stop_releaser{false};
  std::thread releaser([&] {
    while (!stop_releaser) {
      DrovixStandin_ReleaseStarts();
      DrovixStandin_ReleaseHeld();
      std::this_thread::yield();
    }
  });

  // One host round per answered event or so, so that the changes spread
  // over the whole run.
  int rounds = 1;
  for (int answered = 0; rounds < kMaxRounds && drivers_done < kDrivers; ++rounds) {
    WaitUntil([&] { return verdicts > answered || drivers_done == kDrivers; });
    answered = verdicts;
    MutexLock api(&ApiMutex);
    const std::vector<File>& some = files[static_cast<std::size_t>(rounds) % kDrivers];
    if (Scanner::IsInitialized()) {
      protection_->CancelFileScan(some[static_cast<std::size_t>(rounds) % some.size()].path);
    }
    ReplaceCallbacks(*protection_, releases, rounds);
    if (rounds % 10 == 0) {
      Scanner::Shutdown();
      EXPECT_EQ(protection_->OpenScanner(), kOk);
    }
  }
  // Whatever still waits is cancelled by a shutdown, so the drivers end.
  if (!WaitUntil([&] { return drivers_done == kDrivers; }, std::chrono::seconds(60))) {
    ADD_FAILURE() << "driver threads still waiting";
    ShutdownScanner();
  }
  for (std::thread& driver : drivers) driver.join();
  ShutdownScanner();
  stop_releaser = true;
  releaser.join();

  EXPECT_EQ(verdicts, kDrivers * kEventsPerDriver);
  EXPECT_EQ(bad_verdicts, 0);
  EXPECT_EQ(releases.LateCalls(), 0);
  EXPECT_EQ(ActiveScans::Instance().Size(), 0u);
  EXPECT_EQ(PendingScans::Instance().Size(), 0u);
  EXPECT_EQ(DrovixStandin_InFlight(), 0u);
  // Cleared events release the last callables.
  protection_->SetOnFileDownloadedEvent(nullptr);
  protection_->SetOnScanStartEvent(nullptr);
  protection_->SetOnMalwareDetectedEvent(nullptr);
  protection_->SetOnScanEndEvent(nullptr);
  protection_->SetOnScanCancelEvent(nullptr);
  protection_->SetOnTokenErrorEvent(nullptr);
  EXPECT_TRUE(releases.AllReleased(rounds * kCallbacksPerRound));
}

}  // namespace
}  // namespace halvern::test
