// The main road of a host, as the demo walks it, with the file index, the
// scan history and the quarantine directory read back after each step.
#include <regex>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "file_protection/host_fixture.h"
#include "halvern.h"
#include "service_manager_control.h"

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;

// The bytes written to the clean file; kCleanSha256 is the digest of these five letters without
// the terminating zero, so the two change together.
constexpr char kClean[] = "hello";
constexpr char kCleanSha256[] = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
constexpr char kEicarSha256[] = "275a021bbfb6489e54d471899f7db9d1663fc695ec2fe2a2c4538aabf651fd0f";
// A backslash and a non-ASCII letter: the list writes the one escaped and
// the other as raw UTF-8.
constexpr char kEicarName[] = "eicar\\\xC3\xA9.com";

// The last result in a results text.
nlohmann::json LastResult(const std::string& results) {
  // Parsing with exceptions off turns malformed text into a discarded value, which is no array.
  // Such text, like an empty array, gives a null value here, whose "status" equals no number, so
  // the caller's expectation fails instead of the test throwing.
  const nlohmann::json parsed = nlohmann::json::parse(results, nullptr, false);
  return parsed.is_array() && !parsed.empty() ? parsed.back() : nlohmann::json();
}

std::string ResultsOf(const std::string& kind) {
  // The first event of the kind wins, whichever file it belongs to. That suffices as long as a
  // test reads a kind after only one file has raised it.
  for (const HostEvent& event : HostEvents::All()) {
    if (event.kind == kind) return event.results;
  }
  return "";
}

bool ServiceListed() {
  SmServiceRecord record;
  return SmControlGetService(kWideService, &record);
}

class MainRoad : public FileProtectionHostTest {
 protected:
  fs::path Protected(const char* name) const { return data_ / "protected" / name; }
};

