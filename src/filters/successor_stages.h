// Small stages of the successor chains:
//
// - LazyCopyFilter stands behind the transition stage and gives every
//   successor of a state its own state while copying one state fewer than
//   there are successors: each successor is sent when the next one (or the
//   end marker) arrives, with a clone of the source state, and the last
//   one takes the source state itself; a state without successors goes
//   back to its pool.  Transitions are interned (the transition stage
//   overwrites its buffer), the end marker and attachments are not passed
//   on, and the sink's answers are not looked at: put answers true.
// - CanonizeZoneFilter calls the state's canonicalisation hook and passes
//   the successor on.
// - SuccessorToSymbolicStateFilter passes on the state of each successor.
//
// Ownership: the copy stage takes the source state with the end marker
// only (the items before it carry the same state, which stays the
// transition stage's).  A successor abandoned by an exception is forgotten
// at the next start and when the sink throws.
//
// Preconditions: the stage is connected before put; the copy stage's items
// have a transition (not null).
#ifndef VESKAR_FILTERS_SUCCESSOR_STAGES_H
#define VESKAR_FILTERS_SUCCESSOR_STAGES_H

#include "pipeline/stages.h"
#include "pipeline/successor.h"

class FilterConfiguration;
class SymbolicState;

class LazyCopyFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    LazyCopyFilter() : pending(emptyTransition) {}

    void start() override { pending = emptyTransition; }
    bool put(Successor* item) override;

protected:
    // The interned transition of the successor not yet sent, or
    // emptyTransition.
    Transition pending;
};

class CanonizeZoneFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    bool put(Successor* item) override;
};

class SuccessorToSymbolicStateFilter : public pipeline::AbstractFilter<Successor, SymbolicState> {
public:
    bool put(Successor* item) override;
};

pipeline::Connectable* createLazyCopyFilter(FilterConfiguration* registry);
pipeline::Connectable* createCanonizeZoneFilter(FilterConfiguration* registry);
// Not registered: the checkers create it directly.
pipeline::Connectable* createSuccessorToSymbolicStateFilter(FilterConfiguration* registry);

#endif
