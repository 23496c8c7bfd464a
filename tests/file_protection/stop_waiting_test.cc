// A stop while file events are still inside the library, on the stand-in
// client's driver threads: it returns promptly while scans wait (their
// events pass and the scan-cancel event runs on the stopping thread), waits
// for a callback that is still running, and releases the stores only after
// the last one has finished with them.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "common/result_codes.h"
#include "corvane_control.h"
#include "drovix_control.h"
#include "file_protection/file_protection_fixture.h"
#include "file_protection/pending_scan_entries.h"
#include "file_protection/start_stop_fixture.h"
#include "platform/path.h"
#include "platform/utf.h"
#include "scanner/scanner.h"
#include "scanner/scanner_fixture.h"

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;

constexpr auto kBound = std::chrono::seconds(20);
constexpr uint32_t kBoundMs = 20000;
constexpr char16_t kOrigin[] = u"https://downloads.example/";

// Posts a file event on one of the stand-in's driver threads.
uint64_t Post(const fs::path& path) {
  const std::u16string wide = platform::Utf8ToUtf16(platform::PathToUtf8(path));
  return CorvaneStandin_PostFileEvent(wide.c_str(), kOrigin, static_cast<uint32_t>(::getpid()));
}

std::size_t Count(const std::vector<std::string>& kinds, const std::string& kind) {
  return static_cast<std::size_t>(std::count(kinds.begin(), kinds.end(), kind));
}

// What a scan-cancel event saw of the other steps, from inside the
// scanner's shutdown.
struct CancelSeen {
  std::thread::id thread;
  bool client_disconnected;
  bool service_stopped;
  bool engine_closed;
};

class StopWhileEventsWait : public StartStopTest {
 protected:
  void SetUp() override {
    StartStopTest::SetUp();
    if (HasFatalFailure()) return;
    InstallRunningService();
    ASSERT_EQ(Start(), kOk);
  }

  // Reads the file's row from the database the stopped object left.
  std::optional<indexer::FileRecord> StoredRow(const fs::path& path) {
    EXPECT_EQ(protection_->OpenStores(), kOk);
    std::optional<indexer::FileRecord> row = protection_->Index()->Get(platform::PathToUtf8(path));
    protection_->CloseStores();
    return row;
  }
};

TEST_F(StopWhileEventsWait, StopReturnsAndEveryWaitingEventPasses) {
  constexpr std::size_t kEvents = 3;
  DrovixStandin_SetCompletionMode(nullptr, DROVIX_COMPLETE_HELD);
  EventRecorder events;
  events.InstallOn(*protection_);
  std::mutex mu;
  std::vector<CancelSeen> cancels;
  protection_->SetOnScanCancelEvent([&](const File&) {
    const std::vector<std::string> client = ClientLog();
    CancelSeen seen{std::this_thread::get_id(),
                    std::find(client.begin(), client.end(), "ClientDisconnect") != client.end(),
                    !ServiceRunning(), false};
    for (const std::string& call : EngineCalls()) seen.engine_closed |= call.rfind("AV_Close", 0) == 0;
    std::lock_guard<std::mutex> lock(mu);
    cancels.push_back(seen);
  });
  std::vector<fs::path> paths;
  std::vector<uint64_t> tickets;
  for (std::size_t i = 0; i < kEvents; ++i) {
    paths.push_back(temp_ / ("download-" + std::to_string(i) + ".zip"));
    WriteFile(paths.back(), "hello");
    tickets.push_back(Post(paths.back()));
    ASSERT_NE(tickets.back(), 0u);
  }
  ASSERT_TRUE(WaitUntil([&] { return Count(events.Kinds(), "scan_start") == kEvents; }));
  const std::weak_ptr<indexer::Indexer> index = protection_->Index();

  std::thread::id stopping;
  std::future<int32_t> stopped = std::async(std::launch::async, [&] {
    stopping = std::this_thread::get_id();
    return Stop();
  });
  if (stopped.wait_for(kBound) != std::future_status::ready) {
    DrovixStandin_ReleaseHeld();  // so that the stop, and the test, can end
    FAIL() << "the stop waited for the held scans";
  }
  EXPECT_EQ(stopped.get(), kOk);
  // No callback of the library runs any more: nothing holds the object or
  // the index.
  EXPECT_EQ(protection_.use_count(), 1);
  EXPECT_TRUE(index.expired());

  ASSERT_EQ(cancels.size(), kEvents);
  for (const CancelSeen& seen : cancels) {
    EXPECT_EQ(seen.thread, stopping);
    EXPECT_TRUE(seen.client_disconnected);
    EXPECT_TRUE(seen.service_stopped);
    EXPECT_FALSE(seen.engine_closed);
  }
  for (std::size_t i = 0; i < kEvents; ++i) {
    SCOPED_TRACE(paths[i].string());
    const std::string path = platform::PathToUtf8(paths[i]);
    EXPECT_EQ(events.Kinds(path), (std::vector<std::string>{"downloaded", "scan_start"}));
    // The connection closed while the event ran, so the client drops its
    // verdict; the event passed: nothing was recorded or left pending.
    EXPECT_EQ(CorvaneStandin_WaitTicket(tickets[i], kBoundMs, nullptr), CORVANE_TICKET_DROPPED);
    EXPECT_FALSE(PendingScanEntries::Instance().Find(path));
    EXPECT_EQ(StoredRow(paths[i]), (indexer::FileRecord{path, kWhereFrom}));
  }
}

