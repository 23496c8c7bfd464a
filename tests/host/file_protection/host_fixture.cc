/*
 * Drives the library through its C exports against test doubles and records the events it raises.
 * The handlers append to one process-wide record under its mutex, and tests read copies of it or
 * wait on its condition variable. SetUp clears the doubles and the record; StartFromNothing then
 * creates, configures, enables, sets the handlers, installs the driver and starts, in that order.
 * The row readers open the library's databases read-only, so stored state is checked without going
 * through the exports.
 */
#include "file_protection/host_fixture.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include <boost/filesystem/operations.hpp>

#include "corvane_control.h"
#include "drovix_control.h"
#include "service_manager_control.h"

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;

// What HostEvents records; `mu` guards every field.
struct Recorded {
  std::mutex mu;
  std::condition_variable changed;
  std::vector<HostEvent> events;
  // What OnMalware writes back to the library; Reset restores this default between tests.
  HvAction malware_answer = HvActionQuarantine;
};

// Built on first use, which C++ makes safe when several threads come at once.
Recorded& TheRecord() {
  static Recorded record;
  return record;
}

void Add(const std::string& kind, const std::string& path, const std::string& results = "",
         uint64_t code = 0) {
  Recorded& record = TheRecord();
  HostEvent event;
  event.kind = kind;
  event.path = path;
  event.results = results;
  event.code = code;
  // Taken on the handler's own thread, so a test can tell on which thread the library raised the
  // event.
  event.thread = std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(record.mu);
  record.events.push_back(std::move(event));
  record.changed.notify_all();
}

// The action is left untouched; a test that wants another answer sets its own handler.
void OnDownloaded(HvFile file, HvDownloadAction* /*action*/) { Add("downloaded", file.path); }
void OnScanStart(HvFile file) { Add("scan_start", file.path); }
void OnScanEnd(HvFile file, const char* results, uint64_t length) {
  Add("scan_end", file.path, std::string(results, length));
}
void OnScanCancel(HvFile file) { Add("scan_cancel", file.path); }
void OnMalware(HvFile file, const char* results, uint64_t length, HvAction* action) {
  Add("malware", file.path, std::string(results, length));
  // Add locks the same mutex and has released it by now. Taking the lock before Add would
  // deadlock, as std::mutex is not recursive.
  std::lock_guard<std::mutex> lock(TheRecord().mu);
  *action = TheRecord().malware_answer;
}

// The paths of these tests are valid UTF-8.
std::u16string Utf16(const std::string& text) {
  std::u16string wide;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The lead byte tells how many continuation bytes follow: 0xC3 gives 1, 0xE2 gives 2, 0xF0
    // gives 3.
    const int extra = byte < 0x80 ? 0 : byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
    // The mask drops the length bits. For C3 A9, 0xC3 & 0x1F is 3, and 3 << 6 joined with 0x29
    // gives 0xE9.
    uint32_t code = extra == 0 ? byte : byte & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += static_cast<std::size_t>(extra) + 1;
    if (code < 0x10000) {
      wide.push_back(static_cast<char16_t>(code));
    } else {
      // Beyond 0xFFFF a surrogate pair is needed: 0x1F600 less 0x10000 is 0xF600, which splits
      // into 0xD83D and 0xDE00.
      wide.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    }
  }
  return wide;
}

// Every row of `sql`, each column read by `read`.
template <typename Row, typename Read>
std::vector<Row> ReadRows(const fs::path& file, const char* sql, Read read) {
  std::vector<Row> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite may hand out a handle even when opening fails, and that handle has to be closed too.
    sqlite3_close(db);
    ADD_FAILURE() << "cannot open " << file;
    return rows;
  }
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) rows.push_back(read(statement));
  } else {
    ADD_FAILURE() << sqlite3_errmsg(db);
  }
  // Finalized before the close, since sqlite3_close refuses a connection that still has
  // statements; a null statement is a no-op.
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

// Keeps NULL apart from an empty text, which comes back as a string of length 0.
std::optional<std::string> TextColumn(sqlite3_stmt* statement, int column) {
  if (sqlite3_column_type(statement, column) == SQLITE_NULL) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
}

