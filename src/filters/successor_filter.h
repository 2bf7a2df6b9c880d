// The two stages that turn a transition of a symbolic state into its
// successor, changing the item's state in place:
//
// - SuccessorFilter conjoins the clock guards of the transition's edges in
//   array order, moves every moving process to its edge's target, runs the
//   updates and sets the store flag by the space-optimisation mode (0: keep
//   every state; 1: drop committed states that entered no loop entry once
//   explored; other: drop every state that entered no loop entry);
// - DelayFilter lets time pass unless an urgent or committed location or an
//   enabled urgent synchronisation forbids it, then conjoins the invariants
//   of the current locations.
//
// Each drops a successor whose zone becomes empty (its state goes back to
// the pool, put answers false).  The state received is the stage's: passed
// on with the same record, or released, also when the stage's own
// evaluation throws; an exception of the sink passes without a release.
//
// Preconditions: the stage is connected before put; the item's transition
// is not null (the empty transition is allowed).
#ifndef VESKAR_FILTERS_SUCCESSOR_FILTER_H
#define VESKAR_FILTERS_SUCCESSOR_FILTER_H

#include <cstdint>

#include "pipeline/stages.h"
#include "pipeline/successor.h"

class FilterConfiguration;

class SuccessorFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    SuccessorFilter() : spaceOptimisation(1) {}

    // keys::SPACEOPT; every other key is ignored.
    void setProperty(const char* key, void* value) override;
    bool put(Successor* item) override;

protected:
    int32_t spaceOptimisation;
};

class DelayFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    bool put(Successor* item) override;
};

pipeline::Connectable* createSuccessorFilter(FilterConfiguration* registry);
pipeline::Connectable* createDelayFilter(FilterConfiguration* registry);

#endif
