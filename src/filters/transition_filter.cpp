/*
 * Turns one symbolic state into the stream of its enabled transitions. start measures the model
 * once and cuts one array of edge pointers into a sending and a receiving region per channel. For
 * each state, put runs enumerate, which walks the outgoing edges of the processes' current
 * locations, sends internal edges on at once and files the synchronising ones in their regions;
 * emitBinary and emitBroadcast then combine what was filed. They all write into the one transition
 * buffer that the item points at, so changing its entries and calling the sink again is what makes
 * the next transition.
 */
#include "filters/transition_filter.h"

#include <algorithm>
#include <sstream>

#include "base/assert.h"
#include "base/exceptions.h"
#include "pipeline/property_bus.h"
#include "runtime/channels.h"
#include "runtime/edge.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"

namespace {

// Index of a signed channel value among the 2 * channels per-direction
// counters: senders first, then receivers.
size_t directionIndex(int32_t value, uint32_t channels)
{
    VESKAR_ASSERT(value != 0);
    // With 3 channels, value 2 gives index 1 and value -2 gives 3 + 2 - 1 = 4. Widening before the
    // negation keeps the smallest int32_t from overflowing.
    return value > 0 ? size_t(value) - 1 : size_t(channels) + size_t(-int64_t(value)) - 1;
}

const uint64_t FITS_32_BITS = 0xffffffffu;

} // namespace

TransitionFilter::TransitionFilter() : processCount(0), channelCount(0), maxReceivers(0)
{
}

void TransitionFilter::setProperty(const char* key, void* value)
{
    if (key == pipeline::keys::SYSTEM) {
        system.reset(static_cast<System*>(value));
    }
}

bool TransitionFilter::acceptsSynchronisation(int32_t value)
{
    (void)value;
    return true;
}

void TransitionFilter::start()
{
    VESKAR_ASSERT(system);
    processCount = system->getProcessCount();
    channelCount = ::channelCount();
    maxReceivers = 0;

    // A region holds, per process, the most edges of one of its locations
    // that can take the channel in that direction: a process is in one
    // location at a time, so the edges collected for a state never exceed
    // it.  Counters are reset through the lists of the entries touched, so
    // a model with many channels costs only what its edges use.
    const size_t counters = size_t(channelCount) * 2;
    std::vector<uint64_t> totals(counters, 0);
    std::vector<uint32_t> processMax(counters, 0);
    std::vector<uint32_t> locationCount(counters, 0);
    std::vector<size_t> processTouched;
    std::vector<size_t> locationTouched;
    for (uint32_t p = 0; p < processCount; ++p) {
        const Process& process = *system->getProcess(p);
        for (const Location* location : process.locations) {
            for (const base::Ref<Edge>& e : process.outgoing[size_t(location->number)]) {
                for (int32_t v : e->channels) {
                    const size_t k = directionIndex(v, channelCount);
                    VESKAR_ASSERT(k < counters);
                    if (locationCount[k]++ == 0) {
                        locationTouched.push_back(k);
                    }
                }
            }
            for (size_t k : locationTouched) {
                if (processMax[k] == 0) {
                    processTouched.push_back(k);
                }
                // A process with two locations that have 2 and 3 edges receiving on a channel
                // reserves 3 slots for it, not 5. The totals add these maxima up over the
                // processes.
                processMax[k] = std::max(processMax[k], locationCount[k]);
                // Indices from channelCount upwards are the receiving direction.
                if (k >= channelCount) {
                    maxReceivers = std::max(maxReceivers, locationCount[k]);
                }
                locationCount[k] = 0;
            }
            locationTouched.clear();
        }
        for (size_t k : processTouched) {
            totals[k] += processMax[k];
            processMax[k] = 0;
        }
        processTouched.clear();
    }

    uint64_t slots = 0;
    for (uint64_t t : totals) {
        slots += t;
    }
    edgeSlots.assign(size_t(slots), nullptr);
    senderBegin.assign(channelCount, nullptr);
    receiverBegin.assign(channelCount, nullptr);
    // The regions lie end to end: sending totals of 2, 0 and 1 give sending starts at offsets 0, 2
    // and 2, and the receiving regions begin at 3. An empty region shares its start with the next
    // one. The pointers hold just as long as edgeSlots is not resized.
    Edge** region = edgeSlots.data();
    for (uint32_t c = 0; c < channelCount; ++c) {
        senderBegin[c] = region;
        region += totals[c];
    }
    for (uint32_t c = 0; c < channelCount; ++c) {
        receiverBegin[c] = region;
        region += totals[size_t(channelCount) + c];
    }
    senderEnd = senderBegin;
    receiverEnd = receiverBegin;
    sendersSeen.assign((size_t(channelCount) + 63) / 64, 0);
    receiversSeen.assign(sendersSeen.size(), 0);
    // A broadcast needs room for the sender, one edge of each other process and the terminator,
    // which is processCount + 1. The floor of 3 is there because enumerate writes entries 1 and 2
    // whatever the number of processes.
    transitionBuffer.assign(std::max<size_t>(size_t(processCount) + 1, 3), nullptr);
    groupEdges.assign(processCount, nullptr);
    groupSize.assign(processCount, 0);
    groupChoice.assign(processCount, 0);
}

