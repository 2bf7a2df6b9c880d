/*
 * Stores each record as a transition and a parent index at the same position of two arrays, and
 * rebuilds a path by following parents backwards while prepending. The filter adds a record before
 * it passes the successor on, so that the next stage already sees the new index in the state, and
 * takes the record back if that stage refuses.
 */
#include "verifier/trace_store.h"

#include "base/assert.h"
#include "base/exceptions.h"
#include "pipeline/property_bus.h"
#include "runtime/symbolic_state.h"

int32_t MemoryTraceStore::add(Transition transition, int32_t parent)
{
    int32_t index = size();
    transitions.push_back(transition);
    parents.push_back(parent);
    return index;
}

void MemoryTraceStore::removeLast()
{
    VESKAR_ASSERT(!parents.empty());
    transitions.pop_back();
    parents.pop_back();
}

TraceLink MemoryTraceStore::link(int32_t i) const
{
    VESKAR_ASSERT(i >= 0 && i < size());
    return TraceLink{transitions[static_cast<size_t>(i)], parents[static_cast<size_t>(i)]};
}

base::Ref<Trace> MemoryTraceStore::createTrace(int32_t i)
{
    if (i == -1) {
        return base::Ref<Trace>(new NullTrace());
    }
    VESKAR_ASSERT(i >= 0 && i < size());
    MTSTrace* trace = new MTSTrace();
    base::Ref<Trace> result(trace);
    // The root's own null transition is left out: with parents {-1, 0, 1}, i = 2 prepends records
    // 2 and 1 and stops at 0.
    while (parents[static_cast<size_t>(i)] != -1) {
        trace->prepend(transitions[static_cast<size_t>(i)]);
        i = parents[static_cast<size_t>(i)];
    }
    trace->rewind();
    return result;
}

base::Ref<Trace> MemoryTraceStore::createTrace(int32_t from, int32_t to)
{
    if (from == to || to == -1 || from >= size() || to >= size()) {
        return base::Ref<Trace>(new NullTrace());
    }
    MTSTrace* trace = new MTSTrace();
    // Held before the walk starts, so the throw below releases the half-built trace.
    base::Ref<Trace> result(trace);
    // A negative index other than -1 finds no record: the walk from to
    // reaches the root without meeting it.
    do {
        if (to < 0 || parents[static_cast<size_t>(to)] == -1) {
            throw Bug("Invalid arguments in call to MemoryTraceStore::createTrace");
        }
        trace->prepend(transitions[static_cast<size_t>(to)]);
        to = parents[static_cast<size_t>(to)];
    } while (to != from);
    trace->rewind();
    return result;
}

void TraceStoreFilter::setProperty(const char* key, void* value)
{
    // Compares addresses, not text: the caller must pass the key constant itself.
    if (key == pipeline::keys::TRACESTORE) {
        store.reset(static_cast<TraceStore*>(value));
    }
}

bool TraceStoreFilter::put(Successor* successor)
{
    VESKAR_ASSERT(store && sink != nullptr);
    SymbolicState* state = successor->state;
    int32_t record;
    try {
        // Until it is overwritten below, traceIndex still names the predecessor's record, hence
        // the parent.
        record = store->add(successor->transition, state->traceIndex);
    } catch (...) {
        state->release();
        throw;
    }
    state->traceIndex = record;
    // The state may be gone once the sink has answered.
    bool accepted = sink->put(successor);
    if (!accepted) {
        // removeLast can only take the newest record, so a refusing sink must leave none of its
        // own behind.
        VESKAR_ASSERT(store->size() == record + 1);
        store->removeLast();
    }
    return accepted;
}

pipeline::Connectable* createTraceStoreFilter(FilterConfiguration*)
{
    return new TraceStoreFilter();
}
