// What the host tests of file protection share: the library driven through
// halvern.h alone, against the stand-in engine, driver client and service
// manager through their controls, on a fresh temporary directory. The two
// stores are read back with plain sqlite3 calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "halvern.h"
#include "support/temp_dir.h"

namespace halvern::test {

inline constexpr char kService[] = "corvane";
inline constexpr char16_t kWideService[] = u"corvane";
inline constexpr char kAltitude[] = "320000";
inline constexpr char kUrl[] = "https://api.example";
inline constexpr char kToken[] = "token-1";
inline constexpr char kOrigin[] = "https://downloads.example/";
inline constexpr char kEicar[] =
    "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
// Every entry of the history.
inline constexpr char kEveryEntry[] =
    R"({"from_s":0,"to_s":9999999999,"file_name":"","where_from":"","scan_result":-2})";
inline constexpr uint32_t kBoundMs = 20000;

// The text an export answered, parsed, and released with HvFreeString;
// a discarded value for NULL.
nlohmann::json TakeJson(char* text);
// The same, as the raw text ("(null)" for NULL).
std::string TakeText(char* text);

// One host callback as the library raised it.
struct HostEvent {
  std::string kind;  // "downloaded", "scan_start", "scan_end", "malware", "scan_cancel", "token_error"
  std::string path;  // of the file; empty for a token error
  std::string results;  // the results text of "scan_end" and "malware"
  uint64_t code = 0;    // of "token_error"
  std::thread::id thread;
};

// The host's callbacks of every type, recording each call with its thread.
// Process-wide, since the C callbacks carry no context; safe for concurrent
// calls. The malware callback answers what AnswerMalware set (quarantine
// unless told otherwise).
class HostEvents {
 public:
  static void Reset();
  static void AnswerMalware(HvAction action);
  // Sets the five event callbacks of the file-protection object.
  static void SetOnObject();
  static void OnTokenError(uint64_t code);
  static std::vector<HostEvent> All();
  // The kinds in order, of every event or of those of the file at `path`.
  static std::vector<std::string> Kinds(const std::string& path = "");
  // Waits (bounded) until `count` events of `kind` were raised.
  static bool WaitFor(const std::string& kind, std::size_t count);
};

// A row of the file index.
struct IndexRow {
  std::string path;
  std::string where_from;
  std::optional<std::string> sha256;
  std::optional<int64_t> status;
  std::optional<std::string> original_path;
  bool operator==(const IndexRow&) const = default;
};

// A row of the scan history.
struct HistoryRow {
  std::string file_name;
  std::string where_from;
  int64_t scan_result = 0;
  int64_t action = 0;
  std::string application;
  std::string details;
  bool operator==(const HistoryRow&) const = default;
};

// The engine's call log, a call a line.
std::vector<std::string> EngineCalls();
// Whether the driver's service is listed and running.
bool ServiceRunning();
// This program's own path: the application of every reported file.
std::string Application();

// Each test starts with the three stand-ins reset and no instance, and ends
// with the instance destroyed and the stand-ins reset again.
class FileProtectionHostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // HvCreate on the data directory and the build's library directory.
  int32_t Create();
  // HvCreate, then the API URL and token.
  void CreateWithSettings();
  // HvEnableFileProtection with the quarantine directory, service name and
  // altitude of the fixture.
  int32_t Enable(bool keep_history = true);
  // From nothing to started: create with settings, enable, the host events,
  // the driver installed, started.
  void StartFromNothing(bool keep_history = true);

  // A file of that content under the downloads directory.
  std::string WriteDownload(const std::string& name, const std::string& content);
  // The driver reports the file on this thread; its verdict.
  static uint8_t Report(const std::string& path);
  // The driver reports the file on one of the stand-in's driver threads.
  static uint64_t Post(const std::string& path);
  // The driver's later notice on a blocked file, with the flag 1.
  static void ReportDone(const std::string& path);

  std::vector<IndexRow> IndexRows() const;
  std::vector<HistoryRow> HistoryRows() const;
  // The names in the quarantine directory (none when it does not exist).
  std::vector<std::string> QuarantineNames() const;

  TempDir temp_;
  const boost::filesystem::path data_ = temp_ / "data";
  const boost::filesystem::path quarantine_ = temp_ / "quarantine";
  const boost::filesystem::path downloads_ = temp_ / "downloads";
};

}  // namespace halvern::test
