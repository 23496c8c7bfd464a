// The stand-in engine's promise that the scanner's teardown relies on.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "drovix_control.h"

namespace {

// The callback takes no context argument, so its counters have to be globals.
std::atomic<int> running{0};
std::atomic<bool> closed{false};
std::atomic<int> after_close{0};

extern "C" void SlowCompletion(const char*, const char*) {
  ++running;
  // `closed` is set after AV_Close has returned, so this counts callbacks that begin too late.
  if (closed) ++after_close;
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  --running;
}

TEST(DrovixStandin, CloseReturnsOnlyWhenNoCallbackCanRunAnyMore) {
  DrovixStandin_Reset();
  closed = false;
  after_close = 0;
  DrovixStandin_SetScriptedResult("/x", "[]");
  DrovixStandin_SetScriptedResult("/held", "[]");
  DrovixStandin_SetCompletionMode("/held", DROVIX_COMPLETE_HELD);
  DrovixStandin_SetDelayMs(1);  // so that scans are still waiting at the close
  const int32_t handle = AV_Init();
  ASSERT_GT(handle, 0);
  // Each id is freed while its scan may still be running, so a scan must not depend on its id
  // being kept.
  for (int i = 0; i < 40; ++i) AV_Free(AV_Scan_Async(handle, &SlowCompletion, "/x", "", 0, 0));
  for (int i = 0; i < 3; ++i) AV_Free(AV_Scan_Async(handle, &SlowCompletion, "/held", "", 0, 0));
  while (DrovixStandin_CompletionsDelivered() < 4) std::this_thread::yield();

  // By now at least four of the 40 "/x" scans have completed, while the three "/held" ones cannot.
  // The close thus meets finished scans as well as unfinished ones.
  AV_Close(handle);
  closed = true;
  EXPECT_EQ(running.load(), 0);
  EXPECT_EQ(DrovixStandin_InFlight(), 0u);  // what had not completed was dropped
  EXPECT_EQ(DrovixStandin_HeldCount(), 0u);
  EXPECT_EQ(AV_Scan_Async(handle, &SlowCompletion, "/x", "", 0, 0), nullptr);
  EXPECT_EQ(DrovixStandin_ReleaseHeld(), 0u);
  EXPECT_EQ(after_close.load(), 0);
  EXPECT_EQ(DrovixStandin_IdsOutstanding(), 0u);
  DrovixStandin_Reset();
}

}  // namespace
