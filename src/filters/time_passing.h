// Time in a symbolic state, as the predicate stages and the depth-first
// checkers see it: whether time may pass there at all, and the past of a
// zone under the clock rates of the state's current locations.
//
// Preconditions: the zones given to pastIn and pastAvoiding have the
// dimension of the state's System.
#ifndef VESKAR_FILTERS_TIME_PASSING_H
#define VESKAR_FILTERS_TIME_PASSING_H

#include "dbm/fed.h"

class SymbolicState;

// No urgent or committed location, and no urgent synchronisation enabled.
bool timeMayPass(SymbolicState& state);

// The zone becomes its past, with the clocks that the state's locations
// stop kept at their values.
void pastIn(SymbolicState& state, dbm::fed_t& zone);

// The zone becomes the part of its past (as pastIn) from which waiting in
// the state reaches it without entering `bad`.
void pastAvoiding(SymbolicState& state, dbm::fed_t& zone, const dbm::fed_t& bad);

#endif
