// The stages with which the liveness checker keeps its search inside a
// state predicate p, and the detector of diverging time:
//
// - ConvexDelayFilter, for a predicate whose valuations form one zone per
//   discrete state: restricts the zone to p, lets time pass and restricts
//   it to p again (unless p reads no clock), then applies the invariants.
// - RestrictedDelayFilter, for any predicate: after the delay it keeps,
//   DBM by DBM, the valuations of p in whose past within that DBM no
//   valuation violates p, then applies the invariants.
// - UnboundednessDetector: reports the pair (trace index, trace index) of a
//   state in which time may pass and some DBM of the zone bounds no clock
//   from above (no running clock, where the locations stop clocks).
//
// Time may not pass in a state with an urgent or committed location or an
// enabled urgent synchronisation: there both delay stages only restrict to
// p and apply the invariants.
//
// Settings: the delay stages take keys::EXPRESSION (p; they keep a
// reference, and the restricted stage its negation); the detector reads no
// key.
//
// Ownership: a delay stage that refuses a successor (answer false) has
// given its state back to the pool, also when its own evaluation throws; an
// exception of the sink passes without a release.  The detector neither
// changes nor releases the state.
//
// Preconditions: the delay stages have their predicate and every stage its
// sink before the first put; the detector is given states that have passed
// a delay stage (it asks whether time may pass only of unbounded zones,
// which cannot fail where the delay stage's asking did not).
#ifndef VESKAR_FILTERS_PREDICATE_DELAY_FILTERS_H
#define VESKAR_FILTERS_PREDICATE_DELAY_FILTERS_H

#include <utility>

#include "base/object.h"
#include "pipeline/stages.h"
#include "pipeline/successor.h"
#include "runtime/expression.h"

class ConvexDelayFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    void setProperty(const char* key, void* value) override;
    bool put(Successor* item) override;

private:
    base::Ref<Expression> predicate;
    // Whether the predicate is evaluated again after the delay.
    bool afterDelay = true;
};

class RestrictedDelayFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    void setProperty(const char* key, void* value) override;
    bool put(Successor* item) override;

private:
    // The zone of the state, delayed, becomes the valuations kept; false
    // when none is.
    bool restrictDelayed(SymbolicState* state);

    base::Ref<Expression> predicate;
    base::Ref<Expression> negated;
};

class UnboundednessDetector : public pipeline::AbstractFilter<Successor, std::pair<int, int>> {
public:
    bool put(Successor* item) override;
};

#endif
