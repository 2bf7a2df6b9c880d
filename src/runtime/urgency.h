// Tests on the current locations of a state that decide whether time may
// pass, shared by the symbolic and the concrete states.
#ifndef VESKAR_RUNTIME_URGENCY_H
#define VESKAR_RUNTIME_URGENCY_H

#include <cstdint>

class Location;
class PublicState;

bool hasCommittedLocation(const Location* const* locations, uint32_t processCount);
bool hasUrgentOrCommittedLocation(const Location* const* locations, uint32_t processCount);
// An urgent broadcast sender is enabled, or two processes have enabled
// edges on the two sides of one urgent channel.  Evaluates nothing when the
// model has no urgent channel.
bool isUrgentSynchronisationEnabled(PublicState* state, const Location* const* locations,
                                    uint32_t processCount);

#endif
