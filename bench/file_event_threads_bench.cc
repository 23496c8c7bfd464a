// The road's scaling with the driver's threads: 1, 4, 16 and 64 threads,
// each delivering file events one after another through the stand-in
// driver client, with an engine that answers at once (inside AV_Scan_Async)
// or after 100 ms. Set against the plain program on the same number of
// threads: the road's index and history statements, each database's under
// a lock of its own, after 100 ms of waiting where the engine waits. Each
// run shows events per second and the p50 and p99 of one event's latency,
// the road's and the plain program's. Each case runs at least three times,
// the road first in one run and the plain program first in the next, and
// reports the median, the minimum and the maximum of each figure over its
// runs: a shared machine's noise then shows as their spread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/result_codes.h"
#include "drovix_control.h"
#include "plain_road_statements.h"
#include "repeated_benchmarks.h"
#include "road_events.h"
#include "running_protection.h"

namespace halvern::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Events of one run: with the instant engine spread over the threads, with
// the waiting engine per thread (at one thread its p99 is then its slowest).
constexpr int kInstantEvents = 512;
constexpr int kWaitingEventsPerThread = 24;
// Runs of each case, unless --benchmark_repetitions asks for more.
constexpr int kLeastRuns = 3;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// What the threads of one run took: each event's latency and the run's
// wall time, from the moment all threads were let go.
struct Run {
  std::vector<Clock::duration> latencies;
  Clock::duration wall{};
  bool all_done = true;
};

// `threads` threads, each calling `event(its index)` `per_thread` times one
// after another; an event answers whether it came about.
template <typename Event>
Run RunOnThreads(int threads, int per_thread, const Event& event) {
  std::vector<std::vector<Clock::duration>> latencies(static_cast<std::size_t>(threads));
  std::atomic<bool> all_done{true};
  std::latch go(1);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::vector<Clock::duration>& mine = latencies[static_cast<std::size_t>(t)];
      mine.reserve(static_cast<std::size_t>(per_thread));
      go.wait();
      for (int i = 0; i < per_thread; ++i) {
        const Clock::time_point start = Clock::now();
        const bool done = event(t);
        mine.push_back(Clock::now() - start);
        if (!done) all_done = false;
      }
    });
  }
  const Clock::time_point start = Clock::now();
  go.count_down();
  for (std::thread& worker : workers) worker.join();
  Run run;
  run.wall = Clock::now() - start;
  run.all_done = all_done;
  for (const auto& mine : latencies) run.latencies.insert(run.latencies.end(), mine.begin(), mine.end());
  return run;
}

// The nearest-rank percentile, in milliseconds.
double PercentileMs(std::vector<Clock::duration> latencies, double percent) {
  if (latencies.empty()) return 0;
  std::sort(latencies.begin(), latencies.end());
  const auto rank = static_cast<std::size_t>(
      std::ceil(percent / 100 * static_cast<double>(latencies.size())));
  return Seconds(latencies[std::max<std::size_t>(rank, 1) - 1]) * 1e3;
}

// The runs of every iteration, the road's and the plain program's.
struct Totals {
  Run road;
  Run plain;

  void Add(Run& to, const Run& run) {
    to.latencies.insert(to.latencies.end(), run.latencies.begin(), run.latencies.end());
    to.wall += run.wall;
  }
};

void SetCounters(benchmark::State& state, const Totals& totals) {
  const auto per_second = [](const Run& run) {
    return static_cast<double>(run.latencies.size()) / Seconds(run.wall);
  };
  state.counters["road_eps"] = per_second(totals.road);
  state.counters["plain_eps"] = per_second(totals.plain);
  state.counters["road_vs_plain"] = per_second(totals.road) / per_second(totals.plain);
  state.counters["road_p50_ms"] = PercentileMs(totals.road.latencies, 50);
  state.counters["road_p99_ms"] = PercentileMs(totals.road.latencies, 99);
  state.counters["plain_p50_ms"] = PercentileMs(totals.plain.latencies, 50);
  state.counters["plain_p99_ms"] = PercentileMs(totals.plain.latencies, 99);
}

// Arguments: driver threads, the engine's delay in milliseconds (0: it
// answers inside AV_Scan_Async).
void BM_FileEventThreads(benchmark::State& state) {
  const auto threads = static_cast<int>(state.range(0));
  const auto delay = std::chrono::milliseconds(state.range(1));
  RunningFileProtection running;
  if (running.start_code() != kOk) return state.SkipWithError("file protection did not start");
  if (delay.count() == 0) {
    DrovixStandin_SetCompletionMode(nullptr, DROVIX_COMPLETE_ON_CALLER);
  } else {
    DrovixStandin_SetDelayMs(static_cast<uint32_t>(delay.count()));
  }
  // One path per thread: events on one path at once would renew each
  // other's index row.
  std::vector<Download> downloads;
  for (int t = 0; t < threads; ++t) {
    downloads.push_back(ScriptedDownload(running, "download-" + std::to_string(t) + ".bin"));
  }
  SharedPlainRoad plain(running.protected_dir());
  const int per_thread = delay.count() == 0 ? kInstantEvents / threads : kWaitingEventsPerThread;

  const auto run_road = [&] {
    return RunOnThreads(threads, per_thread, [&](int t) {
      return DeliverAllowed(downloads[static_cast<std::size_t>(t)]);
    });
  };
  const auto run_plain = [&] {
    return RunOnThreads(threads, per_thread, [&](int t) {
      std::this_thread::sleep_for(delay);  // the engine's answer, as the road waits for it
      return plain.Run(downloads[static_cast<std::size_t>(t)].row);
    });
  };
  // Whichever goes second finds the disk and the caches as the first left
  // them: the order alternates from run to run.
  static int runs = 0;
  const bool road_first = runs++ % 2 == 0;

  Totals totals;
  for (auto _ : state) {
    Run road;
    Run plain_run;
    if (road_first) {
      road = run_road();
      plain_run = run_plain();
    } else {
      plain_run = run_plain();
      road = run_road();
    }
    DrovixStandin_ClearCallLog();  // it would grow with every scan
    if (!road.all_done || !plain_run.all_done) {
      return state.SkipWithError("an event was not allowed or a plain statement failed");
    }
    state.SetIterationTime(Seconds(road.wall));
    totals.Add(totals.road, road);
    totals.Add(totals.plain, plain_run);
  }
  RequireRecorded(state, running, state.iterations() * threads * per_thread);
  SetCounters(state, totals);
}

void RegisterSweep(int asked_repetitions) {
  benchmark::internal::Benchmark* sweep =
      benchmark::RegisterBenchmark("BM_FileEventThreads", BM_FileEventThreads)
          ->ArgNames({"threads", "engine_ms"})
          ->ArgsProduct({{1, 4, 16, 64}, {0, 100}})
          ->UseManualTime()
          ->Iterations(1)
          ->Repetitions(std::max(kLeastRuns, asked_repetitions))
          ->Unit(benchmark::kMillisecond);
  ReportMedianMinMax(sweep);
}
[[maybe_unused]] const bool kSweepKept = KeepRepeated(RegisterSweep);

}  // namespace
}  // namespace halvern::bench
