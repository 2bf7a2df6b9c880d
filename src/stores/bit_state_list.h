// The passed/waiting list of bit-state hashing (an under-approximation):
// waiting states are kept exactly, as nodes of the coloured state set, so
// that duplicates among them are recognised; an explored state leaves only
// one bit in a table of 2^k bits, addressed by a hash of its discrete part
// and its DBM, and a waiting state whose bit is set is skipped when taken.
// Two states with the same bit make the second count as explored: the
// search may miss states, but every state it explores is reachable.
//
// Settings as for CSSPassedWaitingList, but keys::PASSEDSIZE (k, brought
// into 5..32, default 27) in place of keys::SYSTEM; keys reach the members
// first.  "Load" (id 1) counts the list's nodes; a node skipped for its bit
// keeps counting until clear.  enumerate answers null: explored states
// cannot be listed.
//
// Preconditions: as for CSSPassedWaitingList.
#ifndef VESKAR_STORES_BIT_STATE_LIST_H
#define VESKAR_STORES_BIT_STATE_LIST_H

#include <cstdint>

#include "stores/bit_table.h"
#include "stores/passed_waiting_list.h"

class CSSBitStateHashingPassedWaitingList : public CompoundPassedWaitingList,
                                            public AbstractStatisticsProvider,
                                            private SymbolicStateReference {
public:
    // What the waiting order holds.  The node's entry keeps the state's
    // trace index and store flag, as in CSSPassedWaitingList.
    struct Element {
        uint32_t bit;
        int32_t storeFlag;
        void* entry;
    };

    static CSSBitStateHashingPassedWaitingList* create()
    {
        return new CSSBitStateHashingPassedWaitingList();
    }
    CSSBitStateHashingPassedWaitingList();
    ~CSSBitStateHashingPassedWaitingList() override;

    void setProperty(const char* key, void* value) override;
    // The members, then the table unless there is one.
    void start() override;
    bool put(Successor* item) override;
    bool get(SymbolicStateReference** out) override;
    size_t size() const override;
    void clear() override;
    pipeline::Source<SymbolicStateReference*>* enumerate() override { return nullptr; }
    int64_t getStatistic(int32_t id) override;

    int32_t getLog2Size() const { return bits.getSize(); }

private:
    void getState(SymbolicState* state) override;
    void release(bool drop) override;

    base::Ref<CSS> css;
    stores::BitTable bits;
    StateOrder<Element>* order;  // owned through members
    Element current;             // taken by the last get
    int32_t minCost;
    CostFunction pruning;
    int32_t waitingColour;
    CSS::ColourSet colours;  // {waitingColour}
    CSS::StateKey key;       // scratch of put
};

#endif
