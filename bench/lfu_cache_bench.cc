// The record cache's Put and Get cost about the same at 50 entries as at
// 100000: one hash look-up plus work in the few distinct use counts. The
// "Hot" cases touch the same 50 paths whatever the size, so only the number
// of entries differs; the "Spread" and evicting cases also pay for reaching
// entries that have left the processor's caches.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "indexer/lfu_cache.h"

namespace {

std::vector<indexer::FileRecord> Records(std::size_t count) {
  std::vector<indexer::FileRecord> records;
  records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    records.push_back(indexer::FileRecord{
        "C:\\Users\\someone\\Downloads\\file-" + std::to_string(i) + ".exe",
        "https://downloads.example.test/file-" + std::to_string(i),
        std::string(64, 'a'), indexer::ScanResultInfo{0, 1700000000}, std::nullopt});
  }
  return records;
}

void Fill(indexer::LfuCache& cache, const std::vector<indexer::FileRecord>& records,
          std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) cache.Put(records[i]);
}

constexpr std::size_t kHotPaths = 50;

// Hits on the same few paths.
void BM_GetHot(benchmark::State& state) {
  const auto capacity = static_cast<std::size_t>(state.range(0));
  const auto records = Records(capacity);
  indexer::LfuCache cache(capacity);
  Fill(cache, records, capacity);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.Get(records[i].path));
    if (++i == kHotPaths) i = 0;
  }
}

// Hits spread over every entry.
void BM_GetSpread(benchmark::State& state) {
  const auto capacity = static_cast<std::size_t>(state.range(0));
  const auto records = Records(capacity);
  indexer::LfuCache cache(capacity);
  Fill(cache, records, capacity);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.Get(records[i].path));
    if (++i == capacity) i = 0;
  }
}

void BM_GetMiss(benchmark::State& state) {
  const auto capacity = static_cast<std::size_t>(state.range(0));
  const auto records = Records(capacity);
  indexer::LfuCache cache(capacity);
  Fill(cache, records, capacity);
  const std::string absent = "C:\\Users\\someone\\Downloads\\not-cached.exe";
  for (auto _ : state) benchmark::DoNotOptimize(cache.Get(absent));
}

// Each Put brings a path that is not cached into a full cache: one eviction.
void BM_PutEvicting(benchmark::State& state) {
  const auto capacity = static_cast<std::size_t>(state.range(0));
  const std::size_t pool = capacity + 1024;
  const auto records = Records(pool);
  indexer::LfuCache cache(capacity);
  Fill(cache, records, capacity);
  std::size_t i = capacity;
  for (auto _ : state) {
    cache.Put(records[i]);
    if (++i == pool) i = 0;
  }
}

// Each Put replaces the record of one of a few cached paths and counts a use.
void BM_PutPresentHot(benchmark::State& state) {
  const auto capacity = static_cast<std::size_t>(state.range(0));
  const auto records = Records(capacity);
  indexer::LfuCache cache(capacity);
  Fill(cache, records, capacity);
  std::size_t i = 0;
  for (auto _ : state) {
    cache.Put(records[i]);
    if (++i == kHotPaths) i = 0;
  }
}

BENCHMARK(BM_GetHot)->Arg(50)->Arg(1000)->Arg(100000);
BENCHMARK(BM_GetSpread)->Arg(50)->Arg(1000)->Arg(100000);
BENCHMARK(BM_GetMiss)->Arg(50)->Arg(1000)->Arg(100000);
BENCHMARK(BM_PutPresentHot)->Arg(50)->Arg(1000)->Arg(100000);
BENCHMARK(BM_PutEvicting)->Arg(50)->Arg(1000)->Arg(100000);

}  // namespace
