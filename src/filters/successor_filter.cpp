/*
 * Computes a successor in two in-place steps: one applies guards, target locations and updates,
 * the other lets time pass and applies invariants. Both stages work on the state inside a try
 * block that releases it on failure. The sink is called after that block, when the state is no
 * longer the stage's to release.
 */
#include "filters/successor_filter.h"

#include "base/assert.h"
#include "pipeline/property_bus.h"
#include "runtime/edge.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace {

// 1 when the passed list keeps the state once it is explored.
int32_t storeFlag(int32_t mode, const SymbolicState& s, Transition t)
{
    switch (mode) {
    case 0:
        return 1;
    case 1:
        // The conditional binds last: 0 needs both a committed location and no loop entry,
        // anything else gives 1.
        return s.hasCommittedLocation() && s.avoidsLoopEntries(t) ? 0 : 1;
    default:
        return s.avoidsLoopEntries(t) ? 0 : 1;
    }
}

} // namespace

void SuccessorFilter::setProperty(const char* key, void* value)
{
    if (key == pipeline::keys::SPACEOPT) {
        spaceOptimisation = *static_cast<const int32_t*>(value);
    }
}

bool SuccessorFilter::put(Successor* item)
{
    VESKAR_ASSERT(this->sink != nullptr && item->transition != nullptr);
    SymbolicState* s = item->state;
    const Transition t = item->transition;
    try {
        for (Transition e = t; *e != nullptr; ++e) {
            if (!(*e)->isGuardSatisfied(s)) {
                s->release();
                return false;
            }
        }
        // A second loop, so that every guard has been applied before any process leaves its source
        // location.
        for (Transition e = t; *e != nullptr; ++e) {
            s->locations[(*e)->process->number] = (*e)->target;
        }
        s->system->executeTransition(s, t);
        // Computed after the move, so the committed test looks at the target locations.
        s->storeFlag = storeFlag(spaceOptimisation, *s, t);
    } catch (...) {
        s->release();
        throw;
    }
    return this->sink->put(item);
}

bool DelayFilter::put(Successor* item)
{
    VESKAR_ASSERT(this->sink != nullptr);
    SymbolicState* s = item->state;
    try {
        const bool delays =
            !s->hasUrgentOrCommittedLocation() && !s->isUrgentSynchronisationEnabled();
        // Where the invariants held before the delay, it applies them too.
        const bool within = delays && s->system->delayWithinInvariants(s);
        // When within is true, delay and invariants are both done. When it is false, the
        // invariants are still to be applied, after a delay if one is allowed.
        if (delays && !within) {
            s->delay();
        }
        if (!within && !s->system->applyInvariants(s)) {
            s->release();
            return false;
        }
    } catch (...) {
        s->release();
        throw;
    }
    return this->sink->put(item);
}

pipeline::Connectable* createSuccessorFilter(FilterConfiguration*)
{
    return new SuccessorFilter();
}

pipeline::Connectable* createDelayFilter(FilterConfiguration*)
{
    return new DelayFilter();
}
