// The header says "Serialised" in the comment of exactly those exports whose
// bodies run under the library-wide lock: each export is called (without an
// instance, so that it changes nothing) and is seen to begin a serialised
// body or not; its comment in halvern.h is the one right before its
// declaration, shared by a group of declarations that follows one comment.
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "halvern.h"
#include "interface/instance.h"

namespace halvern::test {
namespace {

// Each export's name, and whether its comment in the header says that it is
// serialised.
std::map<std::string, bool> MarksInHeader() {
  std::ifstream in(HALVERN_TEST_HEADER);
  std::stringstream text;
  text << in.rdbuf();
  const std::string header = text.str();
  const std::regex item(R"(/\*([\s\S]*?)\*/|HV_EXPORT[^(;]*?\b(Hv\w+)\s*\()");
  const std::regex mark(R"(\bSerialised\b)", std::regex::icase);
  std::map<std::string, bool> marks;
  std::string comment;
  for (std::sregex_iterator it(header.begin(), header.end(), item), end; it != end; ++it) {
    if ((*it)[1].matched) {
      comment = (*it)[1].str();
    } else {
      marks[(*it)[2].str()] = std::regex_search(comment, mark);
    }
  }
  return marks;
}

// Every export, called as a host would without an instance.
std::map<std::string, std::function<void()>> Calls() {
  return {
      {"HvCreate", [] { HvCreate("", 0, "", 0); }},
      {"HvDestroy", [] { HvDestroy(); }},
      {"HvGetVersion", [] { HvVersion version; HvGetVersion(&version); }},
      {"HvFreeString", [] { HvFreeString(nullptr); }},
      {"HvSetApiUrl", [] { HvSetApiUrl("u", 1); }},
      {"HvSetApiToken", [] { HvSetApiToken("t", 1); }},
      {"HvSetOnLogEvent", [] { HvSetOnLogEvent(nullptr); }},
      {"HvSetOnTokenErrorEvent", [] { HvSetOnTokenErrorEvent(nullptr); }},
      {"HvEnableFileProtection",
       [] { HvEnableFileProtection("q", 1, "s", 1, "1", 1, false); }},
      {"HvDisableFileProtection", [] { HvDisableFileProtection(); }},
      {"HvStartFileProtection", [] { HvStartFileProtection(); }},
      {"HvStopFileProtection", [] { HvStopFileProtection(); }},
      {"HvSetOnFileDownloadedEvent", [] { HvSetOnFileDownloadedEvent(nullptr); }},
      {"HvSetOnScanStartEvent", [] { HvSetOnScanStartEvent(nullptr); }},
      {"HvSetOnScanEndEvent", [] { HvSetOnScanEndEvent(nullptr); }},
      {"HvSetOnScanCancelEvent", [] { HvSetOnScanCancelEvent(nullptr); }},
      {"HvSetOnMalwareDetectedEvent", [] { HvSetOnMalwareDetectedEvent(nullptr); }},
      {"HvCancelFileScan", [] { HvCancelFileScan("p", 1); }},
      {"HvAllowFileUpload", [] { HvAllowFileUpload(true); }},
      {"HvEnableMlModel", [] { HvEnableMlModel(); }},
      {"HvDisableMlModel", [] { HvDisableMlModel(); }},
      {"HvIsMlModelLoaded", [] { HvIsMlModelLoaded(); }},
      {"HvListQuarantinedFiles", [] { HvFreeString(HvListQuarantinedFiles()); }},
      {"HvUnquarantineFile", [] { HvUnquarantineFile("p", 1); }},
      {"HvFileProtectionDatabaseQuery",
       [] { HvFreeString(HvFileProtectionDatabaseQuery("{}", 2, 1, 0)); }},
      {"HvFileProtectionDatabaseDelete", [] { HvFileProtectionDatabaseDelete("{}", 2); }},
      {"HvInstallFilesystemDriver", [] { HvInstallFilesystemDriver(); }},
      {"HvUninstallFilesystemDriver", [] { HvUninstallFilesystemDriver(); }},
      {"HvEnableWebProtection", [] { HvEnableWebProtection(nullptr, 0); }},
      {"HvDisableWebProtection", [] { HvDisableWebProtection(); }},
      {"HvWebProtectionStart", [] { HvWebProtectionStart(); }},
      {"HvWebProtectionStop", [] { HvWebProtectionStop(); }},
      {"HvWebProtectionDriverInstall", [] { HvWebProtectionDriverInstall(); }},
      {"HvWebProtectionDriverIsInstalled", [] { HvWebProtectionDriverIsInstalled(); }},
      {"HvWebProtectionDriverIsRunning", [] { HvWebProtectionDriverIsRunning(); }},
      {"HvWebProtectionDriverStart", [] { HvWebProtectionDriverStart(); }},
      {"HvWebProtectionDriverStop", [] { HvWebProtectionDriverStop(); }},
      {"HvWebProtectionDriverUninstall", [] { HvWebProtectionDriverUninstall(); }},
  };
}

TEST(SerialisedMarks, TheHeaderMarksExactlyTheExportsThatHoldTheLock) {
  const std::map<std::string, bool> marks = MarksInHeader();
  ASSERT_EQ(marks.size(), 38u);
  HvDestroy();  // the calls below then change nothing
  std::map<std::string, bool> serialised;
  std::set<std::string> unserialised;
  for (const auto& [name, call] : Calls()) {
    const uint64_t before = SerialisedBodiesOnThisThread();
    call();
    serialised[name] = SerialisedBodiesOnThisThread() == before + 1;
    if (!serialised[name]) unserialised.insert(name);
  }
  for (const auto& [name, marked] : marks) {
    SCOPED_TRACE(name);
    ASSERT_EQ(serialised.count(name), 1u) << "no call for this export";
    EXPECT_EQ(marked, serialised[name]);
  }
  // The three that touch no shared state of the instance are the only ones
  // without the lock.
  EXPECT_EQ(unserialised,
            (std::set<std::string>{"HvFreeString", "HvGetVersion", "HvSetOnLogEvent"}));
}

}  // namespace
}  // namespace halvern::test
