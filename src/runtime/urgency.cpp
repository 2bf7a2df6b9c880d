#include "runtime/urgency.h"

#include <algorithm>
#include <memory>

#include "dbm/scratch.h"
#include "runtime/channels.h"
#include "runtime/edge.h"
#include "runtime/location.h"

namespace {

// The synchronisation values and guards of the candidates' urgent edges,
// each evaluated when a pair first needs it.  Guards and synchronisations
// are free of side effects and the state stays as it is, so a second
// evaluation would give the same answer, and the first one fails where the
// walk over the pairs would have failed.
class EdgeAnswers {
public:
    EdgeAnswers(const Location* const* locations, const uint32_t* candidates, uint32_t count)
        : first(size_t(count) + 1)
    {
        first[0] = 0;
        for (uint32_t c = 0; c < count; ++c) {
            first[c + 1] = first[c] + uint32_t(locations[candidates[c]]->urgentEdges.size());
        }
        values.reset(first[count]);
        known.reset(first[count]);
    }

    int32_t synchronisation(PublicState* state, uint32_t candidate, uint32_t k, Edge& e)
    {
        const uint32_t at = first[candidate] + k;
        if ((known[at] & VALUE) == 0) {
            values[at] = e.synchronisation->evaluate(state);
            known[at] |= VALUE;
        }
        return values[at];
    }

    bool enabled(PublicState* state, uint32_t candidate, uint32_t k, Edge& e)
    {
        const uint32_t at = first[candidate] + k;
        if ((known[at] & GUARD) == 0) {
            known[at] |= e.isEnabled(state) ? GUARD | ENABLED : GUARD;
        }
        return (known[at] & ENABLED) != 0;
    }

private:
    enum : uint8_t { VALUE = 1, GUARD = 2, ENABLED = 4 };

    // A small array on the stack, zeroed, or on the heap when larger.
    template <class T>
    struct Array {
        T local[32];
        std::unique_ptr<T[]> heap;
        T* data = local;
        void reset(uint32_t n)
        {
            if (n > 32) {
                heap.reset(new T[n]);
                data = heap.get();
            }
            std::fill(data, data + n, T(0));
        }
        T& operator[](uint32_t i) { return data[i]; }
    };

    dbm::Scratch<uint32_t, 16> first;
    Array<int32_t> values;
    Array<uint8_t> known;
};

} // namespace

bool isUrgentSynchronisationEnabled(PublicState* state, const Location* const* locations,
                                    uint32_t processCount)
{
    if (urgentChannelCount() == 0) {
        return false;
    }
    dbm::Scratch<uint32_t, 32> candidates(processCount);
    uint32_t count = 0;
    // The channels some candidate receives on and those some candidate
    // sends on, while every set fits one word of each kind.
    uint32_t receivers = 0;
    uint32_t senders = 0;
    bool narrow = true;
    for (uint32_t p = 0; p < processCount; ++p) {
        const Location& l = *locations[p];
        for (const base::Ref<Edge>& e : l.urgentBroadcastEdges) {
            if (e->isEnabled(state)) {
                return true;
            }
        }
        if (l.urgentChannels.hasAny()) {
            candidates[count++] = p;
            uint32_t r = 0;
            uint32_t s = 0;
            if (l.urgentChannels.singleWords(r, s)) {
                receivers |= r;
                senders |= s;
            } else {
                narrow = false;
            }
        }
    }
    // No channel that one candidate receives on and one sends on: no pair
    // matches, and the walk below would evaluate nothing.
    if (count < 2 || (narrow && (receivers & senders) == 0)) {
        return false;
    }
    EdgeAnswers answers(locations, candidates.get(), count);
    for (uint32_t a = 0; a < count; ++a) {
        const Location& la = *locations[candidates[a]];
        for (uint32_t b = a + 1; b < count; ++b) {
            const Location& lb = *locations[candidates[b]];
            if (!la.urgentChannels.matches(lb.urgentChannels)) {
                continue;
            }
            for (uint32_t k1 = 0; k1 < la.urgentEdges.size(); ++k1) {
                Edge& e1 = *la.urgentEdges[k1];
                const int32_t s1 = answers.synchronisation(state, a, k1, e1);
                if (!answers.enabled(state, a, k1, e1)) {
                    continue;
                }
                for (uint32_t k2 = 0; k2 < lb.urgentEdges.size(); ++k2) {
                    Edge& e2 = *lb.urgentEdges[k2];
                    const int32_t s2 = answers.synchronisation(state, b, k2, e2);
                    // A value and its negation are the two sides of one
                    // channel (compared without overflow).
                    if (int64_t(s1) + int64_t(s2) == 0 && answers.enabled(state, b, k2, e2)) {
                        return true;
                    }
                }
            }
        }
    }
    return false;
}
