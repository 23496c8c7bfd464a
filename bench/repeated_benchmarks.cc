/*
 * Registrars gathered during static initialisation wait in one process-wide list until main passes
 * the command line on; each is then called, in the order kept, with the repetition count found
 * there.
 */
#include "repeated_benchmarks.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace halvern::bench {
namespace {

std::vector<RepeatedRegistrar>& Registrars() {
  // Built on first use, so a KeepRepeated call from another file's static initialiser finds a
  // constructed vector whatever the initialisation order.
  static std::vector<RepeatedRegistrar> registrars;
  return registrars;
}

// The count of --benchmark_repetitions=N in `argv`; 0 when absent.
int AskedRepetitions(int argc, char** argv) {
  constexpr std::string_view kFlag = "--benchmark_repetitions=";
  int asked = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    // The last matching flag wins; "=5" gives 5, and text that is no number gives 0, just like an
    // absent flag.
    if (arg.substr(0, kFlag.size()) == kFlag) asked = std::atoi(arg.data() + kFlag.size());
  }
  return asked;
}

}  // namespace

bool KeepRepeated(RepeatedRegistrar registrar) {
  Registrars().push_back(registrar);
  return true;
}

void RegisterRepeated(int argc, char** argv) {
  const int asked = AskedRepetitions(argc, argv);
  for (const RepeatedRegistrar registrar : Registrars()) registrar(asked);
}

void ReportMedianMinMax(benchmark::internal::Benchmark* benchmark) {
  // The library adds the median of repeated runs by itself, so only the two extremes are defined
  // here.
  benchmark->ComputeStatistics("min", [](const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
  });
  benchmark->ComputeStatistics("max", [](const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
  });
  benchmark->ReportAggregatesOnly(true);
}

}  // namespace halvern::bench
