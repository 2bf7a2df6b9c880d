/*
 * Evaluates compiled guards and invariants through a ConstraintRecorder, which appends their clock
 * constraints to the caller's list and leaves the clocks alone. The three collectors append
 * without clearing, so calls can be chained on one list. Integers are still read from the state
 * itself.
 */
#include "runtime/state_decorators.h"

#include "base/words.h"
#include "runtime/edge.h"
#include "runtime/location.h"
#include "runtime/symbolic_state.h"

SimulatingStateDecorator::SimulatingStateDecorator(SymbolicState& state, int32_t* integers,
                                                   int32_t* metaIntegers)
    : ConstStateDecorator(state), integers(integers), metaIntegers(metaIntegers)
{
    base::copyWords(integers, state.integers.data(), uint32_t(state.integers.size()));
    base::copyWords(metaIntegers, state.metaIntegers.data(), uint32_t(state.metaIntegers.size()));
}

void collectGuardConstraints(SymbolicState& state, std::vector<dbm::ClockConstraint>& constraints,
                             Transition t)
{
    ConstraintRecorder recorder(state, constraints);
    // A null edge ends the transition. The guard's result is dropped because the recorder answers
    // true to every clock constraint.
    for (; *t != nullptr; ++t) {
        (*t)->isGuardSatisfied(&recorder);
    }
}

void collectSourceInvariant(SymbolicState& state, std::vector<dbm::ClockConstraint>& constraints,
                            Transition t)
{
    ConstraintRecorder recorder(state, constraints);
    // An empty transition has null at t[0] and adds nothing.
    if (t[0] != nullptr && t[0]->source->invariant) {
        t[0]->source->invariant->evaluate(&recorder);
    }
}

void collectInvariantConstraints(SymbolicState& state,
                                 std::vector<dbm::ClockConstraint>& constraints)
{
    ConstraintRecorder recorder(state, constraints);
    // Locations without an invariant contribute nothing.
    for (uint32_t p = 0; p < state.processCount; ++p) {
        const Location& l = *state.locations[p];
        if (l.invariant) {
            l.invariant->evaluate(&recorder);
        }
    }
}
