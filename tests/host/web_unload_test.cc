// Unloading libhalvern.so while web protection is enabled shuts the engine
// down (stop, then exit) while its entry points are still there. This program
// does not link the library: it loads and unloads it with dlopen/dlclose.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <gtest/gtest.h>

#include "halvern.h"
#include "support/temp_dir.h"
#include "web_protection/standin_controls.h"

namespace {

using halvern::test::SkelderControls;

template <typename Fn>
Fn Resolve(void* library, const char* name) {
  auto fn = reinterpret_cast<Fn>(dlsym(library, name));
  if (fn == nullptr) ADD_FAILURE() << "missing export " << name;
  return fn;
}

TEST(WebProtectionUnload, StopAndExitReachTheEngineBeforeItsTableGoes) {
  halvern::test::TempDir tmp;
  const std::string data = (tmp / "data").string();
  const std::string library_dir = HALVERN_TEST_LIBDIR;
  const SkelderControls engine(HALVERN_TEST_LIBDIR "/libskelder.dll");
  engine.Reset();

  void* library = dlopen(HALVERN_TEST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto create = Resolve<decltype(&HvCreate)>(library, "HvCreate");
  auto enable = Resolve<decltype(&HvEnableWebProtection)>(library, "HvEnableWebProtection");
  auto start = Resolve<decltype(&HvWebProtectionStart)>(library, "HvWebProtectionStart");
  ASSERT_TRUE(create && enable && start);
  ASSERT_EQ(create(data.data(), data.size(), library_dir.data(), library_dir.size()), HV_OK);
  ASSERT_EQ(enable(nullptr, 0), HV_OK);
  ASSERT_EQ(start(), HV_OK);
  ASSERT_EQ(engine.Calls().size(), 6u);

  ASSERT_EQ(dlclose(library), 0);  // no HvDestroy: the unload ends the instance
  EXPECT_EQ(dlopen(HALVERN_TEST_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
  // The path library stays in the process; the conversion it uses now must
  // not be one whose code left with the library.
  EXPECT_EQ(boost::filesystem::path(std::wstring(L"abc")).string(), "abc");

  const std::vector<std::string> calls = engine.Calls();
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[6], "LibSkelder_Stop");
  EXPECT_EQ(calls[7], "LibSkelder_Exit");
  const SkelderStats stats = engine.Stats();
  EXPECT_EQ(stats.live_replies, 0u);
  EXPECT_EQ(stats.replies_freed, stats.replies_made);
  // The engine's libraries stay in the process.
  EXPECT_TRUE(halvern::test::IsLoaded(HALVERN_TEST_LIBDIR "/pellix.dll"));
}

}  // namespace

// The process ends without running its exit handlers: the library's
// never-freed globals went with it, which a leak check at exit would report.
// That is apart from what this program shows.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::fflush(nullptr);
  std::_Exit(result);
}