// Lets a held host callback go when the test leaves, also early.
class Gate {
 public:
  ~Gate() { Open(); }
  void Open() {
    std::call_once(opened_, [this] { open_.set_value(); });
  }
  // Waits, bounded, until the gate opens.
  void Pass() { passage_.wait_for(kBound); }

 private:
  std::promise<void> open_;
  std::shared_future<void> passage_ = open_.get_future().share();
  std::once_flag opened_;
};

TEST_F(StopWhileEventsWait, ACallbackStillRunningFinishesWithItsStoresBeforeTheyGo) {
  struct Case {
    std::string name;
    bool restart;  // a Start while started, which stops after its 302
    int32_t code;
  };
  const Case cases[] = {
      {"stop", false, kOk},
      {"start while started", true, kScannerAlreadyOpen},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!Scanner::IsInitialized()) {
      ASSERT_EQ(Start(), kOk);
    }
    Gate gate;
    std::promise<void> entered;
    protection_->SetOnScanEndEvent([&](const File&, const ScanResults&) {
      entered.set_value();
      gate.Pass();
    });
    const fs::path path = temp_ / ("clean-" + std::to_string(n++) + ".txt");
    WriteFile(path, "hello");
    const uint64_t ticket = Post(path);
    ASSERT_NE(ticket, 0u);
    ASSERT_EQ(entered.get_future().wait_for(kBound), std::future_status::ready);
    const std::weak_ptr<indexer::Indexer> index = protection_->Index();
    const std::weak_ptr<ScanHistory> history = protection_->History();

    std::future<int32_t> done =
        std::async(std::launch::async, [&] { return c.restart ? Start() : Stop(); });
    ASSERT_TRUE(WaitUntil([] { return !Scanner::IsInitialized(); }));
    // The stop has shut the scanner down and now waits for the callback;
    // the stores it holds, and those of the object, are still open.
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_TRUE(protection_->HasIndex());
    EXPECT_FALSE(index.expired());
    gate.Open();
    ASSERT_EQ(done.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(done.get(), c.code);
    EXPECT_TRUE(index.expired());
    EXPECT_TRUE(history.expired());
    EXPECT_TRUE(FullyStopped());
    protection_->SetOnScanEndEvent(nullptr);

    // The event recorded its result in full before the stores went.
    const std::optional<indexer::FileRecord> row = StoredRow(path);
    ASSERT_TRUE(row && row->scan_result);
    EXPECT_EQ(row->scan_result->status, 0);
    EXPECT_FALSE(row->sha256.value_or("").empty());
  }
}

}  // namespace
}  // namespace halvern::test
