// The record cache's Put and Get cost about the same at 50 entries as at
// 100000: one hash look-up plus work in the few distinct use counts. The
// cases that touch the same 50 paths whatever the size differ only in the
// number of entries; those that touch every entry, and the evictions, also
// pay for reaching entries that have left the processor's caches.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "indexer/lfu_cache.h"

namespace {

// A full cache of `capacity` entries, with the records it was filled from
// followed by `unseen` records it has not been given.
struct FullCache {
  explicit FullCache(std::size_t capacity, std::size_t unseen = 0) : cache(capacity) {
    for (std::size_t i = 0; i < capacity + unseen; ++i) {
      records.push_back(indexer::FileRecord{
          "C:\\Users\\someone\\Downloads\\file-" + std::to_string(i) + ".exe",
          "https://downloads.example.test/file-" + std::to_string(i), std::string(64, 'a'),
          indexer::ScanResultInfo{0, 1700000000}, std::nullopt});
    }
    for (std::size_t i = 0; i < capacity; ++i) cache.Put(records[i]);
  }

  std::vector<indexer::FileRecord> records;
  indexer::LfuCache cache;
};

// Arguments: capacity, number of cached paths the hits go round.
void BM_GetHit(benchmark::State& state) {
  FullCache full(static_cast<std::size_t>(state.range(0)));
  const auto touched = static_cast<std::size_t>(state.range(1));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(full.cache.Get(full.records[i].path));
    if (++i == touched) i = 0;
  }
}

// Arguments as for BM_GetHit; each Put replaces a cached record.
void BM_PutPresent(benchmark::State& state) {
  FullCache full(static_cast<std::size_t>(state.range(0)));
  const auto touched = static_cast<std::size_t>(state.range(1));
  std::size_t i = 0;
  for (auto _ : state) {
    full.cache.Put(full.records[i]);
    if (++i == touched) i = 0;
  }
}

// The misses go round 1024 paths that are not cached: what one miss costs
// depends on how many entries share its bucket, so one path alone would
// measure the luck of its bucket.
void BM_GetMiss(benchmark::State& state) {
  const auto capacity = static_cast<std::size_t>(state.range(0));
  FullCache full(capacity, 1024);
  std::size_t i = capacity;
  for (auto _ : state) {
    benchmark::DoNotOptimize(full.cache.Get(full.records[i].path));
    if (++i == full.records.size()) i = capacity;
  }
}

// Each Put brings a path that is not cached into the full cache, which
// evicts one entry: the paths go round a pool larger than the cache.
void BM_PutEvicting(benchmark::State& state) {
  const auto capacity = static_cast<std::size_t>(state.range(0));
  FullCache full(capacity, 1024);
  std::size_t i = capacity;
  for (auto _ : state) {
    full.cache.Put(full.records[i]);
    if (++i == full.records.size()) i = 0;
  }
}

void HitArguments(benchmark::internal::Benchmark* b) {
  b->Args({50, 50})->Args({1000, 50})->Args({100000, 50});
  b->Args({1000, 1000})->Args({100000, 100000});
}

BENCHMARK(BM_GetHit)->Apply(HitArguments);
BENCHMARK(BM_PutPresent)->Apply(HitArguments);
BENCHMARK(BM_GetMiss)->Arg(50)->Arg(1000)->Arg(100000);
BENCHMARK(BM_PutEvicting)->Arg(50)->Arg(1000)->Arg(100000);

}  // namespace
