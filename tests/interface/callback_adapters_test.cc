// The host's C callbacks behind the callables of file protection: what the
// host receives, on which thread, and how its answers come back.
#include "interface/callback_adapters.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace halvern {
namespace {

// What the host functions below saw; one test at a time uses them.
struct Seen {
  std::vector<std::string> calls;
  std::string path, where_from, text;
  uint64_t length = 0;
  const void* file_path_pointer = nullptr;
  const void* answer_pointer = nullptr;
  uint64_t code = 0;
  std::thread::id thread;
};
Seen seen;
// What the answering callbacks write, byte for byte as a C host would (any
// int, also outside the enumerators); -1 writes nothing.
int32_t host_answer = -1;

void Record(const char* call, HvFile file) {
  seen.calls.push_back(call);
  seen.path = file.path;
  seen.where_from = file.where_from;
  seen.file_path_pointer = file.path;
  seen.thread = std::this_thread::get_id();
}

void OnDownloaded(HvFile file, HvDownloadAction* action) {
  Record("downloaded", file);
  seen.answer_pointer = action;
  if (host_answer >= 0) std::memcpy(action, &host_answer, sizeof *action);
}
void OnStart(HvFile file) { Record("start", file); }
void OnCancel(HvFile file) { Record("cancel", file); }
void OnEnd(HvFile file, const char* text, uint64_t length) {
  Record("end", file);
  seen.text.assign(text, length);
  seen.length = length;
}
void OnMalware(HvFile file, const char* text, uint64_t length, HvAction* action) {
  OnEnd(file, text, length);
  seen.calls.back() = "malware";
  seen.answer_pointer = action;
  if (host_answer >= 0) std::memcpy(action, &host_answer, sizeof *action);
}
void OnTokenError(uint64_t code) {
  seen.calls.push_back("token");
  seen.code = code;
}

class CallbackAdapters : public ::testing::Test {
 protected:
  void SetUp() override {
    seen = Seen{};
    host_answer = -1;
  }
  const File file_{"/downloads/\xc3\xa9t\xc3\xa9.exe", "https://example/"};
  const ScanResults results_{ScanResult{0, "/downloads/a", 3, 1, "bad", "ab", 5, 6}};
  const std::string results_text_ =
      R"([{"action_taken":0,"details":"bad","error":1,"file_path":"/downloads/a",)"
      R"("file_size":5,"hash":"ab","scan_duration":6,"status":3}])";
};

TEST_F(CallbackAdapters, NullPointersGiveEmptyCallables) {
  EXPECT_FALSE(WrapOnDownloadDetected(nullptr));
  EXPECT_FALSE(WrapOnScanStart(nullptr));
  EXPECT_FALSE(WrapOnScanEnd(nullptr));
  EXPECT_FALSE(WrapOnScanCancel(nullptr));
  EXPECT_FALSE(WrapOnMalwareDetected(nullptr));
  EXPECT_FALSE(WrapOnTokenError(nullptr));
}

TEST_F(CallbackAdapters, TheHostGetsTheFileItselfOnTheCallingThread) {
  struct Case {
    std::string name;
    std::function<void()> raise;
    std::string call;
  };
  const Case cases[] = {
      {"scan start", [&] { WrapOnScanStart(&OnStart)(file_); }, "start"},
      {"scan cancel", [&] { WrapOnScanCancel(&OnCancel)(file_); }, "cancel"},
      {"scan end", [&] { WrapOnScanEnd(&OnEnd)(file_, results_); }, "end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen = Seen{};
    c.raise();
    EXPECT_EQ(seen.calls, std::vector<std::string>{c.call});
    EXPECT_EQ(seen.path, file_.path);
    EXPECT_EQ(seen.where_from, file_.where_from);
    EXPECT_EQ(seen.file_path_pointer, file_.path.c_str());  // no copy is made
    EXPECT_EQ(seen.thread, std::this_thread::get_id());
  }
  EXPECT_EQ(seen.text, results_text_);
  EXPECT_EQ(seen.length, results_text_.size());
}

TEST_F(CallbackAdapters, AnEmptyListReachesScanEndAsTheEmptyArray) {
  WrapOnScanEnd(&OnEnd)(file_, {});
  EXPECT_EQ(seen.text, "[]");
  EXPECT_EQ(seen.length, 2u);
}

TEST_F(CallbackAdapters, AnswersComeBackThroughTheCallersOwnVariable) {
  struct Case {
    std::string name;
    int32_t host_writes;
    int32_t malware_after;
    int32_t download_after;
  };
  const Case cases[] = {
      {"writes nothing", -1, 1, 1},
      {"writes 0", 0, 0, 0},
      {"writes 2", 2, 2, 2},
      {"writes 7", 7, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_answer = c.host_writes;
    Action action = Action::Delete;
    WrapOnMalwareDetected(&OnMalware)(file_, results_, action);
    EXPECT_EQ(seen.answer_pointer, &action);
    EXPECT_EQ(static_cast<int32_t>(action), c.malware_after);
    EXPECT_EQ(seen.text, results_text_);
    DownloadAction download = DownloadAction::Scan;
    WrapOnDownloadDetected(&OnDownloaded)(file_, download);
    EXPECT_EQ(seen.answer_pointer, &download);
    EXPECT_EQ(static_cast<int32_t>(download), c.download_after);
  }
}

TEST_F(CallbackAdapters, ResultsThatCannotBeWrittenLeaveTheDefaultAnswer) {
  host_answer = 0;
  ScanResults broken = results_;
  broken[0].details = "\xc3";
  Action action = Action::Delete;
  WrapOnMalwareDetected(&OnMalware)(file_, broken, action);
  EXPECT_EQ(action, Action::Delete);
  WrapOnScanEnd(&OnEnd)(file_, broken);
  EXPECT_TRUE(seen.calls.empty());
}

TEST_F(CallbackAdapters, TheTokenErrorCodeIsSignExtended) {
  const TokenErrorCallback callback = WrapOnTokenError(&OnTokenError);
  callback(401);
  EXPECT_EQ(seen.code, 401u);
  callback(-2);
  EXPECT_EQ(seen.code, UINT64_MAX - 1);
}

}  // namespace
}  // namespace halvern
