/*
 * Turns clock bounds collected at start into arrays indexed by clock, and applies them in each put
 * to the successor's zone before passing it on. The whole-model stage builds a single array from
 * the property's and the model's bounds. The two local stages have the system visit its locations
 * to fill one list of bounds per location; put then merges the lists of the current locations by
 * maximum, unless the cache still holds the merged result for that location vector. Start must run
 * after the system is set and before the first put, since it sizes the lists and empties the
 * cache.
 */
#include "filters/extrapolation_filters.h"

#include <algorithm>

#include "base/assert.h"
#include "base/exceptions.h"
#include "pipeline/property_bus.h"
#include "runtime/location.h"
#include "runtime/symbolic_state.h"

namespace {

// Merging by maximum relies on this value comparing below every real bound.
const int32_t NO_BOUND = ExtrapolationInfo::NO_BOUND;

int32_t boundOf(const BoundMap& bounds, uint32_t clock)
{
    BoundMap::const_iterator entry = bounds.find(clock);
    return entry == bounds.end() ? NO_BOUND : entry->second;
}

// Clock drift: a zone with a DBM that bounds no clock from above also
// takes in every valuation beyond the bounds (and above the zone's lower
// bounds).
void widenForDrift(dbm::fed_t& zone, const int32_t* bounds)
{
    if (zone.isUnbounded()) {
        zone.unionWithDbm(zone.lowerBoundDbm(bounds));
    }
}

// The bounds that matter to a local stage in one location, as
// emit(clock, lower, upper): the reference clock when it is bounded above
// 0, and every other clock that has a bound (a missing one of the two is
// NO_BOUND).  Zones cannot be split along difference constraints locally.
template <class Emit>
void localBounds(const ExtrapolationInfo& merged, uint32_t clockCount, Emit emit)
{
    if (!merged.differenceConstraints.empty()) {
        throw RuntimeException("%s", "$Local_extrapolation_is_used_with_diagonal_constraints");
    }
    // The merged arrays start the reference clock at 0 and only raise it, so a bound of 0 or less
    // would change nothing and is left out.
    const int32_t lower0 = boundOf(merged.maxLowerBounds, 0);
    const int32_t upper0 = boundOf(merged.maxUpperBounds, 0);
    if (std::max(lower0, upper0) > 0) {
        emit(0, lower0, upper0);
    }
    for (uint32_t c = 1; c < clockCount; ++c) {
        const int32_t lower = boundOf(merged.maxLowerBounds, c);
        const int32_t upper = boundOf(merged.maxUpperBounds, c);
        if (merged.maxLowerBounds.count(c) != 0 || merged.maxUpperBounds.count(c) != 0) {
            emit(c, lower, upper);
        }
    }
}

// A bound array for one put: 0 for the reference clock, NO_BOUND for the
// others.
void resetBounds(int32_t* bounds, uint32_t count)
{
    std::fill(bounds, bounds + count, NO_BOUND);
    bounds[0] = 0;
}

} // namespace

// --- LocationBoundsCache -------------------------------------------------------------

void LocationBoundsCache::reset(uint32_t processCount, uint32_t valueWords)
{
    processes = processCount;
    words = valueWords;
    slotWords = 1 + processes + words;
    // Up to 4096 slots within about a megabyte.
    uint32_t slots = 4096;
    // Halving keeps the count a power of two, which the mask needs. With 10 processes and 200
    // value words a slot takes 211 words: 4096 and 2048 slots exceed the 262144 words allowed,
    // 1024 slots take 216064 and fit, and the mask becomes 1023.
    while (slots > 1 && uint64_t(slots) * slotWords > (uint64_t(1) << 18)) {
        slots /= 2;
    }
    mask = slots - 1;
    // A zero first word marks a slot as free, so this drops all earlier entries even when the
    // sizes stay the same.
    table.assign(size_t(slots) * slotWords, 0);
}

