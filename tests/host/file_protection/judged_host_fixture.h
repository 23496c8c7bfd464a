// What the host tests of a blocked file's later action share: file
// protection started through halvern.h, a file blocked with the host's
// answer, and the history, the quarantine list and the log read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "file_protection/host_fixture.h"
#include "halvern.h"
#include "support/log_capture.h"

namespace halvern::test {

inline constexpr char kChanged[] = "File changed before its action";

// The disarmed form of a content, as the quarantined copy holds it.
inline std::string Disarmed(std::string content) {
  for (char& byte : content) byte = static_cast<char>(static_cast<unsigned char>(byte) ^ 0xA5);
  return content;
}

class JudgedFileHostTest : public FileProtectionHostTest {
 protected:
  void SetUp() override {
    FileProtectionHostTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartFromNothing());
  }

  // The driver reports the file and the host answers `answer`: blocked.
  static void Block(const std::string& path, HvAction answer) {
    HostEvents::AnswerMalware(answer);
    ASSERT_EQ(Report(path), 1) << path;
  }

  // The actions the history recorded for the file, in order.
  std::vector<int64_t> ActionsOf(const std::string& path) const {
    std::vector<int64_t> actions;
    for (const HistoryRow& row : HistoryRows()) {
      if (row.file_name == path) actions.push_back(row.action);
    }
    return actions;
  }

  // The entries of the quarantine list.
  static nlohmann::json Listed() {
    const nlohmann::json list = TakeJson(HvListQuarantinedFiles());
    return list.value("result", -1) == HV_OK ? list["data"] : nlohmann::json::array();
  }

  // The quarantined copy of the file at `original`, as the list names it.
  static std::string QuarantinedOf(const std::string& original) {
    for (const nlohmann::json& entry : Listed()) {
      if (entry["original"] == original) return entry["quarantined"];
    }
    return "";
  }

  static int32_t Restore(const std::string& quarantined) {
    return HvUnquarantineFile(quarantined.data(), quarantined.size());
  }

  LogCapture log_{[](HvOnLogEvent callback) { HvSetOnLogEvent(callback); }};
};

}  // namespace halvern::test
