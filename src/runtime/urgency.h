// Tests on the current locations of a state that decide whether time may
// pass, shared by the symbolic and the concrete states.
#ifndef VESKAR_RUNTIME_URGENCY_H
#define VESKAR_RUNTIME_URGENCY_H

#include <cstdint>

#include "runtime/location.h"

class PublicState;

// kinds: the System's record of which processes have committed or urgent
// locations; only those processes are asked.  Inline: every delay asks.
inline bool hasCommittedLocation(const Location* const* locations, uint32_t processCount,
                                 const LocationKindCounts& kinds)
{
    for (const uint32_t p : kinds.committedProcesses()) {
        if (p < processCount && locations[p]->committed) {
            return true;
        }
    }
    return false;
}

inline bool hasUrgentOrCommittedLocation(const Location* const* locations, uint32_t processCount,
                                         const LocationKindCounts& kinds)
{
    for (const uint32_t p : kinds.urgentOrCommittedProcesses()) {
        if (p < processCount && (locations[p]->committed || locations[p]->urgent)) {
            return true;
        }
    }
    return false;
}
// An urgent broadcast sender is enabled, or two processes have enabled
// edges on the two sides of one urgent channel.  Evaluates nothing when the
// model has no urgent channel.
bool isUrgentSynchronisationEnabled(PublicState* state, const Location* const* locations,
                                    uint32_t processCount);

#endif
