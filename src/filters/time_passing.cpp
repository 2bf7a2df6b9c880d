#include "filters/time_passing.h"

#include "dbm/scratch.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

bool timeMayPass(SymbolicState& state)
{
    return !state.hasUrgentOrCommittedLocation() && !state.isUrgentSynchronisationEnabled();
}

namespace {

// The clocks the state's locations stop, in `bits`; null when every clock
// runs.
const uint32_t* stoppedClocks(SymbolicState& state, dbm::Scratch<uint32_t, 8>& bits)
{
    System& system = *state.system;
    return system.hasStopWatches && system.computeRates(&state, bits.get()) ? bits.get()
                                                                            : nullptr;
}

} // namespace

void pastIn(SymbolicState& state, dbm::fed_t& zone)
{
    dbm::Scratch<uint32_t, 8> bits(dbm::bitWords(state.system->getClockCount()));
    if (const uint32_t* stopped = stoppedClocks(state, bits)) {
        zone.downStop(stopped);
    } else {
        zone.down();
    }
}

void pastAvoiding(SymbolicState& state, dbm::fed_t& zone, const dbm::fed_t& bad)
{
    dbm::Scratch<uint32_t, 8> bits(dbm::bitWords(state.system->getClockCount()));
    zone.delayPredecessor(bad, nullptr, stoppedClocks(state, bits));
}
