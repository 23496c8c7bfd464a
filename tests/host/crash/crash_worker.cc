// The program the crash test kills: it starts file protection on the folders
// under the root it is given, then quarantines every file of the set that is
// at its path and restores most of what the quarantine lists, round after
// round, until it is killed. Before each quarantine and each restore it writes
// a byte to descriptor kSignalFd, so that the test can kill it inside one.
// A write after the test has gone ends it with SIGPIPE.
//
// Usage: host_crash_worker ROOT SEED [OPERATION STEP]. With OPERATION and
// STEP it kills itself with SIGKILL just before the STEP-th filesystem step
// of its main thread since its OPERATION-th operation began (step_kill.h);
// it links the library's static core for that, so that it can install the
// counting seam. It exits only on a failure (2 during the start, 3 for an
// answer the library must not give here), with a line on stderr saying what
// failed.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <nlohmann/json.hpp>

#include "corvane_control.h"
#include "crash/crash_files.h"
#include "crash/step_kill.h"
#include "halvern.h"
#include "interface/lifecycle.h"

namespace halvern::test::crash {
namespace {

namespace fs = boost::filesystem;

constexpr char kService[] = "corvane";
constexpr char kAltitude[] = "320000";
constexpr char kUrl[] = "https://api.example";
constexpr char kToken[] = "token-1";
constexpr char16_t kOrigin[] = u"https://downloads.example/";

[[noreturn]] void Fail(int code, const std::string& what) {
  std::fprintf(stderr, "host_crash_worker: %s\n", what.c_str());
  std::exit(code);
}

void Require(int32_t code, const char* step) {
  if (code != HV_OK) Fail(2, std::string(step) + " answered " + std::to_string(code));
}

// Set when the worker is to kill itself at a step. Never freed: the
// library's threads may take steps until the process ends.
StepKill* step_kill = nullptr;
int operations = 0;  // begun so far

void Signal(char byte) {
  if (::write(kSignalFd, &byte, 1) != 1) Fail(2, "the signal pipe is gone");
  if (step_kill != nullptr) step_kill->OperationBegins(++operations);
}

// The paths of the set are ASCII.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

bool IsRegularFile(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void OnMalware(HvFile, const char*, uint64_t, HvAction* action) { *action = HvActionQuarantine; }

void StartFileProtection(const fs::path& root) {
  const std::string data = (root / kDataDir).string();
  const std::string library = HALVERN_TEST_LIBDIR;
  const std::string quarantine = (root / kQuarantineDir).string();
  Require(HvCreate(data.data(), data.size(), library.data(), library.size()), "HvCreate");
  Require(HvSetApiUrl(kUrl, sizeof kUrl - 1), "HvSetApiUrl");
  Require(HvSetApiToken(kToken, sizeof kToken - 1), "HvSetApiToken");
  Require(HvEnableFileProtection(quarantine.data(), quarantine.size(), kService,
                                 sizeof kService - 1, kAltitude, sizeof kAltitude - 1, true),
          "HvEnableFileProtection");
  Require(HvSetOnMalwareDetectedEvent(OnMalware), "HvSetOnMalwareDetectedEvent");
  Require(HvInstallFilesystemDriver(), "HvInstallFilesystemDriver");
  Require(HvStartFileProtection(), "HvStartFileProtection");
}

// The driver reports the file, which is blocked, and sends its notice.
void Quarantine(const fs::path& path) {
  const std::u16string wide = Wide(path.string());
  const uint8_t verdict =
      CorvaneStandin_DeliverFileEvent(wide.c_str(), kOrigin, static_cast<uint32_t>(::getpid()));
  if (verdict != 1) Fail(3, path.string() + " was not blocked: verdict " + std::to_string(verdict));
  Signal(kQuarantineBegins);
  CorvaneStandin_DeliverFileEventDone(wide.c_str(), 1);
}

// The "quarantined" members of the list, in the order of their originals,
// so that the seed alone orders the restores (the copies' names are drawn
// at random). Before the first quarantine the directory does not exist yet.
std::vector<std::string> Listed() {
  char* text = HvListQuarantinedFiles();
  if (text == nullptr) Fail(3, "HvListQuarantinedFiles answered NULL");
  const nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
  HvFreeString(text);
  const int32_t code = list.is_object() ? list.value("result", -1) : -1;
  if (code == HV_DIRECTORY_ERROR) return {};
  if (code != HV_OK) Fail(3, "the quarantine list answered " + list.dump());
  std::vector<std::pair<std::string, std::string>> entries;
  for (const nlohmann::json& entry : list["data"]) {
    entries.emplace_back(entry["original"], entry["quarantined"]);
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> copies;
  for (auto& entry : entries) copies.push_back(std::move(entry.second));
  return copies;
}

// A file quarantined twice (its quarantine was killed after the row moved,
// before the original went) comes back once; the other copy then finds the
// original in place.
void Restore(const std::string& copy) {
  Signal(kRestoreBegins);
  const int32_t code = HvUnquarantineFile(copy.data(), copy.size());
  if (code != HV_OK && code != HV_ORIGINAL_EXISTS) {
    Fail(3, "restoring " + copy + " answered " + std::to_string(code));
  }
}

[[noreturn]] void Run(const fs::path& root, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<int> order;
  for (int number = 0; number < kFileCount; ++number) order.push_back(number);
  for (;;) {
    std::shuffle(order.begin(), order.end(), random);
    for (const int number : order) {
      if (IsRegularFile(FilePath(root, number))) Quarantine(FilePath(root, number));
    }
    std::vector<std::string> copies = Listed();
    std::shuffle(copies.begin(), copies.end(), random);
    // A quarter stays for a round, so that rounds start from mixed states.
    for (const std::string& copy : copies) {
      if (random() % 4 != 0) Restore(copy);
    }
  }
}

int Number(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

}  // namespace
}  // namespace halvern::test::crash

int main(int argc, char** argv) {
  using namespace halvern::test::crash;
  if (argc != 3 && argc != 5) Fail(2, "usage: host_crash_worker ROOT SEED [OPERATION STEP]");
  halvern::OnLibraryLoad();
  // Else the library could open a store on that descriptor, and the signals
  // would land in it.
  struct stat st {};
  if (::fstat(kSignalFd, &st) != 0 || !S_ISFIFO(st.st_mode)) Fail(2, "no signal pipe");
  const boost::filesystem::path root = argv[1];
  if (argc == 5) step_kill = new StepKill(Number(argv[3]), Number(argv[4]));
  StartFileProtection(root);
  Run(root, static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)));
}
