// The file events of the road's benchmarks: downloads whose clean result
// the stand-in engine is scripted to answer, their delivery through the
// stand-in driver client, and the check that the road recorded each.
#pragma once

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "plain_road_statements.h"
#include "running_protection.h"

namespace halvern::bench {

// A downloaded file as the driver reports it; `row` is what the road
// records for it.
struct Download {
  RoadRow row;
  std::u16string path;
  std::u16string where_from;
};

// A download named `name` under the running protection's directory, with
// the engine's clean result scripted for its path (so the file itself need
// not exist).
Download ScriptedDownload(const RunningFileProtection& running, const std::string& name);

// Delivers the download's file event on the calling thread and answers
// whether it was allowed (a clean file's verdict). Safe for concurrent use.
bool DeliverAllowed(const Download& download);

// Every allowed event of a scanned file left one history row; fewer means
// the road passed files without recording them, and the figure is void:
// the benchmark is then stopped with an error.
void RequireRecorded(benchmark::State& state, const RunningFileProtection& running,
                     int64_t events);

}  // namespace halvern::bench
