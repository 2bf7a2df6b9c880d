// Passed/waiting lists: the store at the centre of a reachability search.
// Successors are put in; the list drops those that stored states cover,
// stores the rest as waiting, hands them on downstream, and gives the
// waiting states back one at a time (get) in the order of its waiting
// order.  Once a state has been explored the search releases its reference:
// drop forgets it, otherwise it stays as passed.
//
// Calling order within a search: enumerate (the states stored by earlier
// searches), the put of the initial successor, then repeatedly get,
// getState, release and the put of each successor of the state; a get that
// answers false ends the search.
//
// Settings (setProperty): keys::COLOR_STATE_SET (the shared CSS),
// keys::STATE_ORDER, keys::SYSTEM (for the pruning sweep), keys::MINCOST,
// keys::PRUNING and keys::STATISTICS; every key also reaches the members
// (the waiting orders).  A new set or a new order empties the list first
// when both are present.
//
// Ownership: put takes the successor's state (it goes back to the pool when
// the successor is refused or when put throws before handing it on); the
// reference handed out by get is the list itself, valid until the next get.
//
// Preconditions: the list has its set and an order, and is connected
// (setSink), before the first put; the pruning sweep also needs the System;
// the set does not change while an enumerator is used.
#ifndef VESKAR_STORES_PASSED_WAITING_LIST_H
#define VESKAR_STORES_PASSED_WAITING_LIST_H

#include <cstddef>
#include <cstdint>

#include "pipeline/property_bus.h"
#include "pipeline/stages.h"
#include "pipeline/state_order.h"
#include "pipeline/statistics.h"
#include "pipeline/successor.h"
#include "runtime/system.h"
#include "stores/css.h"
#include "stores/list_support.h"

class PassedWaitingList : public pipeline::Generator<Successor>,
                          public pipeline::Buffer<Successor, SymbolicStateReference*> {
public:
    PassedWaitingList() : sink(nullptr) {}

    // The stage that receives every newly stored successor (not owned).
    void setSink(pipeline::Sink<Successor>* s) override { sink = s; }
    // A new enumerator of the stored states, owned by the caller; null when
    // the list cannot list them.
    virtual pipeline::Source<SymbolicStateReference*>* enumerate() = 0;
    // Forgets every stored state.
    virtual void clear() = 0;
    // Passed and waiting states.
    virtual size_t totalSize() const { return 0; }
    // Whether a stored zone is the union of zones that were reached apart:
    // its trace index is that of one of them.
    virtual bool holdsMergedZones() const { return false; }

protected:
    pipeline::Sink<Successor>* sink;
};

// A list whose waiting orders are members: start, finish and setProperty
// reach them, and they are deleted with the list.
class CompoundPassedWaitingList : public PassedWaitingList {
public:
    void start() override { members.start(); }
    void finish() override { members.finish(); }
    void setProperty(const char* key, void* value) override { members.setProperty(key, value); }

protected:
    pipeline::ConnectableCollection members;
};

// The list over the coloured state set: one node per stored DBM, coloured
// passed or waiting.  "Size" (id 1) counts passed and waiting nodes,
// "Load" (id 2) the waiting ones.
class CSSPassedWaitingList : public CompoundPassedWaitingList,
                             public AbstractStatisticsProvider,
                             private SymbolicStateReference {
public:
    typedef stores::WaitingEntry key_t;
    class Enum;

    // A finite cost bound starts a countdown of this many gets, after
    // which the whole set is swept once for states the bound prunes.
    static constexpr int32_t SWEEP_INTERVAL = 1000;

    static CSSPassedWaitingList* create() { return new CSSPassedWaitingList(); }
    CSSPassedWaitingList();
    ~CSSPassedWaitingList() override;

    void setProperty(const char* key, void* value) override;
    bool put(Successor* item) override;
    bool get(SymbolicStateReference** out) override;
    size_t size() const override;
    void clear() override;
    pipeline::Source<SymbolicStateReference*>* enumerate() override;
    size_t totalSize() const override;
    bool holdsMergedZones() const override;
    int64_t getStatistic(int32_t id) override;

protected:
    // Rebuilds the entry's state, its store flag and trace index.
    static void restore(CSS& css, key_t* entry, SymbolicState* state);
    void getState(SymbolicState* state) override;
    void release(bool drop) override;

    base::Ref<CSS> css;
    StateOrder<key_t*>* order;  // owned through members
    key_t* entry;               // taken by the last get
    CSS::ColourSet colours;
    int32_t passedColour;
    int32_t waitingColour;
    base::Ref<System> system;
    CostFunction pruning;
    int32_t sweepCountdown;  // -1: no sweep pending
    int32_t minCost;
    int32_t sweepInterval;
    CSS::StateKey key;  // scratch of put

private:
    void sweep();
};

// Lists the stored nodes of a list, passed and waiting, in table order.
// Its references rebuild states and ignore release.
class CSSPassedWaitingList::Enum : public pipeline::Source<SymbolicStateReference*>,
                                   private SymbolicStateReference {
public:
    // The iterator's colour set is the list's, which must outlive it.
    Enum(CSS* css, const CSS::ColourSet& colours);
    bool get(SymbolicStateReference** out) override;

private:
    void getState(SymbolicState* state) override;
    void release(bool) override {}

    CSS* css;
    CSS::iterator it;
    key_t* entry;
};

// One convex zone per discrete state: a successor that is not covered by
// the stored zone replaces it with the convex hull of both.  No pruning, no
// merging.
class CHPassedWaitingList : public CSSPassedWaitingList {
public:
    static CHPassedWaitingList* create() { return new CHPassedWaitingList(); }

    bool put(Successor* item) override;
};

#endif
