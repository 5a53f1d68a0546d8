#pragma once

#include <benchmark/benchmark.h>

#include "support/LoadAverage.h"

namespace daverost::bench {

// Runs the registered benchmarks as BENCHMARK_MAIN does, then prints the load average beside
// their figures.
inline int runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    printLoadAverage();
    benchmark::Shutdown();
    return 0;
}

}  // namespace daverost::bench
