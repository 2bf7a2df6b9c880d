// Clock bounds of a difference constraint whose bound ranges widely
// (x - y <= n, n in [-32768, 32767]): the memory one collection takes, the
// cost of collecting and merging it, and a plain set of triples for scale.
#include <benchmark/benchmark.h>

#include <set>

#include "runtime/clock_expressions.h"
#include "runtime/extrapolation_info.h"
#include "support/allocation_count.h"

namespace {

const int32_t LOW = -32768;
const int32_t HIGH = 32767;

base::Ref<Expression> wideDifference()
{
    base::Ref<Expression> i(new Constant(1));
    base::Ref<Expression> j(new Constant(2));
    base::Ref<Expression> bound(new Constant(0));
    return base::Ref<Expression>(
        new ClockExpr(ClockTerm(i, j, bound, false, {1}, {2}, LOW, HIGH, VariableSet())));
}

size_t heapInUse()
{
    return bench::liveBytes;
}

void BM_CollectWideRange(benchmark::State& state)
{
    base::Ref<Expression> e = wideDifference();
    size_t bytes = 0;
    uint64_t triples = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        ExtrapolationInfo info;
        e->accept(info);
        bytes = heapInUse() - before;
        triples = info.differenceConstraints.size();
        benchmark::DoNotOptimize(info);
    }
    state.counters["triples"] = double(triples);
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_CollectWideRange);

// One merge step of the backward propagation: a location takes in a
// neighbour's collection (the first merge adds, the second finds nothing).
void BM_MergeWideRange(benchmark::State& state)
{
    ExtrapolationInfo source;
    wideDifference()->accept(source);
    for (auto _ : state) {
        ExtrapolationInfo target;
        benchmark::DoNotOptimize(target.merge(source));
        benchmark::DoNotOptimize(target.merge(source));
    }
}
BENCHMARK(BM_MergeWideRange);

// The same triples in an ordered set of plain entries.
void BM_PlainSetOfTriples(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        std::set<DifferenceConstraint> s;
        for (int32_t v = LOW; v <= HIGH; ++v) {
            s.insert(DifferenceConstraint{1, 2, 2 * v + 1});
            s.insert(DifferenceConstraint{2, 1, -2 * v});
        }
        bytes = heapInUse() - before;
        benchmark::DoNotOptimize(s);
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_PlainSetOfTriples);

} // namespace
