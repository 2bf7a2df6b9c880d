#include "runtime/urgency.h"

#include "dbm/scratch.h"
#include "runtime/channels.h"
#include "runtime/edge.h"
#include "runtime/location.h"

bool hasCommittedLocation(const Location* const* locations, uint32_t processCount)
{
    for (uint32_t p = 0; p < processCount; ++p) {
        if (locations[p]->committed) {
            return true;
        }
    }
    return false;
}

bool hasUrgentOrCommittedLocation(const Location* const* locations, uint32_t processCount)
{
    for (uint32_t p = 0; p < processCount; ++p) {
        if (locations[p]->committed || locations[p]->urgent) {
            return true;
        }
    }
    return false;
}

bool isUrgentSynchronisationEnabled(PublicState* state, const Location* const* locations,
                                    uint32_t processCount)
{
    if (urgentChannelCount() == 0) {
        return false;
    }
    dbm::Scratch<uint32_t, 32> candidates(processCount);
    uint32_t count = 0;
    for (uint32_t p = 0; p < processCount; ++p) {
        const Location& l = *locations[p];
        for (const base::Ref<Edge>& e : l.urgentBroadcastEdges) {
            if (e->isEnabled(state)) {
                return true;
            }
        }
        if (l.urgentChannels.hasAny()) {
            candidates[count++] = p;
        }
    }
    for (uint32_t a = 0; a < count; ++a) {
        const Location& la = *locations[candidates[a]];
        for (uint32_t b = a + 1; b < count; ++b) {
            const Location& lb = *locations[candidates[b]];
            if (!la.urgentChannels.matches(lb.urgentChannels)) {
                continue;
            }
            for (const base::Ref<Edge>& e1 : la.urgentEdges) {
                const int32_t s1 = e1->synchronisation->evaluate(state);
                if (!e1->isEnabled(state)) {
                    continue;
                }
                for (const base::Ref<Edge>& e2 : lb.urgentEdges) {
                    const int32_t s2 = e2->synchronisation->evaluate(state);
                    // A value and its negation are the two sides of one
                    // channel (compared without overflow).
                    if (int64_t(s1) + int64_t(s2) == 0 && e2->isEnabled(state)) {
                        return true;
                    }
                }
            }
        }
    }
    return false;
}