int32_t* LocationBoundsCache::find(const Location* const* locations, bool& found)
{
    uint32_t hash = 0x811c9dc5u;
    for (uint32_t p = 0; p < processes; ++p) {
        hash = (hash ^ uint32_t(locations[p]->index)) * 0x9e3779b1u;
    }
    // The multiplications carry differences towards the high bits; folding those down lets them
    // reach the low bits that the mask keeps.
    int32_t* slot = table.data() + size_t((hash ^ (hash >> 15)) & mask) * slotWords;
    int32_t* key = slot + 1;
    found = slot[0] != 0;
    // Different vectors can share a slot, so the whole key is compared, not just the hash.
    for (uint32_t p = 0; p < processes && found; ++p) {
        found = key[p] == locations[p]->index;
    }
    if (!found) {
        // The slot is claimed for the new key before its values exist. The caller has to fill them
        // before the next find, or a later call with the same locations would report garbage as
        // found.
        slot[0] = 1;
        for (uint32_t p = 0; p < processes; ++p) {
            key[p] = locations[p]->index;
        }
    }
    return key + processes;
}

// --- ExtrapolationFilter -----------------------------------------------------------

void ExtrapolationFilter::setProperty(const char* key, void* value)
{
    if (key == pipeline::keys::VELOK_DRIFT) {
        driftWidening = *static_cast<const bool*>(value);
    } else {
        ActiveClockReductionFilter::setProperty(key, value);
    }
}

void ExtrapolationFilter::start()
{
    ActiveClockReductionFilter::start();
    diagonalConstraints.clear();
    maxBounds.clear();

    // Working on a copy gathers the model's bounds on top of the property's without altering
    // propertyBounds, so a second start begins from the same point.
    ExtrapolationInfo model = propertyBounds;
    system->accept(model);
    maxBounds.resize(clockCount);
    for (uint32_t c = 0; c < clockCount; ++c) {
        maxBounds[c] =
            std::max(boundOf(model.maxLowerBounds, c), boundOf(model.maxUpperBounds, c));
    }
    for (const DifferenceConstraint& d : model.differenceConstraints) {
        diagonalConstraints.push_back(dbm::ClockConstraint{int32_t(d.i), int32_t(d.j), d.raw});
    }
}

bool ExtrapolationFilter::put(Successor* item)
{
    dbm::fed_t& zone = item->state->zone;
    // The bounds go to the zone as a bare pointer without a length, so the array must have one
    // entry per clock of the zone.
    VESKAR_ASSERT(maxBounds.size() == zone.getDimension());
    zone.splitExtrapolate(diagonalConstraints.data(),
                          diagonalConstraints.data() + diagonalConstraints.size(),
                          maxBounds.data());
    if (driftWidening) {
        widenForDrift(zone, maxBounds.data());
    }
    return ActiveClockReductionFilter::put(item);
}

// --- LocalExtrapolationFilter --------------------------------------------------------

void LocalExtrapolationFilter::setProperty(const char* key, void* value)
{
    if (key == pipeline::keys::VELOK_DRIFT) {
        driftWidening = *static_cast<const bool*>(value);
    } else {
        ClockBoundsFilter::setProperty(key, value);
    }
}

void LocalExtrapolationFilter::start()
{
    VESKAR_ASSERT(system);
    locationMaxBounds.assign(locationCount(system->getLocations()), std::vector<Bound>());
    // Cached arrays are derived from the location lists, so they have to go whenever the lists are
    // rebuilt.
    cache.reset(system->getProcessCount(), clockCount);
    system->accept(*this);
}

void LocalExtrapolationFilter::visitLocation(Location& location)
{
    std::vector<Bound>& list = locationMaxBounds[size_t(location.index)];
    localBounds(boundsAt(location), clockCount, [&list](uint32_t c, int32_t lower, int32_t upper) {
        // A missing side loses the maximum: lower NO_BOUND and upper 5 are stored as 5.
        list.push_back(Bound{c, std::max(lower, upper)});
    });
}

