// Stages that change the zone of every successor by clock bounds: the base
// that keeps the System and the property's bounds, and the active clock
// reduction.
//
// A clock is active in a location when the location's own bounds (those
// that matter there, carried back over edges that do not reset the clock)
// merged with the property's bounds give it a lower or an upper bound, or
// name it in a difference constraint.  The reduction frees, in the zone of
// every successor, the clocks active in none of the state's current
// locations, so that states differing only in such clocks get one zone.
// The reference clock and the "#tau" clock are always active.
//
// Settings: keys::SYSTEM (the stage keeps a reference) and
// keys::EXPRESSION_INFO (the property's bounds, copied); start computes the
// per-location tables from them, put only reads them.  Scratch is sized at
// start: put allocates nothing.
//
// Preconditions: keys::SYSTEM is set before start; the stage is connected
// before put; states belong to the System of the last start.
#ifndef VESKAR_FILTERS_ACTIVE_CLOCK_REDUCTION_H
#define VESKAR_FILTERS_ACTIVE_CLOCK_REDUCTION_H

#include <cstdint>
#include <vector>

#include "base/object.h"
#include "pipeline/stages.h"
#include "pipeline/successor.h"
#include "runtime/extrapolation_info.h"
#include "runtime/model_element.h"
#include "runtime/system.h"

// The common part of the stages that work from clock bounds.
class ClockBoundsFilter : public pipeline::AbstractFilter<Successor, Successor>,
                          public ModelVisitor {
public:
    ClockBoundsFilter() : clockCount(0) {}

    // keys::SYSTEM and keys::EXPRESSION_INFO; other keys are ignored.
    void setProperty(const char* key, void* value) override;

protected:
    // The property's bounds merged with the location's own.
    ExtrapolationInfo boundsAt(const Location& location) const;

    ExtrapolationInfo propertyBounds;
    base::Ref<System> system;
    // Clocks of the System, the reference clock included.
    uint32_t clockCount;
};

class ActiveClockReductionFilter : public ClockBoundsFilter {
public:
    void start() override;
    bool put(Successor* item) override;
    // Fills the active set of the location (the model walk of start).
    void visitLocation(Location& location) override;

protected:
    // Per location of the System (by its index): the active clocks other
    // than the reference clock, in increasing order.
    std::vector<std::vector<uint32_t>> activeClocks;

private:
    // One flag per clock, for put.
    std::vector<uint8_t> active;
};

#endif
