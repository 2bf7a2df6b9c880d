/*
 * Computes the costs of a symbolic state from process-wide slots, so publishing for another System
 * redirects every later depth and distance query. Those two evaluate a published variable in the
 * state, while the time cost reads the zone's bounds directly.
 */
#include "verifier/cost_functions.h"

#include "base/exceptions.h"
#include "base/object.h"
#include "dbm/constraints.h"
#include "runtime/symbolic_state.h"
#include "runtime/variable.h"

namespace {

base::Ref<Variable>& depthVariable()
{
    // Built on the first call, so publishing works even during static initialisation.
    static base::Ref<Variable> variable;
    return variable;
}

base::Ref<Variable>& distanceVariable()
{
    static base::Ref<Variable> variable;
    return variable;
}

int32_t valueOf(const base::Ref<Variable>& variable, const char* name, SymbolicState* state)
{
    if (!variable) {
        throw Bug(std::string("No ") + name + " variable for the cost of a state");
    }
    return variable->evaluate(state);
}

} // namespace

// Passing null empties a slot, after which the matching cost throws Bug.
void publishCostVariables(Variable* depth, Variable* distance)
{
    depthVariable().reset(depth);
    distanceVariable().reset(distance);
}

int32_t depthCost(SymbolicState* state)
{
    return valueOf(depthVariable(), "#depth", state);
}

int32_t distanceCost(SymbolicState* state)
{
    return valueOf(distanceVariable(), "#dist", state);
}

int32_t timeCost(SymbolicState* state)
{
    int32_t tau = getTauClock();
    // Must precede the cast below, which would turn a negative index into a huge column number.
    if (tau < 0) {
        throw Bug("No #tau clock for the cost of a state");
    }
    int32_t least = COST_NONE;
    for (const dbm::FedNode* node = state->zone.first(); node != nullptr; node = node->next) {
        // Row 0 bounds 0 - #tau: minus the lower bound of #tau.
        int32_t lower = -dbm::rawConstant(node->dbm(0, static_cast<uint32_t>(tau)));
        // DBMs with lower bounds 5 and 3 give 3.
        if (lower < least) {
            least = lower;
        }
    }
    return least;
}