std::optional<int64_t> IntegerColumn(sqlite3_stmt* statement, int column) {
  if (sqlite3_column_type(statement, column) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(statement, column);
}

}  // namespace

nlohmann::json TakeJson(char* text) {
  // A null text and one that is not JSON both end as a discarded value; the false passed to parse
  // turns its exceptions off.
  if (text == nullptr) return nlohmann::json(nlohmann::json::value_t::discarded);
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  HvFreeString(text);
  return value;
}

std::string TakeText(char* text) {
  if (text == nullptr) return "(null)";
  std::string copy(text);
  HvFreeString(text);
  return copy;
}

void HostEvents::Reset() {
  std::lock_guard<std::mutex> lock(TheRecord().mu);
  TheRecord().events.clear();
  TheRecord().malware_answer = HvActionQuarantine;
}

void HostEvents::AnswerMalware(HvAction action) {
  std::lock_guard<std::mutex> lock(TheRecord().mu);
  TheRecord().malware_answer = action;
}

// Needs the file-protection object, as these setters are refused without it. A failed ASSERT
// leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
void HostEvents::SetOnObject() {
  ASSERT_EQ(HvSetOnFileDownloadedEvent(OnDownloaded), HV_OK);
  ASSERT_EQ(HvSetOnScanStartEvent(OnScanStart), HV_OK);
  ASSERT_EQ(HvSetOnScanEndEvent(OnScanEnd), HV_OK);
  ASSERT_EQ(HvSetOnScanCancelEvent(OnScanCancel), HV_OK);
  ASSERT_EQ(HvSetOnMalwareDetectedEvent(OnMalware), HV_OK);
}

void HostEvents::OnTokenError(uint64_t code) { Add("token_error", "", "", code); }

// Returns a copy, so the caller can walk it while handlers on other threads go on appending.
std::vector<HostEvent> HostEvents::All() {
  std::lock_guard<std::mutex> lock(TheRecord().mu);
  return TheRecord().events;
}

std::vector<std::string> HostEvents::Kinds(const std::string& path) {
  std::vector<std::string> kinds;
  for (const HostEvent& event : All()) {
    // An empty path selects the events of every file.
    if (path.empty() || event.path == path) kinds.push_back(event.kind);
  }
  return kinds;
}

// Counts everything since the last Reset, so an event that came before the call is not missed.
// False means that kBoundMs passed first.
bool HostEvents::WaitFor(const std::string& kind, std::size_t count) {
  Recorded& record = TheRecord();
  std::unique_lock<std::mutex> lock(record.mu);
  return record.changed.wait_for(lock, std::chrono::milliseconds(kBoundMs), [&] {
    return static_cast<std::size_t>(std::count_if(record.events.begin(), record.events.end(),
                                                  [&](const HostEvent& e) { return e.kind == kind; })) >=
           count;
  });
}

void FileProtectionHostTest::SetUp() {
  SmControlReset();
  CorvaneStandin_Reset();
  DrovixStandin_Reset();
  HostEvents::Reset();
  fs::create_directory(downloads_);
}

void FileProtectionHostTest::TearDown() {
  DrovixStandin_ReleaseHeld();  // nothing the instance's end waits for stays held
  // The result is ignored because a test may have no instance left. The doubles are reset only
  // afterwards, as the instance may use them until its end.
  HvDestroy();
  CorvaneStandin_Reset();
  DrovixStandin_Reset();
  SmControlReset();
  HostEvents::Reset();
}

int32_t FileProtectionHostTest::Create() {
  const std::string data = data_.string();
  const std::string library = HALVERN_TEST_LIBDIR;
  return HvCreate(data.data(), data.size(), library.data(), library.size());
}

void FileProtectionHostTest::CreateWithSettings() {
  ASSERT_EQ(Create(), HV_OK);
  ASSERT_EQ(HvSetApiUrl(kUrl, sizeof kUrl - 1), HV_OK);
  ASSERT_EQ(HvSetApiToken(kToken, sizeof kToken - 1), HV_OK);
}