bool TransitionFilter::put(SymbolicState* state)
{
    VESKAR_ASSERT(this->sink != nullptr);
    VESKAR_ASSERT(transitionBuffer.size() >= 3 && state->processCount == processCount);
    Successor item(state, transitionBuffer.data());
    try {
        enumerate(state, item);
    } catch (...) {
        state->release();
        throw;
    }
    // A null first edge makes the item the end marker. The state leaves with it, so this call
    // stays outside the try block: the release there must not cover a state already handed on.
    transitionBuffer[0] = nullptr;
    return this->sink->put(&item);
}

void TransitionFilter::enumerate(SymbolicState* state, Successor& item)
{
    // Only the channels an edge of this state names are touched: their ends
    // are set when the first edge comes (an evaluation that failed in the
    // last state may have left any of them).
    std::fill(sendersSeen.begin(), sendersSeen.end(), 0);
    std::fill(receiversSeen.begin(), receiversSeen.end(), 0);
    Edge** buffer = transitionBuffer.data();
    buffer[1] = nullptr;
    buffer[2] = nullptr;
    const bool committed = state->hasCommittedLocation();

    for (uint32_t p = 0; p < processCount; ++p) {
        const Location& location = *state->locations[p];
        const Process& process = *system->getProcess(p);
        for (const base::Ref<Edge>& ref : process.outgoing[size_t(location.number)]) {
            Edge* e = ref.get();
            // The guard comes first, so a synchronisation is evaluated for enabled edges alone.
            if (!e->isEnabled(state)) {
                continue;
            }
            const int32_t v = e->synchronisation->evaluate(state);
            if (!acceptsSynchronisation(v)) {
                continue;
            }
            if (v < 0) {
                const size_t c = size_t(-int64_t(v)) - 1;
                VESKAR_ASSERT(c < channelCount);
                // Channel index 70 is bit 6 of word 1. The first receiver on a channel rewinds the
                // end of its region to the start; later ones are appended.
                if ((receiversSeen[c / 64] & (uint64_t(1) << (c % 64))) == 0) {
                    receiversSeen[c / 64] |= uint64_t(1) << (c % 64);
                    receiverEnd[c] = receiverBegin[c];
                }
                // A region ends where the next one starts, and the last receiving region where the
                // array ends.
                VESKAR_ASSERT(receiverEnd[c] < (c + 1 < channelCount
                                                    ? receiverBegin[c + 1]
                                                    : edgeSlots.data() + edgeSlots.size()));
                *receiverEnd[c]++ = e;
            } else if (v > 0) {
                const size_t c = size_t(v) - 1;
                VESKAR_ASSERT(c < channelCount);
                if ((sendersSeen[c / 64] & (uint64_t(1) << (c % 64))) == 0) {
                    sendersSeen[c / 64] |= uint64_t(1) << (c % 64);
                    senderEnd[c] = senderBegin[c];
                }
                // The last sending region is bounded by the first receiving one.
                VESKAR_ASSERT(senderEnd[c] < (c + 1 < channelCount ? senderBegin[c + 1]
                                                                   : receiverBegin[0]));
                *senderEnd[c]++ = e;
            } else if (!committed || location.committed) {
                // An internal edge is judged by its own location alone. Synchronising edges are
                // filed without the committed test, because a partner may be the committed one;
                // the emit methods make it once the partners are known.
                buffer[0] = e;
                buffer[1] = nullptr;
                this->sink->put(&item);
            }
        }
    }

    // The channels with a sender, in increasing order.
    for (size_t w = 0; w < sendersSeen.size(); ++w) {
        // Clearing the lowest set bit each round visits the channels in increasing order: 10100 in
        // binary yields bit 2, then bit 4.
        for (uint64_t bits = sendersSeen[w]; bits != 0; bits &= bits - 1) {
            const uint32_t c = uint32_t(w * 64) + uint32_t(__builtin_ctzll(bits));
            // Without a receiver in this state the end may still point past edges of an earlier
            // one. Rewinding it makes the region empty, so a binary channel is skipped and a
            // broadcast goes out with its sender alone.
            if ((receiversSeen[w] & (uint64_t(1) << (c % 64))) == 0) {
                receiverEnd[c] = receiverBegin[c];
            }
            const bool broadcast = channelInfo(int32_t(c) + 1).broadcast;
            if (broadcast) {
                emitBroadcast(c, committed, state, item);
                buffer[2] = nullptr;
            } else if (receiverEnd[c] != receiverBegin[c]) {
                emitBinary(c, committed, state, item);
            }
        }
    }
}

