// The extrapolation stages: each widens the zone of every successor so
// that clock values beyond the largest constant a clock is compared with
// are no longer told apart, which makes the symbolic state space finite.
// An extrapolated zone is never smaller, so put always passes the
// successor on.
//
// - ExtrapolationFilter: one maximal bound per clock for the whole model
//   and the property, and the model's and property's difference
//   constraints, along which zones are split so that extrapolation stays
//   exact; then the active clock reduction.
// - LocalExtrapolationFilter: maximal bounds per location, combined over the
//   state's current locations.
// - LULocalExtrapolationFilter: lower and upper bounds per location,
//   combined over the current locations; with keys::EXTRAPOLATE_LU false,
//   every clock but "#tau" takes the larger of its two bounds for both.
//
// The local stages cannot split along difference constraints: their start
// throws RuntimeException "$Local_extrapolation_is_used_with_diagonal_
// constraints" when some location's bounds hold one.
//
// With keys::VELOK_DRIFT true, a zone of which some DBM bounds no clock
// from above is joined with the DBM of its lower bounds beyond the bounds
// in use (clock drift).
//
// Settings and preconditions as for ClockBoundsFilter
// (active_clock_reduction.h); scratch is sized at start.
#ifndef VESKAR_FILTERS_EXTRAPOLATION_FILTERS_H
#define VESKAR_FILTERS_EXTRAPOLATION_FILTERS_H

#include <cstdint>
#include <vector>

#include "dbm/constraints.h"
#include "filters/active_clock_reduction.h"

class FilterConfiguration;
class Location;

// The bounds that the local extrapolations make from the current locations,
// kept for the location vectors met last: a table of slots chosen by a hash
// of the location numbers, a new vector taking the place of the old.
// Successors of one state, and states of one discrete part, meet the same
// vectors again and again, where building the bounds walks every process's
// list.
class LocationBoundsCache {
public:
    // Empties the table: keys of `processes` location numbers, values of
    // `words` bounds.
    void reset(uint32_t processes, uint32_t words);
    // The value words kept for the locations; when not `found`, they are
    // the caller's to fill (and garbage until then).
    int32_t* find(const Location* const* locations, bool& found);

private:
    uint32_t processes = 0;
    uint32_t words = 0;
    uint32_t slotWords = 0;  // 1 (taken or not), the key, the value
    uint32_t mask = 0;
    std::vector<int32_t> table;
};

class ExtrapolationFilter : public ActiveClockReductionFilter {
public:
    ExtrapolationFilter() : driftWidening(false) {}

    // keys::VELOK_DRIFT; every other key goes to the base.
    void setProperty(const char* key, void* value) override;
    void start() override;
    bool put(Successor* item) override;

protected:
    bool driftWidening;
    std::vector<dbm::ClockConstraint> diagonalConstraints;
    // Per clock, the larger of its lower and upper bound.
    std::vector<int32_t> maxBounds;
};

class LocalExtrapolationFilter : public ClockBoundsFilter {
public:
    struct Bound {
        uint32_t clock;
        int32_t bound;
    };

    LocalExtrapolationFilter() : driftWidening(false) {}

    void setProperty(const char* key, void* value) override;
    void start() override;
    bool put(Successor* item) override;
    void visitLocation(Location& location) override;

protected:
    bool driftWidening;
    // Per location of the System (by its index), the clocks bounded there.
    std::vector<std::vector<Bound>> locationMaxBounds;

private:
    LocationBoundsCache cache;  // per clock, the largest bound
};

class LULocalExtrapolationFilter : public ClockBoundsFilter {
public:
    struct Bounds {
        uint32_t clock;
        int32_t lower;
        int32_t upper;
    };

    LULocalExtrapolationFilter() : driftWidening(false), processCount(0), separateLowerUpper(true) {}

    void setProperty(const char* key, void* value) override;
    void start() override;
    bool put(Successor* item) override;
    void visitLocation(Location& location) override;

protected:
    bool driftWidening;
    std::vector<std::vector<Bounds>> locationLUBounds;
    uint32_t processCount;
    bool separateLowerUpper;

private:
    LocationBoundsCache cache;  // the lower bounds per clock, then the upper bounds
};

// One factory serves "extrapolation-filter" and
// "difference-extrapolation-filter".
pipeline::Connectable* createExtrapolationFilter(FilterConfiguration* registry);
pipeline::Connectable* createLocalExtrapolationFilter(FilterConfiguration* registry);
pipeline::Connectable* createLULocalExtrapolationFilter(FilterConfiguration* registry);

#endif
