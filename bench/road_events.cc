#include "road_events.h"

#include <unistd.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "corvane_control.h"
#include "driver/driver_events.h"
#include "drovix_control.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/utf.h"

namespace halvern::bench {
namespace {

constexpr char kWhereFrom[] = "https://downloads.example/";
constexpr char kCleanHash[] = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
constexpr char kCleanMessage[] = "No threat found";

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Download ScriptedDownload(const RunningFileProtection& running, const std::string& name) {
  // This one path keys the scripted result, fills the row and, widened to UTF-16, names the file
  // in the event; the three must agree.
  const std::string path = platform::PathToUtf8(running.root() / name);
  const nlohmann::json result = nlohmann::json::array(
      {{{"path", path},
        {"status", 0},
        {"details", {{"errorId", 0}, {"userMessageId", 0}, {"userMessage", kCleanMessage}}},
        {"hash", kCleanHash},
        {"fileSize", 5},
        {"scanDuration", 1}}});
  DrovixStandin_SetScriptedResult(path.c_str(), result.dump().c_str());
  // DeliverAllowed reports this process's pid as the event's origin, so the row names this
  // process's own image.
  const std::string application = platform::GetProcessImagePath(static_cast<uint32_t>(::getpid()));
  return Download{RoadRow{path, kWhereFrom, application, kCleanHash, kCleanMessage, Now()},
                  platform::Utf8ToUtf16(path), platform::Utf8ToUtf16(kWhereFrom)};
}

bool DeliverAllowed(const Download& download) {
  return CorvaneStandin_DeliverFileEvent(download.path.c_str(), download.where_from.c_str(),
                                         static_cast<uint32_t>(::getpid())) ==
         static_cast<uint8_t>(FileVerdict::Allow);
}

void RequireRecorded(benchmark::State& state, const RunningFileProtection& running,
                     int64_t events) {
  // The whole history is counted, so `events` must cover everything recorded since `running` was
  // constructed. An uncountable history answers -1, which differs from any real count and also
  // stops the benchmark.
  if (running.HistoryRows() != events) state.SkipWithError("the road did not record every event");
}

}  // namespace halvern::bench
