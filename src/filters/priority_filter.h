// The priority stage: stands where a chain asks for the copy stage when
// the model declares channel or process priorities.  It collects the
// transitions of one source state until the end marker, then emits every
// transition that no other enabled transition pre-empts; in a state with
// clocks a pre-empted transition is emitted restricted to the valuations
// where no pre-empting transition is enabled, and that restriction travels
// with the successor as its attachment (an Expression over the source
// state, which stepping back conjoins).
//
// Pre-emption (hasPriorityOver): a channel priority decides first (the
// absolute synchronisation value of each transition's first edge, 0 for
// none, looked up in the System's priority matrix); otherwise the process
// levels of the edges, highest first, compared over the length of the
// shorter list.  With process levels this relation is not a strict weak
// order ({2,1} pre-empts {2,0}, though neither is comparable with {2}), so
// the survivors are computed by testing every pair unless the channel
// priorities are totally ordered and all processes share one level; only
// then are the transitions sorted (a stable insertion sort, so the order
// never depends on the library) and emitted group by group.
//
// Ownership: as for the copy stage, the source state passes to this stage
// with the end marker only, and each emitted successor owns a state of its
// own (a clone, or the source state itself for the last one in the
// pairwise procedure without clocks).  When an evaluation throws, the
// source state and any clone not handed on go back to the pool.  The
// sink's answers are not looked at: put answers true.
//
// Preconditions: keys::SYSTEM is set before the first state; items carry a
// transition (not null); the System's processes have levels >= 0.
#ifndef VESKAR_FILTERS_PRIORITY_FILTER_H
#define VESKAR_FILTERS_PRIORITY_FILTER_H

#include <cstdint>
#include <vector>

#include "base/object.h"
#include "pipeline/stages.h"
#include "pipeline/successor.h"
#include "runtime/expression.h"

class FilterConfiguration;
class SymbolicState;
class System;

class PriorityFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    PriorityFilter();

    // keys::SYSTEM chooses the procedure; every other key is ignored.
    void setProperty(const char* key, void* value) override;
    bool put(Successor* item) override;

    // Whether a pre-empts b in the state.
    bool hasPriorityOver(SymbolicState* state, Transition a, Transition b);

private:
    // The channel index of a transition's first edge in the state: the
    // absolute synchronisation value.
    static uint32_t channelOf(SymbolicState* state, Transition t);
    bool preempts(const System& system, Transition a, uint32_t ca, Transition b, uint32_t cb);
    // The condition that t is not enabled: the disjunction of its edges'
    // negated clock guards.
    static base::Ref<Expression> disabled(Transition t);

    // The procedures run at the end marker; each hands on or releases the
    // source state.
    void emitSorted(SymbolicState* source, bool clocks);
    void emitPairwise(SymbolicState* source, bool clocks);

    // Transitions of the current state, in arrival order, and their
    // channel indices once the end marker has come.
    std::vector<Transition> pending;
    std::vector<uint32_t> channels;
    // Set when pre-emption is not known to be a strict weak order.
    bool pairwise;
    // Per-level edge counts of the two transitions compared.
    std::vector<int32_t> countA;
    std::vector<int32_t> countB;
};

pipeline::Connectable* createPriorityFilter(FilterConfiguration* registry);

#endif
