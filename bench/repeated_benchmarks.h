// Benchmarks that repeat each case themselves and report the median, the
// minimum and the maximum of every counter: they are registered once the
// command line is known, so that --benchmark_repetitions can ask for more
// runs than their own least number.
#pragma once

#include <benchmark/benchmark.h>

namespace halvern::bench {

// Registers its cases, given the count that --benchmark_repetitions asks
// for (0 when it is absent); each runs at least its own least number.
using RepeatedRegistrar = void (*)(int asked_repetitions);

// At static initialisation: keeps `registrar` for the benchmarks' main.
// Answers true, so that it can initialise a namespace-scope flag.
bool KeepRepeated(RepeatedRegistrar registrar);

// From main, before the run: calls each kept registrar with the count
// that --benchmark_repetitions asks for in `argv`.
void RegisterRepeated(int argc, char** argv);

// Reports the median, the minimum and the maximum of every counter over
// the runs of the case, and no single run.
void ReportMedianMinMax(benchmark::internal::Benchmark* benchmark);

}  // namespace halvern::bench
