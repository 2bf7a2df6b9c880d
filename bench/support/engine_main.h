// The benchmarks' way to the engine's heap and Google Benchmark's run.
#ifndef VESKAR_BENCH_SUPPORT_ENGINE_MAIN_H
#define VESKAR_BENCH_SUPPORT_ENGINE_MAIN_H

// Runs the registered benchmarks as Google Benchmark's own main does; 1
// for arguments it does not know.
int runRegisteredBenchmarks(int argc, char** argv);

#endif
