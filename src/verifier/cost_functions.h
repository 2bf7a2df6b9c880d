// The costs of a state for the cost-optimal trace options: the number of
// transitions taken ("#depth"), the distance estimate ("#dist") and the
// least time elapsed (the lower bound of the extra clock "#tau").
//
// They read values that the verifier publishes when it prepares itself:
// the two meta variables (publishCostVariables) and the "#tau" clock
// (setTauClock, runtime/symbolic_state.h).  A cost function whose value
// is not published throws Bug.
//
// Preconditions: the state belongs to the System whose variables and clock
// were published.
#ifndef VESKAR_VERIFIER_COST_FUNCTIONS_H
#define VESKAR_VERIFIER_COST_FUNCTIONS_H

#include <cstdint>

#include "pipeline/property_bus.h"

class SymbolicState;
class Variable;

// The cost bound "none".
const int32_t COST_NONE = 1073741823;

// The meta variables "#depth" and "#dist" of the current System, each null
// when absent.  Held by counted references until replaced.
void publishCostVariables(Variable* depth, Variable* distance);

int32_t depthCost(SymbolicState* state);
int32_t distanceCost(SymbolicState* state);
// The least lower bound of "#tau" over the DBMs of the zone; COST_NONE for
// an empty zone.
int32_t timeCost(SymbolicState* state);

#endif
