// Once file protection has connected the driver client, or the web engine has
// been started, a closed library holds the library's callbacks and may run
// them on its own threads at any time: the library then stays in the process
// until it ends, and an unload releases nothing. A host that stopped and
// destroyed the instance before the unload finds, at its next load, the same
// library without an instance, and it works; what each cycle allocates it
// frees. This program does not link the library: it loads it with dlopen and
// unloads it with dlclose, counting allocations (counting_new). Each test
// runs in a process of its own, as CTest runs them (run together, the first
// keeps the library for both).
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane_control.h"
#include "drovix_control.h"
#include "halvern.h"
#include "resolve_export.h"
#include "service_manager_control.h"
#include "support/counting_new.h"
#include "support/temp_dir.h"
#include "web_protection/standin_controls.h"

namespace halvern::test {
namespace {

void* Load() {
  void* library = dlopen(HALVERN_TEST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) ADD_FAILURE() << dlerror();
  return library;
}

// Makes the instance; first shows that the load found none.
void Create(void* library, const std::string& data) {
  auto destroy = Resolve<decltype(&HvDestroy)>(library, "HvDestroy");
  auto create = Resolve<decltype(&HvCreate)>(library, "HvCreate");
  auto set_url = Resolve<decltype(&HvSetApiUrl)>(library, "HvSetApiUrl");
  auto set_token = Resolve<decltype(&HvSetApiToken)>(library, "HvSetApiToken");
  ASSERT_TRUE(destroy && create && set_url && set_token);
  ASSERT_EQ(destroy(), HV_NO_INSTANCE);
  const std::string library_dir = HALVERN_TEST_LIBDIR;
  ASSERT_EQ(create(data.data(), data.size(), library_dir.data(), library_dir.size()), HV_OK);
  ASSERT_EQ(set_url("https://api", 11), HV_OK);
  ASSERT_EQ(set_token("token", 5), HV_OK);
}

void DestroyAndUnload(void* library) {
  auto destroy = Resolve<decltype(&HvDestroy)>(library, "HvDestroy");
  ASSERT_TRUE(destroy);
  ASSERT_EQ(destroy(), HV_OK);
  ASSERT_EQ(dlclose(library), 0);
  EXPECT_TRUE(IsLoaded(HALVERN_TEST_LIBRARY)) << "the unload took the library away";
}

// Loads the library, starts file protection, lets a file pass on the driver
// client's road, lists the (empty) quarantine, stops, destroys and unloads.
// The stand-ins stay loaded (this program links them) and are reset after
// each cycle, so that what they keep is no part of the count.
void FileProtectionCycle() {
  TempDir tmp;
  const std::string quarantine = (tmp / "quarantine").string();
  void* library = Load();
  ASSERT_NE(library, nullptr);
  ASSERT_NO_FATAL_FAILURE(Create(library, (tmp / "data").string()));
  auto enable = Resolve<decltype(&HvEnableFileProtection)>(library, "HvEnableFileProtection");
  auto install = Resolve<decltype(&HvInstallFilesystemDriver)>(library, "HvInstallFilesystemDriver");
  auto start = Resolve<decltype(&HvStartFileProtection)>(library, "HvStartFileProtection");
  auto list = Resolve<decltype(&HvListQuarantinedFiles)>(library, "HvListQuarantinedFiles");
  auto free_string = Resolve<decltype(&HvFreeString)>(library, "HvFreeString");
  auto stop = Resolve<decltype(&HvStopFileProtection)>(library, "HvStopFileProtection");
  ASSERT_TRUE(enable && install && start && list && free_string && stop);
  ASSERT_EQ(enable(quarantine.data(), quarantine.size(), "corvane", 7, "320000", 6, true), HV_OK);
  ASSERT_EQ(install(), HV_OK);
  ASSERT_EQ(start(), HV_OK);
  // The scan's completion comes inside the call that starts it, every time:
  // the same tables are used in every cycle.
  DrovixStandin_SetCompletionMode(nullptr, DROVIX_COMPLETE_ON_CALLER);
  EXPECT_EQ(CorvaneStandin_DeliverFileEvent(u"/no/such/file", u"web", 1), 2);
  free_string(list());
  EXPECT_EQ(stop(), HV_OK);
  DestroyAndUnload(library);
  CorvaneStandin_Reset();
  DrovixStandin_Reset();
  SmControlReset();
}

TEST(PinnedUnload, AfterAStartedFileProtectionTheNextLoadFindsNoInstanceAndWorks) {
  FileProtectionCycle();  // also makes what stays in the process for good
  const std::size_t before = LiveAllocations();
  FileProtectionCycle();
  EXPECT_EQ(LiveAllocations(), before);
}

// Loads the library, starts and stops the web engine, destroys and unloads.
void WebProtectionCycle(const SkelderControls& engine) {
  TempDir tmp;
  void* library = Load();
  ASSERT_NE(library, nullptr);
  ASSERT_NO_FATAL_FAILURE(Create(library, (tmp / "data").string()));
  auto enable = Resolve<decltype(&HvEnableWebProtection)>(library, "HvEnableWebProtection");
  auto start = Resolve<decltype(&HvWebProtectionStart)>(library, "HvWebProtectionStart");
  auto stop = Resolve<decltype(&HvWebProtectionStop)>(library, "HvWebProtectionStop");
  ASSERT_TRUE(enable && start && stop);
  ASSERT_EQ(enable(nullptr, 0), HV_OK);
  ASSERT_EQ(start(), HV_OK);
  ASSERT_EQ(stop(), HV_OK);
  DestroyAndUnload(library);
  const std::vector<std::string> calls = engine.Calls();
  ASSERT_EQ(calls.size(), 10u);  // six to start, two to stop, two as the object goes
  EXPECT_EQ(calls[0].rfind("LibSkelder_Init ", 0), 0u) << calls[0];
  engine.Reset();
}

TEST(PinnedUnload, AfterAStartedWebEngineTheNextLoadFindsNoInstanceAndWorks) {
  const SkelderControls engine(HALVERN_TEST_LIBDIR "/libskelder.dll");
  engine.Reset();
  WebProtectionCycle(engine);
  const std::size_t before = LiveAllocations();
  WebProtectionCycle(engine);
  EXPECT_EQ(LiveAllocations(), before);
}

}  // namespace
}  // namespace halvern::test
