// The road of a file event, each figure set against what its index and
// history writes cost a plain program in the same run:
// - one event through the stand-in driver client with an engine that
//   completes inside AV_Scan_Async, against the plain program's statements;
// - 64 events at once on the client's own driver threads with an engine
//   that answers each after 100 ms, against 100 ms plus 64 times the plain
//   program's statements for one event.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/result_codes.h"
#include "corvane_control.h"
#include "driver/driver_events.h"
#include "drovix_control.h"
#include "plain_road_statements.h"
#include "road_events.h"
#include "running_protection.h"

namespace halvern::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kBatch = 64;
constexpr uint32_t kEngineDelayMs = 100;
// A batch that has not ended by then is a fault, not a figure.
constexpr std::chrono::seconds kBatchTimeout(30);

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// Posts every event at once and waits for all; false unless each was
// allowed (a clean file's verdict).
bool DeliverAtOnce(const std::vector<Download>& downloads) {
  std::vector<uint64_t> tickets;
  for (const Download& download : downloads) {
    tickets.push_back(CorvaneStandin_PostFileEvent(
        download.path.c_str(), download.where_from.c_str(), static_cast<uint32_t>(::getpid())));
  }
  const Clock::time_point deadline = Clock::now() + kBatchTimeout;
  bool all_allowed = true;
  for (const uint64_t ticket : tickets) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const auto wait_ms = static_cast<uint32_t>(std::max<int64_t>(0, left.count()));
    uint8_t verdict = CORVANE_NO_VERDICT;
    const bool delivered =
        CorvaneStandin_WaitTicket(ticket, wait_ms, &verdict) == CORVANE_TICKET_DELIVERED;
    all_allowed = all_allowed && delivered && verdict == static_cast<uint8_t>(FileVerdict::Allow);
  }
  return all_allowed;
}

// The two figures of a run, summed over its iterations: the road's, which
// is also the benchmark's time, and the plain program's.
struct SideBySide {
  Clock::duration road{};
  Clock::duration plain{};
};

// Times `road`, then `plain`, each answering whether it succeeded; false
// (with the benchmark stopped) when either failed.
template <typename Road, typename Plain>
bool TimeIteration(benchmark::State& state, SideBySide& totals, Road&& road, Plain&& plain) {
  const Clock::time_point start = Clock::now();
  const bool road_ok = road();
  const Clock::time_point road_end = Clock::now();
  const bool plain_ok = plain();
  const Clock::time_point end = Clock::now();
  DrovixStandin_ClearCallLog();  // it would grow with every scan
  if (!road_ok || !plain_ok) {
    state.SkipWithError("an event was not allowed or a plain statement failed");
    return false;
  }
  state.SetIterationTime(Seconds(road_end - start));
  totals.road += road_end - start;
  totals.plain += end - road_end;
  return true;
}

void BM_FileEventRoad(benchmark::State& state) {
  RunningFileProtection running;
  if (running.start_code() != kOk) return state.SkipWithError("file protection did not start");
  DrovixStandin_SetCompletionMode(nullptr, DROVIX_COMPLETE_ON_CALLER);
  const Download download = ScriptedDownload(running, "download.bin");
  PlainRoadStatements plain(running.protected_dir());

  SideBySide totals;
  for (auto _ : state) {
    const bool timed = TimeIteration(
        state, totals,
        [&] { return DeliverAllowed(download); },
        [&] { return plain.Run(download.row); });
    if (!timed) return;
  }
  RequireRecorded(state, running, state.iterations());
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["road_us"] = Seconds(totals.road) * 1e6 / iterations;
  state.counters["plain_us"] = Seconds(totals.plain) * 1e6 / iterations;
  state.counters["road_per_plain"] = Seconds(totals.road) / Seconds(totals.plain);
}

void BM_SimultaneousFileEvents(benchmark::State& state) {
  RunningFileProtection running;
  if (running.start_code() != kOk) return state.SkipWithError("file protection did not start");
  if (CorvaneStandin_SetDriverThreads(kBatch) != 0) {
    return state.SkipWithError("the driver threads were refused");
  }
  DrovixStandin_SetDelayMs(kEngineDelayMs);
  // Distinct paths: events on one path would renew each other's index row.
  std::vector<Download> downloads;
  for (uint32_t i = 0; i < kBatch; ++i) {
    downloads.push_back(ScriptedDownload(running, "download-" + std::to_string(i) + ".bin"));
  }
  PlainRoadStatements plain(running.protected_dir());

  SideBySide totals;
  for (auto _ : state) {
    const bool timed = TimeIteration(state, totals, [&] { return DeliverAtOnce(downloads); },
                                     [&] {
                                       bool written = true;
                                       for (const Download& download : downloads) {
                                         written = plain.Run(download.row) && written;
                                       }
                                       return written;
                                     });
    if (!timed) return;
  }
  RequireRecorded(state, running, state.iterations() * kBatch);
  const auto iterations = static_cast<double>(state.iterations());
  const double wall_ms = Seconds(totals.road) * 1e3 / iterations;
  const double plain_ms = Seconds(totals.plain) * 1e3 / iterations;
  const double bound_ms = kEngineDelayMs + plain_ms;
  state.counters["wall_ms"] = wall_ms;
  state.counters["plain_64_ms"] = plain_ms;
  state.counters["bound_ms"] = bound_ms;
  state.counters["wall_per_bound"] = wall_ms / bound_ms;
}

BENCHMARK(BM_FileEventRoad)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SimultaneousFileEvents)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace halvern::bench
