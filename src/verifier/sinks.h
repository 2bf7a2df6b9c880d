// The final stages of the check driver's pipelines.  They keep what the
// verdict and the trace need of what the search found, and end the search
// by sending pipeline::keys::STOP to their target (the head of the
// pipeline, or the checker), or tighten it by sending a new cost bound with
// pipeline::keys::MINCOST.
//
// Ownership: the driver creates a sink for one run, connects it last,
// reads it after the pipeline's finish and deletes it.  A StopSink (and a
// MinCostSink) owns the one goal state it holds and releases it when it is
// replaced and when the sink is deleted; the target is not owned.
//
// Preconditions: a target is given; a MinCostSink is given a cost function.
#ifndef VESKAR_VERIFIER_SINKS_H
#define VESKAR_VERIFIER_SINKS_H

#include <cstdint>
#include <utility>

#include "pipeline/property_bus.h"
#include "pipeline/stages.h"
#include "pipeline/successor.h"
#include "verifier/cost_functions.h"

class SymbolicState;

// Receives {goal index, loop index} pairs of the trace store from the
// liveness and leads-to checkers; keeps the last pair and stops.
class TraceStopSink : public pipeline::Sink<std::pair<int32_t, int32_t>> {
public:
    explicit TraceStopSink(pipeline::Connectable* target);
    bool put(std::pair<int32_t, int32_t>* pair) override;

    int32_t goal;  // -1 until a pair arrived
    int32_t loop;  // -1 until a pair arrived
    pipeline::Connectable* const target;
    bool found;
};

// Keeps the last goal state it receives and stops the search; with a cost
// function, also the cost of that state.
class StopSink : public pipeline::Sink<Successor> {
public:
    // The cost function may be null.
    StopSink(pipeline::Connectable* target, CostFunction costFunction);
    ~StopSink() override;
    StopSink(const StopSink&) = delete;
    StopSink& operator=(const StopSink&) = delete;

    bool put(Successor* successor) override;

    // The goal state held (owned by the sink), null when none arrived.
    SymbolicState* getState() const { return state; }
    // The held state's cost; meaningful only with a cost function and a
    // state.
    int32_t getCost() const { return cost; }

protected:
    // Releases the state held, if any, and holds the new one.
    void hold(SymbolicState* s);

    SymbolicState* state;
    int32_t cost;
    pipeline::Connectable* const target;
    const CostFunction costFunction;
};

// Keeps the cheapest goal state and never stops the search: every strictly
// cheaper goal sends its cost as the new bound, by which the stores prune
// what costs as much or more.  Of several goals of the least cost the
// first one received stays.
class MinCostSink : public StopSink {
public:
    // Sends the first bound to the target: none (COST_NONE), or, when a
    // goal that costs `most` is known to exist, a bound that prunes only
    // what costs more, so that such a goal is still found.
    MinCostSink(pipeline::Connectable* target, CostFunction costFunction,
                int32_t most = COST_NONE);
    bool put(Successor* successor) override;
};

#endif
