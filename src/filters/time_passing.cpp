/*
 * Answers whether a state lets time pass and moves zones back in time, asking the System on each
 * call which clocks the state's locations stop.
 */
#include "filters/time_passing.h"

#include "dbm/scratch.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

bool timeMayPass(SymbolicState& state)
{
    return !state.hasUrgentOrCommittedLocation() && !state.isUrgentSynchronisationEnabled();
}

void pastIn(SymbolicState& state, dbm::fed_t& zone)
{
    dbm::Scratch<uint32_t, 8> bits(dbm::bitWords(state.system->getClockCount()));
    // A null answer selects the plain past, in which no clock is held.
    if (const uint32_t* stopped = state.system->stoppedClocks(&state, bits.get())) {
        zone.downStop(stopped);
    } else {
        zone.down();
    }
}

void pastAvoiding(SymbolicState& state, dbm::fed_t& zone, const dbm::fed_t& bad)
{
    dbm::Scratch<uint32_t, 8> bits(dbm::bitWords(state.system->getClockCount()));
    zone.delayPredecessor(bad, nullptr, state.system->stoppedClocks(&state, bits.get()));
}
