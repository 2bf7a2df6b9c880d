/*
 * Adapts the stream of successors between stages: one stage gives each successor a state of its
 * own by holding back one transition, one canonicalises the zone in place, and one strips the
 * record down to its state.
 */
#include "filters/successor_stages.h"

#include "base/assert.h"
#include "runtime/symbolic_state.h"

bool LazyCopyFilter::put(Successor* item)
{
    VESKAR_ASSERT(this->sink != nullptr && item->transition != nullptr);
    // A successor is sent before pending changes, so that an exception of
    // the sink leaves nothing behind to be sent with the next state.
    const Transition previous = pending;
    pending = emptyTransition;
    if (!isEmptyTransition(item->transition)) {
        // For transitions t1, t2 and the end marker, t1 sends nothing, t2 sends t1 with a clone,
        // and the marker sends t2 with the source state.
        if (!isEmptyTransition(previous)) {
            Successor copy(item->state->clone(), previous);
            this->sink->put(&copy);
        }
        pending = internTransition(item->transition);
    } else if (isEmptyTransition(previous)) {
        // No transition came before the marker, so no successor will take the source state.
        item->state->release();
    } else {
        Successor last(item->state, previous);
        this->sink->put(&last);
    }
    return true;
}

bool CanonizeZoneFilter::put(Successor* item)
{
    VESKAR_ASSERT(this->sink != nullptr);
    item->state->canonizeZone();
    return this->sink->put(item);
}

bool SuccessorToSymbolicStateFilter::put(Successor* item)
{
    VESKAR_ASSERT(this->sink != nullptr);
    return this->sink->put(item->state);
}

pipeline::Connectable* createLazyCopyFilter(FilterConfiguration*)
{
    return new LazyCopyFilter();
}

pipeline::Connectable* createCanonizeZoneFilter(FilterConfiguration*)
{
    return new CanonizeZoneFilter();
}

pipeline::Connectable* createSuccessorToSymbolicStateFilter(FilterConfiguration*)
{
    return new SuccessorToSymbolicStateFilter();
}
