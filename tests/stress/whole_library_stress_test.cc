// The whole library under load, through halvern.h and the stand-ins'
// controls alone: 16 driver threads deliver file events (clean files and
// EICAR files, with the later notices of the blocked ones) while host threads
// cancel scans, stop and start file protection, replace the event callbacks,
// page and delete the history, and list and restore quarantined files.
//
// What must hold: every event ends with exactly one outcome (a verdict, or
// refused or dropped while the driver client was not connected), nothing
// hangs, and no file is lost: each blocked file is at its path or in the
// quarantine with its row. The number of events comes from
// HALVERN_STRESS_EVENTS (`make stress` runs 100,000); the counts are printed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "corvane_control.h"
#include "drovix_control.h"
#include "halvern.h"
#include "service_manager_control.h"
#include "support/temp_dir.h"

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;

constexpr const char* kEicar =
    "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
constexpr int kCleanFiles = 24;
constexpr int kEicarFiles = 8;
constexpr int kDriverThreads = 16;
constexpr const char kService[] = "corvane";
constexpr const char kAltitude[] = "320000";
constexpr uint32_t kTicketWaitMs = 60000;  // a hang fails the test instead
// Events posted but not yet collected, at most: about four per driver thread,
// so that a stop finds events waiting inside the library and in the queue.
constexpr int kWindow = 4 * kDriverThreads;