// One continuous run: each step starts from the files, rows and events the previous one left, so
// steps can't be reordered or run alone. Rows built on the way (clean_entry, eicar_row,
// eicar_entry) are compared again later to show that they stayed or came back.
TEST_F(MainRoad, EachStepLeavesTheStoresAndTheQuarantineAsItSays) {
  ASSERT_NO_FATAL_FAILURE(CreateWithSettings());
  EXPECT_TRUE(fs::is_directory(data_ / "protected"));
  ASSERT_EQ(Enable(/*keep_history=*/true), HV_OK);
  ASSERT_NO_FATAL_FAILURE(HostEvents::SetOnObject());
  ASSERT_EQ(HvInstallFilesystemDriver(), HV_OK);
  EXPECT_TRUE(ServiceListed());
  EXPECT_FALSE(ServiceRunning());
  EXPECT_FALSE(fs::exists(Protected("index.db")));  // the stores open at the start

  ASSERT_EQ(HvStartFileProtection(), HV_OK);
  EXPECT_TRUE(ServiceRunning());
  EXPECT_TRUE(IndexRows().empty());
  EXPECT_TRUE(HistoryRows().empty());
  // Starting doesn't make the quarantine directory.
  EXPECT_FALSE(fs::exists(quarantine_));

  // The traces share one scope, so a failure in a later step also prints the titles of the steps
  // before it.
  SCOPED_TRACE("a clean file passes");
  const std::string clean = WriteDownload("readme.txt", kClean);
  EXPECT_EQ(Report(clean), 2);
  EXPECT_EQ(HostEvents::Kinds(clean), (std::vector<std::string>{"downloaded", "scan_start", "scan_end"}));
  EXPECT_EQ(LastResult(ResultsOf("scan_end"))["status"], 0);
  EXPECT_EQ(IndexRows(), (std::vector<IndexRow>{{clean, kOrigin, kCleanSha256, 0, std::nullopt}}));
  const HistoryRow clean_entry{clean, kOrigin, 0, HvActionNone, Application(), ""};
  EXPECT_EQ(HistoryRows(), std::vector<HistoryRow>{clean_entry});

  SCOPED_TRACE("an EICAR file is blocked, its entry pending");
  const std::string eicar = WriteDownload(kEicarName, kEicar);
  EXPECT_EQ(Report(eicar), 1);
  EXPECT_EQ(HostEvents::Kinds(eicar), (std::vector<std::string>{"downloaded", "scan_start", "malware"}));
  EXPECT_EQ(LastResult(ResultsOf("malware"))["status"], 3);
  const IndexRow eicar_row{eicar, kOrigin, kEicarSha256, 3, std::nullopt};
  EXPECT_EQ(IndexRows().back(), eicar_row);
  // Still only the clean file's entry: the block alone writes no history, and the file stays on
  // disk until the later notice.
  EXPECT_EQ(HistoryRows().size(), 1u);
  EXPECT_TRUE(fs::exists(eicar));

  SCOPED_TRACE("the later notice quarantines it");
  ReportDone(eicar);
  EXPECT_FALSE(fs::exists(eicar));
  const std::vector<std::string> names = QuarantineNames();
  ASSERT_EQ(names.size(), 1u);
  // The quarantined name is the original one, a dash and 36 characters of hex digits and dashes.
  // In the pattern the backslash and the dot are escaped, so that they match only themselves.
  EXPECT_TRUE(std::regex_match(names[0], std::regex("eicar\\\\\xC3\xA9\\.com-[0-9a-f-]{36}")));
  const std::string quarantined = (quarantine_ / names[0]).string();
  const std::string disarmed = ReadFile(quarantined);
  // Disarming keeps the length and changes the content.
  EXPECT_EQ(disarmed.size(), sizeof kEicar - 1);
  EXPECT_NE(disarmed, kEicar);
  // The same row now carries the quarantined path, with the original path in its last field. The
  // digest is still that of the content as scanned, not of the disarmed bytes on disk.
  EXPECT_EQ(IndexRows().back(), (IndexRow{quarantined, kOrigin, kEicarSha256, 3, eicar}));
  const HistoryRow eicar_entry{eicar, kOrigin, 3, HvActionQuarantine, Application(),
                               "EICAR test signature"};
  EXPECT_EQ(HistoryRows(), (std::vector<HistoryRow>{clean_entry, eicar_entry}));

  SCOPED_TRACE("the list and the history page");
  const std::string list = TakeText(HvListQuarantinedFiles());
  EXPECT_EQ(list, R"({"data":[{"original":")" + std::regex_replace(eicar, std::regex("\\\\"), "\\\\") +
                      R"(","quarantined":")" +
                      std::regex_replace(quarantined, std::regex("\\\\"), "\\\\") + R"("}],"result":0})");
  const nlohmann::json page =
      TakeJson(HvFileProtectionDatabaseQuery(kEveryEntry, sizeof kEveryEntry - 1, 10, 0));
  EXPECT_EQ(page["result"], 0);
  EXPECT_EQ(page["records_count"], 2);
  EXPECT_EQ(page["pages_count"], 1);
  // Must stop the test on a mismatch: indexing a const JSON array past its end is undefined.
  ASSERT_EQ(page["data"].size(), 2u);
  EXPECT_EQ(page["data"][1]["file_name"], eicar);
  EXPECT_EQ(page["data"][1]["action"], HvActionQuarantine);
  EXPECT_EQ(page["data"][1]["application"], Application());

  SCOPED_TRACE("a restore brings it back byte for byte");
  // The restore is asked for by the quarantined path, not by the original one.
  EXPECT_EQ(HvUnquarantineFile(quarantined.data(), quarantined.size()), HV_OK);
  EXPECT_EQ(ReadFile(eicar), kEicar);
  EXPECT_TRUE(QuarantineNames().empty());
  // The row is again exactly what it was after the block: original path, status 3 and no second
  // path. The restored file is still recorded as malicious.
  EXPECT_EQ(IndexRows().back(), eicar_row);
  EXPECT_EQ(TakeText(HvListQuarantinedFiles()), R"({"data":[],"result":0})");
  EXPECT_EQ(HvUnquarantineFile(quarantined.data(), quarantined.size()), HV_QUARANTINED_MISSING);

  SCOPED_TRACE("stop, uninstall, disable, destroy");
  EXPECT_EQ(HvStopFileProtection(), HV_OK);
  EXPECT_FALSE(ServiceRunning());
  EXPECT_EQ(HvUninstallFilesystemDriver(), HV_OK);
  EXPECT_FALSE(ServiceListed());
  EXPECT_EQ(HvDisableFileProtection(), HV_OK);
  EXPECT_EQ(HvDestroy(), HV_OK);
  // Read after the instance is gone: the stores outlive it, and the restore added no history
  // entry.
  EXPECT_EQ(HistoryRows(), (std::vector<HistoryRow>{clean_entry, eicar_entry}));
  EXPECT_EQ(IndexRows().size(), 2u);
}

TEST_F(MainRoad, AHistoryDeleteRemovesWhatItsFilterSelects) {
  ASSERT_NO_FATAL_FAILURE(StartFromNothing());
  HostEvents::AnswerMalware(HvActionNone);
  const std::string clean = WriteDownload("readme.txt", kClean);
  const std::string eicar = WriteDownload("eicar.com", kEicar);
  EXPECT_EQ(Report(clean), 2);
  EXPECT_EQ(Report(eicar), 2);  // let pass: recorded at once with action 0
  ASSERT_EQ(HistoryRows().size(), 2u);
  // The time range is wide enough for both entries, so scan_result decides: 3 selects the EICAR
  // entry, and the clean one with 0 must remain.
  const std::string malicious =
      R"({"from_s":0,"to_s":9999999999,"file_name":"","where_from":"","scan_result":3})";
  EXPECT_EQ(HvFileProtectionDatabaseDelete(malicious.data(), malicious.size()), HV_OK);
  EXPECT_EQ(HistoryRows(), (std::vector<HistoryRow>{{clean, kOrigin, 0, 0, Application(), ""}}));
}

}  // namespace
}  // namespace halvern::test
