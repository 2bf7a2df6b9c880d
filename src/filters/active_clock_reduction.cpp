/*
 * Drops clock information that a successor's current locations cannot use. The model walk begun by
 * start turns merged location and property bounds into one sorted clock list per location; put
 * then unites the lists of a state's locations, frees the other clocks in place and passes the
 * same item on. Bounds set after start do not reach the lists until the next start.
 */
#include "filters/active_clock_reduction.h"

#include <algorithm>

#include "base/assert.h"
#include "pipeline/property_bus.h"
#include "runtime/location.h"
#include "runtime/symbolic_state.h"

void ClockBoundsFilter::setProperty(const char* key, void* value)
{
    if (key == pipeline::keys::SYSTEM) {
        system.reset(static_cast<System*>(value));
        // A null system leaves a count of 0.
        clockCount = system ? system->getClockCount() : 0;
    } else if (key == pipeline::keys::EXPRESSION_INFO) {
        const ExtrapolationInfo& info = *static_cast<const ExtrapolationInfo*>(value);
        propertyBounds.maxLowerBounds = info.maxLowerBounds;
        propertyBounds.maxUpperBounds = info.maxUpperBounds;
        propertyBounds.differenceConstraints = info.differenceConstraints;
    }
}

ExtrapolationInfo ClockBoundsFilter::boundsAt(const Location& location) const
{
    // Merging into a fresh value leaves the property's bounds unchanged for the next location.
    ExtrapolationInfo merged;
    merged.merge(propertyBounds);
    merged.merge(location.extrapolationInfo);
    return merged;
}

void ActiveClockReductionFilter::start()
{
    VESKAR_ASSERT(system);
    activeClocks.assign(locationCount(system->getLocations()), std::vector<uint32_t>());
    active.assign(clockCount, 0);
    system->accept(*this);
}

void ActiveClockReductionFilter::visitLocation(Location& location)
{
    const ExtrapolationInfo bounds = boundsAt(location);
    std::vector<uint32_t>& set = activeClocks[size_t(location.index)];
    // Ascending order keeps the set sorted and free of duplicates, which the binary searches below
    // rely on.
    for (uint32_t c = 1; c < clockCount; ++c) {
        if (bounds.maxLowerBounds.count(c) != 0 || bounds.maxUpperBounds.count(c) != 0) {
            set.push_back(c);
        }
    }
    // A constraint over a range of bounds is one triple per bound: look at
    // each clock pair once.
    bool first = true;
    DifferenceConstraint previous{0, 0, 0};
    for (const DifferenceConstraint& d : bounds.differenceConstraints) {
        if (!first && previous.i == d.i && previous.j == d.j) {
            continue;
        }
        first = false;
        previous = d;
        for (uint32_t c : {d.i, d.j}) {
            if (c != 0 && !std::binary_search(set.begin(), set.end(), c)) {
                // Inserting at the lower bound keeps the order: {1, 4} with a constraint on clocks
                // 3 and 0 becomes {1, 3, 4}.
                set.insert(std::lower_bound(set.begin(), set.end(), c), c);
            }
        }
    }
}

bool ActiveClockReductionFilter::put(Successor* item)
{
    VESKAR_ASSERT(this->sink != nullptr && active.size() == clockCount);
    SymbolicState* s = item->state;
    VESKAR_ASSERT(s->zone.getDimension() == clockCount);
    // Flags left from the previous successor would keep its clocks from being freed here.
    std::fill(active.begin(), active.end(), 0);
    const int32_t tau = getTauClock();
    if (tau >= 0 && uint32_t(tau) < clockCount) {
        active[size_t(tau)] = 1;
    }
    for (uint32_t p = 0; p < s->processCount; ++p) {
        for (uint32_t c : activeClocks[size_t(s->locations[p]->index)]) {
            active[c] = 1;
        }
    }
    // Runs only after every process has set its flags, since one location suffices to keep a
    // clock; clock 0 must never be freed.
    for (uint32_t c = 1; c < clockCount; ++c) {
        if (active[c] == 0) {
            s->zone.freeClock(c);
        }
    }
    return this->sink->put(item);
}
