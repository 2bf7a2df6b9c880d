#include "filters/extrapolation_filters.h"

#include <algorithm>

#include "base/assert.h"
#include "base/exceptions.h"
#include "pipeline/property_bus.h"
#include "runtime/location.h"
#include "runtime/symbolic_state.h"

namespace {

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
void resetBounds(std::vector<int32_t>& bounds)
{
    std::fill(bounds.begin(), bounds.end(), NO_BOUND);
    bounds[0] = 0;
}

} // namespace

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
    scratch.assign(clockCount, NO_BOUND);
    system->accept(*this);
}

void LocalExtrapolationFilter::visitLocation(Location& location)
{
    std::vector<Bound>& list = locationMaxBounds[size_t(location.index)];
    localBounds(boundsAt(location), clockCount, [&list](uint32_t c, int32_t lower, int32_t upper) {
        list.push_back(Bound{c, std::max(lower, upper)});
    });
}

bool LocalExtrapolationFilter::put(Successor* item)
{
    VESKAR_ASSERT(this->sink != nullptr && scratch.size() == clockCount);
    SymbolicState* s = item->state;
    VESKAR_ASSERT(s->zone.getDimension() == clockCount);
    resetBounds(scratch);
    for (uint32_t p = 0; p < s->processCount; ++p) {
        for (const Bound& b : locationMaxBounds[size_t(s->locations[p]->index)]) {
            scratch[b.clock] = std::max(scratch[b.clock], b.bound);
        }
    }
    s->zone.extrapolateMaxBoundsBeyond(scratch.data());
    if (driftWidening) {
        widenForDrift(s->zone, scratch.data());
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
    lowerScratch.assign(clockCount, NO_BOUND);
    upperScratch.assign(clockCount, NO_BOUND);
    system->accept(*this);
    if (!separateLowerUpper) {
        const int32_t tau = getTauClock();
        for (std::vector<Bounds>& list : locationLUBounds) {
            for (Bounds& b : list) {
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
    VESKAR_ASSERT(this->sink != nullptr && lowerScratch.size() == clockCount);
    SymbolicState* s = item->state;
    VESKAR_ASSERT(s->zone.getDimension() == clockCount && s->processCount == processCount);
    resetBounds(lowerScratch);
    resetBounds(upperScratch);
    for (uint32_t p = 0; p < processCount; ++p) {
        for (const Bounds& b : locationLUBounds[size_t(s->locations[p]->index)]) {
            lowerScratch[b.clock] = std::max(lowerScratch[b.clock], b.lower);
            upperScratch[b.clock] = std::max(upperScratch[b.clock], b.upper);
        }
    }
    s->zone.extrapolateLUBoundsBeyond(lowerScratch.data(), upperScratch.data());
    if (driftWidening) {
        widenForDrift(s->zone, upperScratch.data());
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
