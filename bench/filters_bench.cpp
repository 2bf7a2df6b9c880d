// Cost per successor of the inner loop of a search, on hand-built models:
// the transition stage alone (enumeration of internal edges, binary pairs
// and broadcast combinations), and the chain transition -> copy ->
// successor -> delay -> extrapolation.  The "allocs" counter is the number
// of heap allocations per successor (operator new); the transition stage
// itself must add none.
#include <benchmark/benchmark.h>

#include "support/allocation_count.h"

#include <string>
#include <vector>

#include "../tests/runtime/model_fixture.h"
#include "filters/extrapolation_filters.h"
#include "filters/successor_filter.h"
#include "filters/successor_stages.h"
#include "filters/transition_filter.h"
#include "pipeline/property_bus.h"
#include "runtime/channels.h"

namespace {

using namespace fixture;

// Counts the successors and gives every state back, taking the source
// state with the end marker as the copy stage does.
class CountingSink : public pipeline::Sink<Successor> {
public:
    explicit CountingSink(bool ownsEveryState) : ownsEveryState(ownsEveryState) {}
    bool put(Successor* item) override
    {
        if (item->transition[0] != nullptr) {
            ++successors;
        }
        if (ownsEveryState || item->transition[0] == nullptr) {
            item->state->release();
        }
        return true;
    }
    bool ownsEveryState;
    long successors = 0;
};

// n processes in one location with two internal edges, a sender and a
// receiver on a binary channel, and two receivers and a sender on a
// broadcast channel; each process has a clock, reset by its sends and
// bounded by the guards of the internal edges.
System& buildModel(Builder& m, int n)
{
    clearChannels();
    const int32_t a = addChannel(false, false, "a");
    const int32_t b = addChannel(false, true, "b");
    for (int i = 0; i < n; ++i) {
        ClockVariable* x = m.clock("x" + std::to_string(i));
        Process* p = m.process("P" + std::to_string(i), {"A"});
        const int32_t c = x->getClock();
        m.edge(p, 0, 0, le(c, 5));
        m.edge(p, 0, 0, gt(c, 3));
        m.syncEdge(p, 0, 0, a)->setAssignment(assign(x, 0), "x := 0");
        m.syncEdge(p, 0, 0, -a);
        m.syncEdge(p, 0, 0, -b);
        m.syncEdge(p, 0, 0, -b);
        if (i == 0) {
            m.syncEdge(p, 0, 0, b)->setAssignment(assign(x, 0), "x := 0");
        }
    }
    return m.finish();
}

void BM_TransitionStage(benchmark::State& st)
{
    const int n = int(st.range(0));
    Builder m{uint64_t(n)};
    System& system = buildModel(m, n);
    TransitionFilter stage;
    CountingSink sink(false);
    stage.setProperty(pipeline::keys::SYSTEM, &system);
    stage.setSink(&sink);
    stage.start();
    bench::allocations = 0;
    for (auto _ : st) {
        stage.put(system.initialState());
    }
    st.counters["succ"] = benchmark::Counter(double(sink.successors), benchmark::Counter::kIsRate);
    st.counters["allocs"] = double(bench::allocations) / double(sink.successors);
    freeTransitions();
    clearChannels();
}
BENCHMARK(BM_TransitionStage)->Arg(4)->Arg(8);

void BM_SuccessorChain(benchmark::State& st)
{
    const int n = int(st.range(0));
    Builder m{uint64_t(n)};
    System& system = buildModel(m, n);
    TransitionFilter transitions;
    LazyCopyFilter copy;
    SuccessorFilter successor;
    DelayFilter delay;
    ExtrapolationFilter extrapolation;
    CountingSink sink(true);
    ExtrapolationInfo property;
    for (pipeline::Connectable* c :
         std::vector<pipeline::Connectable*>{&transitions, &copy, &successor, &delay,
                                             &extrapolation}) {
        c->setProperty(pipeline::keys::SYSTEM, &system);
        c->setProperty(pipeline::keys::EXPRESSION_INFO, &property);
        c->start();
    }
    transitions.setSink(&copy);
    copy.setSink(&successor);
    successor.setSink(&delay);
    delay.setSink(&extrapolation);
    extrapolation.setSink(&sink);
    // A start state after some delay, so that guards and extrapolation
    // have work to do.
    SymbolicState* start = system.initialState();
    start->zone.up();
    transitions.put(start->clone());  // interns the transitions once
    bench::allocations = 0;
    sink.successors = 0;
    for (auto _ : st) {
        transitions.put(start->clone());
    }
    start->release();
    st.counters["succ"] = benchmark::Counter(double(sink.successors), benchmark::Counter::kIsRate);
    st.counters["allocs"] = double(bench::allocations) / double(sink.successors);
    freeTransitions();
    clearChannels();
}
BENCHMARK(BM_SuccessorChain)->Arg(4)->Arg(8);

}  // namespace
