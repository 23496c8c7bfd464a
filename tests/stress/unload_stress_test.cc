// A host that loads the library, starts file protection, stops it, destroys
// the instance and unloads the library, over and over, while 64 driver
// threads deliver file events through the stand-in driver client without
// pause: at each stop, callbacks are being admitted, entering, running and
// returning, right as the client disconnects and the library goes.
//
// What must hold: nothing crashes or hangs, and every cycle's exports answer
// as the first cycle's did. This program does not link the library: it loads
// it with dlopen and unloads it with dlclose. The number of cycles comes from
// HALVERN_UNLOAD_CYCLES (`make stress` runs 3,000); the counts are printed.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "corvane_control.h"
#include "drovix_control.h"
#include "halvern.h"
#include "host/resolve_export.h"
#include "platform/spawned_program.h"
#include "service_manager_control.h"
#include "support/temp_dir.h"

namespace halvern::test {
namespace {

constexpr uint32_t kDriverThreads = 64;
// Events delivered in each cycle before its stop: a few milliseconds' worth.
constexpr uint64_t kEventsPerCycle = 2 * kDriverThreads;
constexpr auto kHangGuard = std::chrono::seconds(60);
constexpr char kService[] = "corvane";
constexpr char kAltitude[] = "320000";

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

int CycleCount() {
  const char* text = std::getenv("HALVERN_UNLOAD_CYCLES");
  const int count = text != nullptr ? std::atoi(text) : 0;
  return count > 0 ? count : 100;
}

// The driver's threads. Between Deliver and Park, each delivers file events
// on its own thread, one after the other without pause, whether or not a
// connection is open (a refused one returns at once). The events come from
// the process `pid`, whose image makes the library answer them at once: the
// threads enter and leave it all the time, and none holds the stop's wait
// for its callbacks for long.
class DriverThreads {
 public:
  explicit DriverThreads(uint32_t pid) : pid_(pid) {
    for (uint32_t i = 0; i < kDriverThreads; ++i) threads_.emplace_back([this] { Run(); });
    WaitUntilAllWait();
  }
  ~DriverThreads() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      quit_ = true;
    }
    cv_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  void Deliver() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++round_;
      waiting_ = 0;
      delivering_ = true;
    }
    cv_.notify_all();
  }
  // Returns once every thread has stopped delivering: no callback runs any
  // more, the last ones included.
  void Park() {
    delivering_ = false;
    WaitUntilAllWait();
  }
  uint64_t Delivered() const { return delivered_.load(); }

 private:
  void WaitUntilAllWait() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return waiting_ == kDriverThreads; });
  }

  void Run() {
    uint64_t round = 0;
    for (;;) {
      if (delivering_) {
        if (CorvaneStandin_DeliverFileEvent(u"/downloads/a.exe", u"https://o", pid_) == 0) {
          ++delivered_;
        }
        continue;
      }
      std::unique_lock<std::mutex> lock(mu_);
      if (++waiting_ == kDriverThreads) cv_.notify_all();
      cv_.wait(lock, [&] { return quit_ || round_ != round; });
      if (quit_) return;
      round = round_;
    }
  }

  const uint32_t pid_;
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t round_ = 0;
  uint32_t waiting_ = 0;  // threads that stopped delivering in this round
  bool quit_ = false;
  std::atomic<bool> delivering_{false};
  std::atomic<uint64_t> delivered_{0};  // answered (verdict 0, "ignored")
  std::vector<std::thread> threads_;
};