bool LocalExtrapolationFilter::put(Successor* item)
{
    VESKAR_ASSERT(this->sink != nullptr);
    SymbolicState* s = item->state;
    VESKAR_ASSERT(s->zone.getDimension() == clockCount && s->processCount == system->getProcessCount());
    bool found = false;
    int32_t* bounds = cache.find(s->locations, found);
    // Only a miss walks the processes. The largest bound wins, because a smaller one would blur
    // values that another process still tells apart: clock 2 bounded by 5 in one current location
    // and by 9 in another gets 9. A clock that no current location bounds stays at NO_BOUND.
    if (!found) {
        resetBounds(bounds, clockCount);
        for (uint32_t p = 0; p < s->processCount; ++p) {
            for (const Bound& b : locationMaxBounds[size_t(s->locations[p]->index)]) {
                bounds[b.clock] = std::max(bounds[b.clock], b.bound);
            }
        }
    }
    s->zone.extrapolateMaxBoundsBeyond(bounds);
    if (driftWidening) {
        widenForDrift(s->zone, bounds);
    }
    return this->sink->put(item);
}

// --- LULocalExtrapolationFilter ------------------------------------------------------

void LULocalExtrapolationFilter::setProperty(const char* key, void* value)
{
    if (key == pipeline::keys::VELOK_DRIFT) {
        driftWidening = *static_cast<const bool*>(value);
    } else if (key == pipeline::keys::EXTRAPOLATE_LU) {
        separateLowerUpper = *static_cast<const bool*>(value);
    } else {
        // The base goes first because the count is read from the system it stores; a null system
        // gives 0.
        ClockBoundsFilter::setProperty(key, value);
        if (key == pipeline::keys::SYSTEM) {
            processCount = system ? system->getProcessCount() : 0;
        }
    }
}

void LULocalExtrapolationFilter::start()
{
    VESKAR_ASSERT(system);
    locationLUBounds.assign(locationCount(system->getLocations()), std::vector<Bounds>());
    cache.reset(processCount, 2 * clockCount);
    system->accept(*this);
    // This has to follow the visit, which fills the lists, and precede the first put, which caches
    // what it merges from them. A clock with lower 2 and upper 8 ends with 8 for both.
    if (!separateLowerUpper) {
        const int32_t tau = getTauClock();
        for (std::vector<Bounds>& list : locationLUBounds) {
            for (Bounds& b : list) {
                // Compared in 64 bits, a negative tau matches no clock number.
                if (int64_t(b.clock) != tau) {
                    b.lower = b.upper = std::max(b.lower, b.upper);
                }
            }
        }
    }
}

void LULocalExtrapolationFilter::visitLocation(Location& location)
{
    std::vector<Bounds>& list = locationLUBounds[size_t(location.index)];
    localBounds(boundsAt(location), clockCount, [&list](uint32_t c, int32_t lower, int32_t upper) {
        list.push_back(Bounds{c, lower, upper});
    });
}

bool LULocalExtrapolationFilter::put(Successor* item)
{
    VESKAR_ASSERT(this->sink != nullptr);
    SymbolicState* s = item->state;
    VESKAR_ASSERT(s->zone.getDimension() == clockCount && s->processCount == processCount);
    bool found = false;
    int32_t* lower = cache.find(s->locations, found);
    // One cache entry holds both arrays back to back, which is why start asked for twice the clock
    // count. Each is merged on its own: (4, NO_BOUND) and (2, 6) for one clock give lower 4 and
    // upper 6.
    int32_t* upper = lower + clockCount;
    if (!found) {
        resetBounds(lower, clockCount);
        resetBounds(upper, clockCount);
        for (uint32_t p = 0; p < processCount; ++p) {
            for (const Bounds& b : locationLUBounds[size_t(s->locations[p]->index)]) {
                lower[b.clock] = std::max(lower[b.clock], b.lower);
                upper[b.clock] = std::max(upper[b.clock], b.upper);
            }
        }
    }
    s->zone.extrapolateLUBoundsBeyond(lower, upper);
    if (driftWidening) {
        widenForDrift(s->zone, upper);
    }
    return this->sink->put(item);
}

pipeline::Connectable* createExtrapolationFilter(FilterConfiguration*)
{
    return new ExtrapolationFilter();
}

pipeline::Connectable* createLocalExtrapolationFilter(FilterConfiguration*)
{
    return new LocalExtrapolationFilter();
}

pipeline::Connectable* createLULocalExtrapolationFilter(FilterConfiguration*)
{
    return new LULocalExtrapolationFilter();
}
