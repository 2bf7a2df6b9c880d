// The main of the benchmarks that measure the engine's loading and
// checking: the heap as the engine has it (on huge pages), then Google
// Benchmark's own main.
#include "engine_main.h"

#include <benchmark/benchmark.h>

#include "base/huge_heap.h"

int runRegisteredBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#ifndef VESKAR_BENCH_OWN_MAIN
int main(int argc, char** argv)
{
    base::putHeapOnHugePages(argv);
    return runRegisteredBenchmarks(argc, argv);
}
#endif