// Ends the process when a cycle does not end within the hang guard: a hang
// fails the test rather than the run.
class Watchdog {
 public:
  Watchdog() : thread_([this] { Run(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void CycleDone() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++cycles_;
    }
    cv_.notify_all();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mu_);
    while (!quit_) {
      const uint64_t seen = cycles_;
      if (!cv_.wait_for(lock, kHangGuard, [&] { return quit_ || cycles_ != seen; })) {
        std::fprintf(stderr, "cycle %llu hangs\n", static_cast<unsigned long long>(seen + 1));
        std::abort();
      }
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t cycles_ = 0;
  bool quit_ = false;
  std::thread thread_;
};

// The exports one cycle calls, resolved afresh from each load.
struct Exports {
  explicit Exports(void* library)
      : create(Resolve<decltype(&HvCreate)>(library, "HvCreate")),
        set_url(Resolve<decltype(&HvSetApiUrl)>(library, "HvSetApiUrl")),
        set_token(Resolve<decltype(&HvSetApiToken)>(library, "HvSetApiToken")),
        enable(Resolve<decltype(&HvEnableFileProtection)>(library, "HvEnableFileProtection")),
        install(Resolve<decltype(&HvInstallFilesystemDriver)>(library, "HvInstallFilesystemDriver")),
        start(Resolve<decltype(&HvStartFileProtection)>(library, "HvStartFileProtection")),
        stop(Resolve<decltype(&HvStopFileProtection)>(library, "HvStopFileProtection")),
        destroy(Resolve<decltype(&HvDestroy)>(library, "HvDestroy")) {}
  bool Complete() const {
    return create && set_url && set_token && enable && install && start && stop && destroy;
  }

  decltype(&HvCreate) create;
  decltype(&HvSetApiUrl) set_url;
  decltype(&HvSetApiToken) set_token;
  decltype(&HvEnableFileProtection) enable;
  decltype(&HvInstallFilesystemDriver) install;
  decltype(&HvStartFileProtection) start;
  decltype(&HvStopFileProtection) stop;
  decltype(&HvDestroy) destroy;
};

class UnloadStress : public ::testing::Test {
 protected:
  void SetUp() override {
    CorvaneStandin_Reset();
    DrovixStandin_Reset();
    SmControlReset();
    WriteFile(tmp_ / "file.txt", "a file to scan");
    boost::filesystem::create_directory(tmp_ / "bin");
  }
  void TearDown() override {
    CorvaneStandin_Reset();
    DrovixStandin_Reset();
    SmControlReset();
  }

  // One cycle; the first failing step fails the test. `road`: a file also
  // goes its whole road (indexed, scanned, clean) while the driver threads
  // deliver.
  void Cycle(DriverThreads& driver, bool road) {
    driver.Deliver();
    void* library = dlopen(HALVERN_TEST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const Exports hv(library);
    ASSERT_TRUE(hv.Complete());
    ASSERT_EQ(hv.create(data_.data(), data_.size(), library_dir_.data(), library_dir_.size()),
              HV_OK);
    ASSERT_EQ(hv.set_url("https://api", 11), HV_OK);
    ASSERT_EQ(hv.set_token("token", 5), HV_OK);
    ASSERT_EQ(hv.enable(quarantine_.data(), quarantine_.size(), kService, sizeof kService - 1,
                        kAltitude, sizeof kAltitude - 1, false),
              HV_OK);
    ASSERT_EQ(hv.install(), HV_OK);
    const uint64_t before = driver.Delivered();
    ASSERT_EQ(hv.start(), HV_OK);
    if (road) {
      EXPECT_EQ(CorvaneStandin_DeliverFileEvent(file_.c_str(), u"https://o", getpid()), 2);
    }
    while (driver.Delivered() - before < kEventsPerCycle) std::this_thread::yield();
    EXPECT_EQ(hv.stop(), HV_OK);
    EXPECT_EQ(hv.destroy(), HV_OK);
    ASSERT_EQ(dlclose(library), 0);
    driver.Park();
  }

  TempDir tmp_;
  const std::string data_ = (tmp_ / "data").string();
  const std::string quarantine_ = (tmp_ / "quarantine").string();
  const std::string library_dir_ = HALVERN_TEST_LIBDIR;
  const std::u16string file_ = Wide((tmp_ / "file.txt").string());
};

TEST_F(UnloadStress, StopDestroyAndUnloadWhileDriverThreadsDeliverNeverCrash) {
  const int cycles = CycleCount();
  // Its image's name makes the library answer its events at once.
  const SpawnedProgram answered(tmp_ / "bin" / "SearchProtocolHost.exe");
  int done = 0;
  {
    Watchdog watchdog;
    DriverThreads driver(answered.pid());
    for (; done < cycles && !HasFailure(); ++done) {
      Cycle(driver, done == 0 || done == cycles - 1);
      watchdog.CycleDone();
    }
    std::cout << "cycles " << done << ", events delivered " << driver.Delivered() << "\n";
  }
  EXPECT_EQ(done, cycles);
}

}  // namespace
}  // namespace halvern::test
