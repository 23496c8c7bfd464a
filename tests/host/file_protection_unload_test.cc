// Unloading libhalvern.so while file protection is enabled but not started
// frees the object with the library's other globals: a load and an unload
// leave as many allocations live as there were before. (Once file protection
// has started, the library stays in the process: pinned_unload_test.cc.)
// This program does not link the library: it loads it with dlopen and
// unloads it with dlclose, counting allocations (counting_new).
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "corvane_control.h"
#include "drovix_control.h"
#include "halvern.h"
#include "service_manager_control.h"
#include "resolve_export.h"
#include "support/counting_new.h"
#include "support/temp_dir.h"

namespace {

using halvern::test::Resolve;

void OnTokenError(uint64_t /*code*/) {}
void OnScanStart(HvFile /*file*/) {}

// Loads the library, makes an instance whose file protection is enabled,
// with a token-error and a scan-start callback, and unloads it without
// HvDestroy, so that the unload ends what it holds. The stand-ins stay loaded
// (this program links them) and are reset after each cycle, so that what
// they keep is no part of the count.
void LoadEnableAndUnload() {
  halvern::test::TempDir tmp;
  const std::string data = (tmp / "data").string();
  const std::string quarantine = (tmp / "quarantine").string();
  const std::string library_dir = HALVERN_TEST_LIBDIR;
  void* library = dlopen(HALVERN_TEST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto create = Resolve<decltype(&HvCreate)>(library, "HvCreate");
  auto set_url = Resolve<decltype(&HvSetApiUrl)>(library, "HvSetApiUrl");
  auto set_token = Resolve<decltype(&HvSetApiToken)>(library, "HvSetApiToken");
  auto on_token_error = Resolve<decltype(&HvSetOnTokenErrorEvent)>(library, "HvSetOnTokenErrorEvent");
  auto enable = Resolve<decltype(&HvEnableFileProtection)>(library, "HvEnableFileProtection");
  auto on_scan_start = Resolve<decltype(&HvSetOnScanStartEvent)>(library, "HvSetOnScanStartEvent");
  ASSERT_TRUE(create && set_url && set_token && on_token_error && enable && on_scan_start);
  ASSERT_EQ(create(data.data(), data.size(), library_dir.data(), library_dir.size()), HV_OK);
  ASSERT_EQ(set_url("https://api", 11), HV_OK);
  ASSERT_EQ(set_token("token", 5), HV_OK);
  ASSERT_EQ(on_token_error(OnTokenError), HV_OK);
  ASSERT_EQ(enable(quarantine.data(), quarantine.size(), "corvane", 7, "320000", 6, true), HV_OK);
  ASSERT_EQ(on_scan_start(OnScanStart), HV_OK);
  ASSERT_EQ(dlclose(library), 0);
  EXPECT_EQ(dlopen(HALVERN_TEST_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
  CorvaneStandin_Reset();
  DrovixStandin_Reset();
  SmControlReset();
}

TEST(FileProtectionUnload, AnEnabledObjectGoesWithTheLibrary) {
  // The first cycle makes what stays in the process for good (the path
  // library's state).
  LoadEnableAndUnload();
  const std::size_t before = halvern::test::LiveAllocations();
  LoadEnableAndUnload();
  EXPECT_EQ(halvern::test::LiveAllocations(), before);
}

}  // namespace