void TransitionFilter::emitBinary(uint32_t c, bool committed, SymbolicState* state,
                                  Successor& item)
{
    Edge** buffer = transitionBuffer.data();
    for (Edge** s = senderBegin[c]; s != senderEnd[c]; ++s) {
        const int32_t sp = (*s)->process->number;
        for (Edge** r = receiverBegin[c]; r != receiverEnd[c]; ++r) {
            const int32_t rp = (*r)->process->number;
            // One location may offer both directions of a channel, but a process cannot
            // synchronise with itself.
            if (rp == sp) {
                continue;
            }
            // One committed partner is enough to let the pair through.
            if (committed && !state->locations[sp]->committed && !state->locations[rp]->committed) {
                continue;
            }
            buffer[0] = *s;
            buffer[1] = *r;
            buffer[2] = nullptr;
            this->sink->put(&item);
        }
    }
}

void TransitionFilter::emitBroadcast(uint32_t c, bool committed, SymbolicState* state,
                                     Successor& item)
{
    Edge** buffer = transitionBuffer.data();
    for (Edge** s = senderBegin[c]; s != senderEnd[c]; ++s) {
        const int32_t sp = (*s)->process->number;

        // The receiving region is in collection order, so the edges of one
        // process form one run of it, and the runs come by process number.
        uint32_t groups = 0;
        bool someCommitted = state->locations[sp]->committed;
        for (Edge** r = receiverBegin[c]; r != receiverEnd[c]; ++r) {
            const int32_t rp = (*r)->process->number;
            if (rp == sp) {
                continue;
            }
            // Comparing with the last group suffices because of the runs. With the sender in
            // process 0 and receivers from processes 0, 2, 2 and 3, the result is two groups:
            // process 2 with size 2 and process 3 with size 1.
            if (groups > 0 && groupEdges[groups - 1][0]->process->number == rp) {
                ++groupSize[groups - 1];
                continue;
            }
            VESKAR_ASSERT(groups < processCount);
            groupEdges[groups] = r;
            groupSize[groups] = 1;
            groupChoice[groups] = 0;
            ++groups;
            someCommitted = someCommitted || state->locations[rp]->committed;
        }
        // One test serves all combinations of this sender, since each group contributes an edge to
        // each of them and the set of moving processes stays the same.
        if (committed && !someCommitted) {
            continue;
        }

        // The product is tested after each factor. Before a multiplication both sides fit in 32
        // bits, so the 64-bit product cannot wrap. Without groups it stays 1 and the sender is
        // emitted alone. The exception passes through put, which releases the state.
        uint64_t combinations = 1;
        for (uint32_t g = 0; g < groups; ++g) {
            combinations *= groupSize[g];
            if (combinations > FITS_32_BITS) {
                std::ostringstream text;
                state->print(text);
                throw SuccessorException(text.str(), channelName(int32_t(c) + 1).c_str(),
                                         "$Combinatorial_explosion_caused_overflow");
            }
        }

        // Counting through the combinations with the first group as the
        // lowest digit.
        buffer[0] = *s;
        // The terminator is set once per sender, as the combinations change which edges are chosen
        // but not how many.
        buffer[groups + 1] = nullptr;
        for (uint32_t g = 0; g < groups; ++g) {
            buffer[g + 1] = groupEdges[g][0];
        }
        for (uint64_t n = 0; n < combinations; ++n) {
            this->sink->put(&item);
            // With group sizes 2 and 3 the choices run (0,0), (1,0), (0,1), (1,1), (0,2), (1,2). A
            // digit that overflows returns to its first edge and carries into the next group;
            // after the last combination all digits are back at 0.
            for (uint32_t g = 0; g < groups; ++g) {
                if (++groupChoice[g] < groupSize[g]) {
                    buffer[g + 1] = groupEdges[g][groupChoice[g]];
                    break;
                }
                groupChoice[g] = 0;
                buffer[g + 1] = groupEdges[g][0];
            }
        }
    }
}

pipeline::Connectable* createTransitionFilter(FilterConfiguration*)
{
    return new TransitionFilter();
}
