// Interning the transitions of one edge's select instances: the instances
// share the edge's number and are each a transition of their own, as when
// a state offers every value of `select e : int[0, n]`.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/edge.h"
#include "runtime/process.h"
#include "runtime/transition.h"

namespace {

void BM_internSelectInstances(benchmark::State& state)
{
    const uint32_t n = uint32_t(state.range(0));
    base::Ref<Process> process(new Process(1, "P"));
    process->number = 0;
    std::vector<base::Ref<Edge>> instances;
    for (uint32_t k = 0; k < n; ++k) {
        base::Ref<Edge> e(new Edge());
        e->process = process.get();  // as the process sets it when it prepares
        e->number = 0;
        e->position = int32_t(k);
        instances.push_back(e);
    }
    for (auto _ : state) {
        for (const base::Ref<Edge>& e : instances) {
            Edge* edges[] = {e.get(), nullptr};
            benchmark::DoNotOptimize(internTransition(edges));
        }
        freeTransitions();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

BENCHMARK(BM_internSelectInstances)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond);

} // namespace
