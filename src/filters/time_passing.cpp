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
    System& system = *state.system;
    if (system.hasStopWatches) {
        dbm::Scratch<uint32_t, 8> stopped(dbm::bitWords(system.getClockCount()));
        if (system.computeRates(&state, stopped.get())) {
            zone.downStop(stopped.get());
            return;
        }
    }
    zone.down();
}
