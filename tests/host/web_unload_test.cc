// Unloading libhalvern.so while web protection is enabled shuts the engine
// down (stop, then exit) while its entry points are still there, and frees
// what the library holds. The engine is never started here: once it has
// been, it holds the library's log callbacks and the library stays in the
// process (pinned_unload_test.cc). This program does not link the library:
// it loads and unloads it with dlopen/dlclose. It counts allocations
// (counting_new), and ends normally, so that a leak check at exit sees what
// the library left.
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <gtest/gtest.h>

#include "halvern.h"
#include "resolve_export.h"
#include "support/counting_new.h"
#include "support/temp_dir.h"
#include "web_protection/standin_controls.h"

namespace {

using halvern::test::SkelderControls;
using halvern::test::Resolve;

// Loads the library, makes an instance with web protection enabled, and
// unloads it without HvDestroy.
void LoadEnableAndUnload(const SkelderControls& engine) {
  halvern::test::TempDir tmp;
  const std::string data = (tmp / "data").string();
  const std::string library_dir = HALVERN_TEST_LIBDIR;
  void* library = dlopen(HALVERN_TEST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto create = Resolve<decltype(&HvCreate)>(library, "HvCreate");
  auto enable = Resolve<decltype(&HvEnableWebProtection)>(library, "HvEnableWebProtection");
  ASSERT_TRUE(create && enable);
  ASSERT_EQ(create(data.data(), data.size(), library_dir.data(), library_dir.size()), HV_OK);
  ASSERT_EQ(enable(nullptr, 0), HV_OK);
  ASSERT_TRUE(engine.Calls().empty());
  ASSERT_EQ(dlclose(library), 0);  // no HvDestroy: the unload ends the instance
  EXPECT_EQ(dlopen(HALVERN_TEST_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
}

TEST(WebProtectionUnload, StopAndExitReachTheEngineBeforeItsTableGoes) {
  const SkelderControls engine(HALVERN_TEST_LIBDIR "/libskelder.dll");
  engine.Reset();
  LoadEnableAndUnload(engine);
  // The path library stays in the process; the conversion it uses now must
  // not be one whose code left with the library.
  EXPECT_EQ(boost::filesystem::path(std::wstring(L"abc")).string(), "abc");

  EXPECT_EQ(engine.Calls(), (std::vector<std::string>{"LibSkelder_Stop", "LibSkelder_Exit"}));
  const SkelderStats stats = engine.Stats();
  EXPECT_EQ(stats.live_replies, 0u);
  EXPECT_EQ(stats.replies_freed, stats.replies_made);
  // The engine's libraries stay in the process.
  EXPECT_TRUE(halvern::test::IsLoaded(HALVERN_TEST_LIBDIR "/pellix.dll"));
}

// What the library allocates it frees by the time its image goes: a load
// and an unload leave as many allocations live as there were before. (The
// first cycle, in the test above or here, has made what stays in the
// process for good: the engine's libraries and the path library's state.)
TEST(WebProtectionUnload, LoadAndUnloadLeaveNothingAllocated) {
  const SkelderControls engine(HALVERN_TEST_LIBDIR "/libskelder.dll");
  engine.Reset();
  LoadEnableAndUnload(engine);
  engine.Reset();
  const std::size_t before = halvern::test::LiveAllocations();
  LoadEnableAndUnload(engine);
  engine.Reset();
  EXPECT_EQ(halvern::test::LiveAllocations(), before);
}

}  // namespace