int32_t FileProtectionHostTest::Enable(bool keep_history) {
  const std::string quarantine = quarantine_.string();
  return HvEnableFileProtection(quarantine.data(), quarantine.size(), kService, sizeof kService - 1,
                                kAltitude, sizeof kAltitude - 1, keep_history);
}

void FileProtectionHostTest::StartFromNothing(bool keep_history) {
  ASSERT_NO_FATAL_FAILURE(CreateWithSettings());
  ASSERT_EQ(Enable(keep_history), HV_OK);
  // The handlers need the object that Enable makes, and are set before the start so that no early
  // event is lost.
  ASSERT_NO_FATAL_FAILURE(HostEvents::SetOnObject());
  ASSERT_EQ(HvInstallFilesystemDriver(), HV_OK);
  ASSERT_EQ(HvStartFileProtection(), HV_OK);
}

std::string FileProtectionHostTest::WriteDownload(const std::string& name,
                                                  const std::string& content) {
  const fs::path path = downloads_ / name;
  WriteFile(path, content);
  return path.string();
}

uint8_t FileProtectionHostTest::Report(const std::string& path) {
  return CorvaneStandin_DeliverFileEvent(Utf16(path).c_str(), Utf16(kOrigin).c_str(),
                                         static_cast<uint32_t>(::getpid()));
}

uint64_t FileProtectionHostTest::Post(const std::string& path) {
  return CorvaneStandin_PostFileEvent(Utf16(path).c_str(), Utf16(kOrigin).c_str(),
                                      static_cast<uint32_t>(::getpid()));
}

void FileProtectionHostTest::ReportDone(const std::string& path) {
  CorvaneStandin_DeliverFileEventDone(Utf16(path).c_str(), 1);
}

std::vector<IndexRow> FileProtectionHostTest::IndexRows() const {
  return ReadRows<IndexRow>(
      data_ / "protected" / "index.db",
      "SELECT path, where_from, sha256, scan_result_status, quarantine_info_original_path "
      "FROM files ORDER BY id",
      [](sqlite3_stmt* s) {
        // path and where_from are dereferenced and so must not be NULL; the other three stay
        // optional, which lets a test see that a file has no hash.
        return IndexRow{*TextColumn(s, 0), *TextColumn(s, 1), TextColumn(s, 2), IntegerColumn(s, 3),
                        TextColumn(s, 4)};
      });
}

std::vector<HistoryRow> FileProtectionHostTest::HistoryRows() const {
  return ReadRows<HistoryRow>(
      data_ / "protected" / "file_protection.db",
      "SELECT file_name, where_from, scan_result, action, application, details "
      "FROM scan_entries ORDER BY id",
      [](sqlite3_stmt* s) {
        // Here NULL texts turn into "", so a test cannot tell the two apart.
        return HistoryRow{*TextColumn(s, 0), TextColumn(s, 1).value_or(""), *IntegerColumn(s, 2),
                          *IntegerColumn(s, 3), TextColumn(s, 4).value_or(""),
                          TextColumn(s, 5).value_or("")};
      });
}

std::vector<std::string> FileProtectionHostTest::QuarantineNames() const {
  std::vector<std::string> names;
  boost::system::error_code ec;
  // A quarantine directory that does not exist sets ec, which skips the loop and gives an empty
  // list instead of an exception.
  for (fs::directory_iterator it(quarantine_, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // Directory order is unspecified; sorting makes the names comparable.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> EngineCalls() {
  char* log = DrovixStandin_CallLog();
  std::istringstream lines(log != nullptr ? log : "");
  // The stream holds its own copy, so the log can be freed before its lines are read.
  DrovixStandin_FreeText(log);
  std::vector<std::string> calls;
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  return calls;
}

bool ServiceRunning() {
  SmServiceRecord record;
  return SmControlGetService(kWideService, &record) && record.state == SM_STATE_RUNNING;
}

// The test's own executable, which is also the process whose pid Report and Post pass along.
std::string Application() { return fs::read_symlink("/proc/self/exe").string(); }

}  // namespace halvern::test
