/*
 * Plays short scripts of puts, gets and erases against a cache and checks which paths survive.
 * Each scenario gets a cache of its own: RunStep applies the steps in order, then the expected
 * entries are probed through Get. Split reads both steps and expectations, so a missing origin
 * means the same on either side. A last test checks that a record handed out by Get is independent
 * of the cached one.
 */
#include "indexer/lfu_cache.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "record_printer.h"

namespace indexer {
namespace {

// Steps: "+P" puts path P (origin "v"), "+P:o" puts it with origin "o",
// "?P" gets it, "-P" erases it. Expected entries: "P" present, "P:o" present
// with origin "o". Probing afterwards only reads (a hit never evicts), so
// the probes do not disturb one another.
struct Scenario {
  const char* name;
  std::uint64_t capacity;
  std::vector<std::string> steps;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

// Cuts at the first colon: "A:old" gives {"A", "old"} and plain "A" gives {"A", "v"}. A path in a
// scenario therefore cannot contain a colon itself.
std::pair<std::string, std::string> Split(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) return {text, "v"};
  return {text.substr(0, colon), text.substr(colon + 1)};
}

void RunStep(LfuCache& cache, const std::string& step) {
  const auto [path, origin] = Split(step.substr(1));
  switch (step[0]) {
    case '+':
      cache.Put(FileRecord{.path = path, .where_from = origin});
      break;
    case '?':
      // The answer is dropped; the step is there for the use that a hit counts.
      cache.Get(path);
      break;
    case '-':
      cache.Erase(path);
      break;
    default:
      // FAIL returns from this function only, so the remaining steps of the scenario still run, in
      // a test already marked as failed.
      FAIL() << "unknown step " << step;
  }
}

TEST(LfuCache, EvictsTheLeastUsedAndWithinOneCountTheLongestUnused) {
  // Use counts decide first, age second. In "+B +C ?B ?C +A +D" B and C stand at 2 and A at 1, so
  // D pushes out A although A came last. In "+A:1 +B +A:2 +C" the second put lifts A to 2, so B
  // goes.
  const std::vector<Scenario> scenarios = {
      {"capacity 0 keeps nothing", 0, {"+A", "?A"}, {}, {"A"}},
      {"capacity 1: a new path replaces the entry", 1, {"+A", "+B"}, {"B"}, {"A"}},
      {"capacity 1: the present path gets the new record", 1, {"+A:old", "+A:new"}, {"A:new"}, {}},
      {"capacity 1: a used entry still goes", 1, {"+A", "?A", "+B"}, {"B"}, {"A"}},
      {"never read: the first put goes first", 3, {"+A", "+B", "+C", "+D"}, {"B", "C", "D"}, {"A"}},
      {"never read: then the second", 3, {"+A", "+B", "+C", "+D", "+E"}, {"C", "D", "E"},
       {"A", "B"}},
      {"the only path at count 1 goes, though put last", 3, {"+B", "+C", "?B", "?C", "+A", "+D"},
       {"B", "C", "D"}, {"A"}},
      {"equal counts: the one that reached it first goes", 2, {"+X", "+Y", "?X", "?Y", "+W"},
       {"Y", "W"}, {"X"}},
      {"equal counts, reached the other way round", 2, {"+X", "+Y", "?Y", "?X", "+W"}, {"X", "W"},
       {"Y"}},
      {"a put of a present path counts a use", 2, {"+A:1", "+B", "+A:2", "+C"}, {"A:2", "C"}, {"B"}},
      {"newcomers replace one another in one slot", 3,
       {"+A", "+B", "?A", "?B", "+C", "+D", "+E"}, {"A", "B", "E"}, {"C", "D"}},
      {"an erased path starts again at count 1", 2,
       {"+A", "?A", "?A", "+B", "?B", "-A", "+A", "+C"}, {"B", "C"}, {"A"}},
      {"an erased path leaves the order", 2, {"+A", "+B", "-A", "+C", "+D"}, {"C", "D"}, {"A", "B"}},
      {"a miss and an erase of an absent path change nothing", 2, {"+A", "+B", "?Z", "-Z", "+C"},
       {"B", "C"}, {"A", "Z"}},
      {"keys differ in letter case", 2, {"+a:lower", "+A:upper"}, {"a:lower", "A:upper"}, {}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    LfuCache cache(s.capacity);
    for (const std::string& step : s.steps) RunStep(cache, step);
    for (const std::string& expected : s.present) {
      const auto [path, origin] = Split(expected);
      const auto found = cache.Get(path);
      // An assertion, since the next line dereferences the result; a miss ends the whole test,
      // later scenarios included.
      ASSERT_TRUE(found.has_value()) << path << " was evicted";
      EXPECT_EQ(*found, (FileRecord{.path = path, .where_from = origin}));
    }
    for (const std::string& path : s.absent) {
      EXPECT_EQ(cache.Get(path), std::nullopt) << path << " was kept";
    }
  }
}

TEST(LfuCache, GetHandsOutACopy) {
  LfuCache cache(2);
  // Every optional field is set, so the final comparison also covers the nested values.
  const FileRecord record{"/a", "web", "ff", ScanResultInfo{3, 9}, QuarantineInfo{"/o"}};
  cache.Put(record);
  auto copy = cache.Get("/a");
  ASSERT_TRUE(copy.has_value());
  copy->where_from = "changed";
  copy->quarantine_info.reset();
  EXPECT_EQ(cache.Get("/a"), record);
}

}  // namespace
}  // namespace indexer
