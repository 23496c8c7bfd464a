// The main of the benchmarks that run the library's core: the library's load
// step first, as the shared library's loader would run it, then the
// benchmarks that repeat themselves, once the command line is known.
#include <benchmark/benchmark.h>

#include "interface/lifecycle.h"
#include "repeated_benchmarks.h"

int main(int argc, char** argv) {
  halvern::OnLibraryLoad();
  halvern::bench::RegisterRepeated(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
