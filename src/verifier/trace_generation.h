// Rebuilding the states of a diagnostic trace.
//
// A check keeps only the transitions from the initial state to its goal (a
// Trace).  generatePath replays them from the initial state through the
// registry's successor and delay stages and answers the last step of a
// chain of Paths, one per state.  A successor zone that is a union of DBMs
// splits a step into candidates (one per DBM); after every step candidates
// included in another are dropped.  At the end the first candidate that
// satisfies the end expression is the answer.
//
// A trace that cannot be followed (no candidate survives a step) and an end
// expression that no candidate satisfies both give a null answer; nothing
// is written anywhere.
//
// Ownership: a Path owns its state and holds its predecessor, so the last
// step keeps the whole chain alive; next links (set by Path::first) hold
// nothing.
//
// Preconditions: the registry provides "successor-filter" and
// "delay-filter"; the initial state and the trace belong to the registry's
// current System.
#ifndef VESKAR_VERIFIER_TRACE_GENERATION_H
#define VESKAR_VERIFIER_TRACE_GENERATION_H

#include <cstdint>
#include <functional>
#include <list>

#include "base/object.h"
#include "pipeline/successor.h"
#include "runtime/state_decorators.h"
#include "runtime/transition.h"

class Expression;
class FilterConfiguration;
class SymbolicState;
class Trace;

class Path : public base::Object {
public:
    // Takes over the state.
    Path(Path* prev, Transition transition, SymbolicState* state);
    ~Path() override;

    // The first step of last's chain; sets every next link on the way, so
    // that the chain can be walked forward from the answer to last.
    static Path* first(Path* last);

    base::Ref<Path> prev;     // null for a step of the initial state
    Path* next;               // null until first() sets it
    Transition transition;    // emptyTransition for the initial state
    SymbolicState* state;     // its zone holds one DBM
};

typedef std::list<base::Ref<Path>> PathList;

// The sink function of a replay: one Path per DBM of the successor's zone,
// each with the list's front as its previous step, in the order second,
// third, ..., last, first.
struct append {
    PathList* list;
    bool operator()(Successor* item) const;
};

// Fills the (empty) list with the candidate last steps of the trace; leaves
// it empty when some transition cannot be followed.
void replayTrace(FilterConfiguration& registry, SymbolicState* initial, Trace& trace, PathList& out);

// Called with a candidate last step on which the end expression holds and
// a copy of its state that the expression's clock constraints narrowed
// (the copy goes back to the pool after the call); answers whether to go
// on with the next candidate.
typedef std::function<bool(const base::Ref<Path>& step, SymbolicState* narrowed)> EndVisitor;

// Replays the trace and visits its candidate last steps on which end
// holds (every candidate when end is null), in candidate order.
void forEachEnd(FilterConfiguration& registry, SymbolicState* initial, Trace& trace,
                Expression* end, const EndVisitor& visit);

// The last step of the rebuilt trace, or null; end may be null (then the
// first candidate is the answer).
base::Ref<Path> generatePath(FilterConfiguration& registry, SymbolicState* initial, Trace& trace,
                             Expression* end);

// A simulating decorator that notes, instead of applying them, which clocks
// a step bounds from above and which it assigns.  The bit sets (one bit per
// clock, 32 per word) are the caller's and keep what earlier steps noted.
class StepRecorder : public SimulatingStateDecorator {
public:
    StepRecorder(SymbolicState& state, int32_t* integers, int32_t* metaIntegers, uint32_t* assigned,
                 uint32_t* upperBounded);

    bool constrain(const dbm::ClockConstraint* constraints, uint32_t n) override;
    void setClock(int32_t clock, int32_t value) override;

private:
    uint32_t* assigned;
    uint32_t* upperBounded;
};

#endif