int EventCount() {
  const char* text = std::getenv("HALVERN_STRESS_EVENTS");
  const int count = text != nullptr ? std::atoi(text) : 0;
  return count > 0 ? count : 800;
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

int32_t Created(const std::string& data, const std::string& library) {
  return HvCreate(data.data(), data.size(), library.data(), library.size());
}

// The JSON text an export answers, parsed, and released.
nlohmann::json TakeJson(char* text) {
  if (text == nullptr) return nlohmann::json();
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  HvFreeString(text);
  return value;
}

// Counts what every thread did, for the printout and the checks.
struct Counts {
  std::atomic<int> posted{0}, blocked{0}, allowed{0}, refused{0}, dropped{0}, notices{0};
  std::atomic<int> cancels{0}, restarts{0}, callback_swaps{0}, pages{0}, deletions{0};
  std::atomic<int> lists{0}, restores{0}, restore_failures{0}, cancel_events{0}, scan_ends{0};
  std::atomic<int> malware_events{0};
};

Counts* counts = nullptr;

// Two sets of callbacks that the host swaps while events are raised: both
// answer quarantine for malware, so no blocked file is ever deleted.
void OnMalwareA(HvFile, const char*, uint64_t, HvAction* action) {
  ++counts->malware_events;
  *action = HvActionQuarantine;
}
void OnMalwareB(HvFile file, const char* results, uint64_t length, HvAction* action) {
  OnMalwareA(file, results, length, action);
}
void OnScanEndA(HvFile, const char*, uint64_t) { ++counts->scan_ends; }
void OnScanEndB(HvFile, const char*, uint64_t length) { counts->scan_ends += length > 0 ? 1 : 0; }
void OnCancel(HvFile) { ++counts->cancel_events; }
void OnDownloaded(HvFile, HvDownloadAction* action) { *action = HvDownloadActionScan; }
void OnScanStart(HvFile) {}

void SetCallbacks(bool first) {
  HvSetOnMalwareDetectedEvent(first ? OnMalwareA : OnMalwareB);
  HvSetOnScanEndEvent(first ? OnScanEndA : OnScanEndB);
  HvSetOnScanCancelEvent(first ? OnCancel : nullptr);
  HvSetOnFileDownloadedEvent(first ? OnDownloaded : nullptr);
  HvSetOnScanStartEvent(first ? OnScanStart : nullptr);
}

class WholeLibraryStress : public ::testing::Test {
 protected:
  void SetUp() override {
    DrovixStandin_Reset();
    CorvaneStandin_Reset();
    SmControlReset();
    counts = &counts_;
    files_ = root_ / "files";
    fs::create_directories(files_);
    for (int i = 0; i < kCleanFiles; ++i) {
      clean_.push_back((files_ / ("clean-" + std::to_string(i) + ".txt")).string());
      WriteFile(clean_.back(), "clean content " + std::to_string(i));
    }
    for (int i = 0; i < kEicarFiles; ++i) {
      eicar_.push_back((files_ / ("eicar-" + std::to_string(i) + ".com")).string());
      WriteFile(eicar_.back(), kEicar);
    }
    quarantine_ = (root_ / "quarantine").string();
    ASSERT_EQ(Created((root_ / "data").string(), HALVERN_TEST_LIBDIR), HV_OK);
    ASSERT_EQ(HvSetApiUrl("https://api.example.invalid", 27), HV_OK);
    ASSERT_EQ(HvSetApiToken("token", 5), HV_OK);
    ASSERT_EQ(HvEnableFileProtection(quarantine_.data(), quarantine_.size(), kService,
                                     sizeof kService - 1, kAltitude, sizeof kAltitude - 1, true),
              HV_OK);
    SetCallbacks(true);
    ASSERT_EQ(HvInstallFilesystemDriver(), HV_OK);
    ASSERT_EQ(HvStartFileProtection(), HV_OK);
    ASSERT_EQ(CorvaneStandin_SetDriverThreads(kDriverThreads), 0);
  }

  void TearDown() override {
    HvDisableFileProtection();
    HvUninstallFilesystemDriver();
    HvDestroy();
    CorvaneStandin_Reset();
    DrovixStandin_Reset();
    SmControlReset();
    counts = nullptr;
  }

  // The quarantine list as (original, quarantined) pairs; empty unless
  // started and the directory exists.
  std::vector<std::pair<std::string, std::string>> Quarantined() {
    const nlohmann::json list = TakeJson(HvListQuarantinedFiles());
    std::vector<std::pair<std::string, std::string>> entries;
    if (!list.is_object() || list.value("result", -1) != HV_OK) return entries;
    for (const auto& entry : list["data"]) {
      entries.emplace_back(entry["original"].get<std::string>(),
                           entry["quarantined"].get<std::string>());
    }
    return entries;
  }

  TempDir root_;
  fs::path files_;
  std::string quarantine_;
  std::vector<std::string> clean_, eicar_;
  Counts counts_;
};

TEST_F(WholeLibraryStress, EveryEventEndsOnceAndNoFileIsLost) {
  const int events = EventCount();
  std::atomic<bool> posting_done{false};
  std::vector<uint64_t> tickets(static_cast<std::size_t>(events));
  std::vector<std::string> ticket_paths(static_cast<std::size_t>(events));
  std::atomic<int> posted{0};
  std::atomic<int> collected{0};

  // The driver: one thread posts (the stand-in delivers each on one of its
  // 16 driver threads); one thread collects the outcomes in order and sends
  // the later notice of each blocked file, as the driver would.
  std::thread poster([&] {
    for (int i = 0; i < events; ++i) {
      while (i - collected.load() >= kWindow) std::this_thread::yield();
      const bool malicious = i % 5 == 0;
      const std::string& path = malicious
                                    ? eicar_[static_cast<std::size_t>(i / 5) % eicar_.size()]
                                    : clean_[static_cast<std::size_t>(i) % clean_.size()];
      ticket_paths[static_cast<std::size_t>(i)] = path;
      const std::u16string wide = Wide(path);
      tickets[static_cast<std::size_t>(i)] =
          CorvaneStandin_PostFileEvent(wide.c_str(), u"https://origin.example/f", 4242);
      posted.store(i + 1);
      ++counts_.posted;
    }
    posting_done = true;
  });
  std::thread collector([&] {
    for (int i = 0; i < events; ++i) {
      while (posted.load() <= i) std::this_thread::yield();
      uint8_t verdict = 0;
      const int32_t status =
          CorvaneStandin_WaitTicket(tickets[static_cast<std::size_t>(i)], kTicketWaitMs, &verdict);
      switch (status) {
        case CORVANE_TICKET_DELIVERED:
          if (verdict == 1) {
            ++counts_.blocked;
            // Every other notice first comes with another flag, which
            // changes nothing.
            const std::u16string wide = Wide(ticket_paths[static_cast<std::size_t>(i)]);
            if (i % 2 == 0) CorvaneStandin_DeliverFileEventDone(wide.c_str(), 0);
            CorvaneStandin_DeliverFileEventDone(wide.c_str(), 1);
            ++counts_.notices;
          } else {
            EXPECT_EQ(verdict, 2) << "event " << i;
            ++counts_.allowed;
          }
          break;
        case CORVANE_TICKET_REFUSED:
          ++counts_.refused;
          break;
        case CORVANE_TICKET_DROPPED:
          ++counts_.dropped;
          break;
        default:
          ADD_FAILURE() << "event " << i << " ended with status " << status;
      }
      collected.store(i + 1);
    }
  });

  // The host: threads serialised by the library's lock, each at its task
  // until the driver has posted everything.
  std::vector<std::thread> host;
  host.emplace_back([&] {  // cancels scans in flight
    for (std::size_t i = 0; !posting_done; ++i) {
      const std::string& path = i % 3 == 0 ? eicar_[i % eicar_.size()] : clean_[i % clean_.size()];
      const int32_t code = HvCancelFileScan(path.data(), path.size());
      EXPECT_TRUE(code == HV_OK || code == HV_SCANNER_NOT_OPEN) << code;
      ++counts_.cancels;
      std::this_thread::yield();
    }
  });
  host.emplace_back([&] {  // stops and starts, after about every 400 verdicts
    // Counted in verdicts, not in events ended: the events refused while
    // stopped end at once and must not bring the next stop forward.
    const auto verdicts = [&] { return counts_.blocked + counts_.allowed; };
    int next = 400;
    while (!posting_done) {
      if (verdicts() < next) {
        std::this_thread::yield();
        continue;
      }
      next += 400;
      const int32_t stopped = HvStopFileProtection();
      EXPECT_EQ(stopped, HV_OK);
      EXPECT_EQ(HvStartFileProtection(), HV_OK);
      ++counts_.restarts;
    }
  });
  host.emplace_back([&] {  // replaces the callbacks
    for (bool first = false; !posting_done; first = !first) {
      SetCallbacks(first);
      ++counts_.callback_swaps;
      std::this_thread::yield();
    }
  });
  host.emplace_back([&] {  // pages and deletes the history
    const std::string all =
        R"({"from_s":0,"to_s":9223372036854775807,"file_name":"","where_from":"","scan_result":-2})";
    for (int i = 0; !posting_done; ++i) {
      const nlohmann::json page =
          TakeJson(HvFileProtectionDatabaseQuery(all.data(), all.size(), 50, 0));
      ASSERT_TRUE(page.is_object());
      const int32_t code = page["result"].get<int32_t>();
      EXPECT_TRUE(code == HV_OK || code == HV_SCANNER_NOT_OPEN) << code;
      ++counts_.pages;
      if (i % 20 == 19) {
        const std::string old = R"({"from_s":0,"to_s":1,"file_name":"","where_from":"","scan_result":-2})";
        const int32_t deleted = HvFileProtectionDatabaseDelete(old.data(), old.size());
        EXPECT_TRUE(deleted == HV_OK || deleted == HV_SCANNER_NOT_OPEN) << deleted;
        ++counts_.deletions;
      }
      std::this_thread::yield();
    }
  });
  host.emplace_back([&] {  // lists and restores
    while (!posting_done) {
      const auto entries = Quarantined();
      ++counts_.lists;
      if (!entries.empty()) {
        const std::string& quarantined = entries.front().second;
        const int32_t code = HvUnquarantineFile(quarantined.data(), quarantined.size());
        // The original may have come back meanwhile (8), the entry may have
        // gone (9), or file protection may be stopped (6).
        EXPECT_TRUE(code == HV_OK || code == HV_ORIGINAL_EXISTS || code == HV_QUARANTINED_MISSING ||
                    code == HV_SCANNER_NOT_OPEN)
            << code;
        (code == HV_OK ? counts_.restores : counts_.restore_failures)++;
      }
      std::this_thread::yield();
    }
  });

  poster.join();
  for (std::thread& thread : host) thread.join();
  collector.join();
  EXPECT_EQ(CorvaneStandin_WaitDriverThreadsIdle(kTicketWaitMs), 0);

  const int ended = counts_.blocked + counts_.allowed + counts_.refused + counts_.dropped;
  EXPECT_EQ(ended, events);

  // No file is lost: every clean file is in place; every EICAR file is at its
  // path, or quarantined with its row and its disarmed copy on disk. A row
  // may outlive its copy when a restore's last step found the original path
  // indexed again by a new event of that file (the restore keeps the row, as
  // it says, and a later restore of it answers 9): the file itself is then
  // back in place, or quarantined anew under another row.
  for (const std::string& path : clean_) EXPECT_TRUE(fs::exists(path)) << path;
  std::multimap<std::string, std::string> quarantined;
  for (const auto& [original, copy] : Quarantined()) quarantined.emplace(original, copy);
  for (const std::string& path : eicar_) {
    bool copy_on_disk = false;
    const auto [first, last] = quarantined.equal_range(path);
    for (auto it = first; it != last; ++it) copy_on_disk |= fs::exists(it->second);
    EXPECT_TRUE(fs::exists(path) || copy_on_disk) << path << " is neither in place nor quarantined";
  }

  std::cout << "events " << events << ": blocked " << counts_.blocked << ", allowed "
            << counts_.allowed << ", refused " << counts_.refused << ", dropped "
            << counts_.dropped << "; notices " << counts_.notices << ", malware events "
            << counts_.malware_events << ", scan-end events " << counts_.scan_ends
            << ", scan-cancel events " << counts_.cancel_events << "; host: cancels "
            << counts_.cancels << ", stop/start " << counts_.restarts << ", callback swaps "
            << counts_.callback_swaps << ", history pages " << counts_.pages << ", deletions "
            << counts_.deletions << ", lists " << counts_.lists << ", restores "
            << counts_.restores << " (" << counts_.restore_failures << " refused)\n";
}

}  // namespace
}  // namespace halvern::test
