/*
 * Ends pipelines by keeping a result and sending a property back to the target. Two of the sinks
 * send a stop on each item they receive, while the cost sink only lowers a bound and lets the
 * search go on. A received state belongs to the sink, which holds it or releases it on every path.
 */
#include "verifier/sinks.h"

#include "base/assert.h"
#include "runtime/symbolic_state.h"
#include "verifier/cost_functions.h"

namespace {

void sendStop(pipeline::Connectable* target)
{
    bool stop = true;
    target->setProperty(pipeline::keys::STOP, &stop);
}

} // namespace

TraceStopSink::TraceStopSink(pipeline::Connectable* target) : goal(-1), loop(-1), target(target), found(false)
{
    VESKAR_ASSERT(target != nullptr);
}

bool TraceStopSink::put(std::pair<int32_t, int32_t>* pair)
{
    found = true;
    goal = pair->first;
    loop = pair->second;
    sendStop(target);
    return true;
}

StopSink::StopSink(pipeline::Connectable* target, CostFunction costFunction)
    : state(nullptr), cost(COST_NONE), target(target), costFunction(costFunction)
{
    VESKAR_ASSERT(target != nullptr);
}

StopSink::~StopSink()
{
    // Holding null releases the last state.
    hold(nullptr);
}

void StopSink::hold(SymbolicState* s)
{
    if (state != nullptr) {
        state->release();
    }
    state = s;
}

bool StopSink::put(Successor* successor)
{
    // Held before the cost is computed, so a throwing cost function leaves the state to the
    // destructor.
    hold(successor->state);
    if (costFunction != nullptr) {
        cost = costFunction(state);
    }
    sendStop(target);
    return true;
}

MinCostSink::MinCostSink(pipeline::Connectable* target, CostFunction costFunction, int32_t most)
    : StopSink(target, costFunction)
{
    VESKAR_ASSERT(costFunction != nullptr);
    if (most < COST_NONE) {
        // With most = 7 the bound starts at 8: a goal of cost 7 passes the strict comparison in
        // put and lowers the bound to 7.
        cost = most + 1;
    }
    target->setProperty(pipeline::keys::MINCOST, &cost);
}

bool MinCostSink::put(Successor* successor)
{
    SymbolicState* s = successor->state;
    int32_t c;
    try {
        c = costFunction(s);
    } catch (...) {
        // Not held yet, so it must be released here.
        s->release();
        throw;
    }
    if (c < cost) {
        // Held before the bound goes out, so that the state is the sink's
        // whatever the receivers of the bound do.
        hold(s);
        cost = c;
        target->setProperty(pipeline::keys::MINCOST, &cost);
    } else {
        s->release();
    }
    return true;
}
