// The transition stage: enumerates the transitions enabled in a symbolic
// state, as Successor items, and ends them with the end-of-successors
// marker.  Which are enabled depends on the zone too, not only on the
// discrete part: an edge's byte-code guard may test clock constraints
// against the zone (leaving it as it was), so a list of transitions is not
// a property of the discrete state.
//
// Order of the successors of one state (search order and statistics depend
// on it): the internal edges, by process and then edge order; then channel
// by channel in increasing number, the sender of each synchronisation (in
// collection order: process, then edge) as the outer loop, the receiver of
// a binary channel, or one receiving edge of every other process that can
// receive on a broadcast channel, the lowest-numbered process varying
// fastest.  In a state with a committed location only transitions that
// move a committed process are emitted.  Zones are not touched.
//
// Every item handed on is one record of put with the state given to put
// and the stage's own transition buffer, which the next successor
// overwrites: a stage that keeps a transition interns it.  The state passes
// to the stages behind with the end marker only (the copy stage clones it
// for the successors before); when anything throws before the end marker
// has been handed on, the state goes back to its pool here.
//
// No heap allocation per state: the edge regions, the transition buffer and
// the broadcast scratch are sized at start from the model's channel sets.
//
// Preconditions: keys::SYSTEM is set before start; the channel table is the
// one the System was compiled with; a synchronisation evaluates to 0 or to
// a value of its edge's channel set.
#ifndef VESKAR_FILTERS_TRANSITION_FILTER_H
#define VESKAR_FILTERS_TRANSITION_FILTER_H

#include <cstdint>
#include <vector>

#include "base/object.h"
#include "pipeline/stages.h"
#include "pipeline/successor.h"
#include "runtime/system.h"

class FilterConfiguration;
class SymbolicState;

class TransitionFilter : public pipeline::AbstractFilter<SymbolicState, Successor> {
public:
    TransitionFilter();

    // keys::SYSTEM; every other key is ignored and nothing is passed on.
    void setProperty(const char* key, void* value) override;
    // Sizes every table for the System.
    void start() override;
    // Emits the transitions of the state and then the end marker; answers
    // the sink's answer to the end marker.
    bool put(SymbolicState* state) override;

    // Asked for every enabled edge with the value of its synchronisation
    // (0 included); an edge refused here is ignored.
    virtual bool acceptsSynchronisation(int32_t value);

protected:
    base::Ref<System> system;
    uint32_t processCount;
    uint32_t channelCount;
    // The most edges of one location that can receive on one channel.
    uint32_t maxReceivers;

private:
    // The successors of the state, end marker excluded.
    void enumerate(SymbolicState* state, Successor& item);
    void emitBinary(uint32_t channel, bool committed, SymbolicState* state, Successor& item);
    void emitBroadcast(uint32_t channel, bool committed, SymbolicState* state, Successor& item);

    // All sending regions in channel order, then all receiving regions.
    std::vector<Edge*> edgeSlots;
    // Per channel number k at index k - 1: region starts and collected ends.
    std::vector<Edge**> receiverBegin;
    std::vector<Edge**> receiverEnd;
    std::vector<Edge**> senderBegin;
    std::vector<Edge**> senderEnd;
    // Zero-terminated; max(processCount + 1, 3) entries.
    std::vector<Edge*> transitionBuffer;
    // Bit c of word c / 64: channel c + 1 has a sender (receiver) collected
    // for the present state, and its end is valid; other ends are stale.
    std::vector<uint64_t> sendersSeen;
    std::vector<uint64_t> receiversSeen;

    // Broadcast scratch, one entry per receiving process of one sender:
    // its edges (a run of the receiving region), their number, and the
    // edge chosen for the current combination.
    std::vector<Edge**> groupEdges;
    std::vector<uint32_t> groupSize;
    std::vector<uint32_t> groupChoice;
};

pipeline::Connectable* createTransitionFilter(FilterConfiguration* registry);

#endif
