// What the lists over the coloured state set share: the fate of a
// successor's state, the waiting entry kept after each node header, the
// storing of a successor's DBMs as waiting nodes, cost pruning, and the end
// of an entry's wait.
#ifndef VESKAR_STORES_LIST_SUPPORT_H
#define VESKAR_STORES_LIST_SUPPORT_H

#include <cstdint>

#include "pipeline/property_bus.h"
#include "pipeline/stages.h"
#include "pipeline/state_order.h"
#include "pipeline/statistics.h"
#include "pipeline/successor.h"
#include "runtime/symbolic_state.h"
#include "stores/css.h"
#include "stores/fed_walk.h"

namespace stores {

// Drops the upper bounds of the clock "#tau", where the fastest trace has
// it: a store compares and keeps states without them, so that a state that
// differs from a stored one only in how late "#tau" may be, or that is the
// stored one later, is covered by it.  Otherwise every round of a loop that
// may let time pass but need not (a loop without a lower guard under an
// invariant) would raise those bounds and be a new state, and the search
// would never end.  The least time stays exact: nothing in a model reads
// or resets "#tau", so a valuation with a later "#tau" reaches what the
// valuation itself reaches, later, and is never the cheaper one.  The cost
// reads the lower bounds of "#tau" (bounds into it, outside its row):
// freeing the row of a closed zone changes no other bound and leaves it
// closed, as every sum through the row is then infinite.
inline void dropTimeUpperBounds(SymbolicState* state)
{
    const int32_t tau = getTauClock();
    if (tau > 0 && uint32_t(tau) < state->zone.getDimension()) {
        state->zone.freeUp(uint32_t(tau));
    }
}

// The put of a filtering store: keep(state) answers whether the successor
// goes on (and may thin out its zone); it sees the state without the upper
// bounds of "#tau".  A refused state goes back to the pool, and so does
// the state when keep throws; a successor that goes on is handed to the
// sink, whose answer does not matter.
template <class Keep>
bool passOn(Successor* item, pipeline::Sink<Successor>* sink, Keep keep)
{
    SymbolicState* state = item->state;
    bool goesOn;
    try {
        dropTimeUpperBounds(state);
        goesOn = keep(state);
    } catch (...) {
        state->release();
        throw;
    }
    if (!goesOn) {
        state->release();
        return false;
    }
    sink->put(item);
    return true;
}

// The waiting entry of a node: what a stored state keeps of its record
// beyond the set's own parts.
struct WaitingEntry {
    int32_t traceIndex;
    int32_t storeFlag;
};
static_assert(sizeof(WaitingEntry) <= CSS::ENTRY_BYTES, "the entry must fit after the node");

inline WaitingEntry* waitingEntryOf(CSS::node_t* node)
{
    return static_cast<WaitingEntry*>(CSS::entryOf(node));
}

// Holds the collector and describes to it the two counters of a
// passed/waiting list: "Size" (id 1) and "Load" (id 2).
inline void reportSizeAndLoad(AbstractStatisticsProvider& list, StatisticsCollector* collector)
{
    list.setCollector(collector);
    if (collector != nullptr) {
        collector->add(StatisticInfo{1, &list, "Passed/Waiting set", "Size", "states", false, true, 1});
        collector->add(StatisticInfo{2, &list, "Passed/Waiting set", "Load", "states", false, true, 1});
    }
}

// The cost bound meaning "no bound yet", and the largest real bound.
const int32_t NO_COST_BOUND = 0x3fffffff;
const int32_t LARGEST_COST_BOUND = 0x3ffffffe;

// The state may go: a cost estimate is set and reaches the bound.
inline bool isPruned(CostFunction pruning, int32_t minCost, SymbolicState* state)
{
    return pruning != nullptr && minCost <= LARGEST_COST_BOUND && pruning(state) >= minCost;
}

// An entry taken from a waiting order that will not be explored: a node
// removed meanwhile (colour 0) is freed, any other just stops waiting.
inline void endWait(CSS& css, CSS::node_t* node)
{
    if (node->colour() == 0) {
        css.freeNode(node);
    } else {
        node->clearFlag(CSS::WAITING);
    }
}

// Stores every DBM of the state's zone as a waiting node of the colour, its
// entry holding the state's trace index and store flag.  Without a trace
// index the node is marked passed at once, so that it merges with the
// nodes of its discrete state and colour; a DBM that then lies inside one
// of them leaves the zone and its node is freed.  push(node, dbm) is called
// for every node that stays, while its DBM is still in the zone.
template <class Push>
void storeWaiting(CSS& css, const CSS::StateKey& key, SymbolicState* state, int32_t colour,
                  Push push)
{
    FedWalk walk(state->zone);
    while (!walk.done()) {
        CSS::node_t* node;
        if (state->traceIndex >= 0) {
            node = css.insertNew(key, walk.dbm(), colour, CSS::Signing::RELATED);
        } else {
            node = css.insertPassed(key, walk.dbm(), colour, CSS::Signing::RELATED);
            if (node->colour() == 0) {
                walk.erase();
                css.freeNode(node);
                continue;
            }
        }
        *waitingEntryOf(node) = WaitingEntry{state->traceIndex, state->storeFlag};
        push(node, walk.dbm());
        walk.next();
    }
}

// A state for a waiting order to look at when it takes an entry: the
// successor itself when the DBM is its whole zone, else a pooled copy of
// its discrete part over exactly the DBM, which release() gives back.
class OrderView {
public:
    OrderView(SymbolicState* state, const dbm::dbm_t& dbm)
        : copy(state->zone.size() == 1 ? nullptr : state->cloneDiscrete()),
          view(copy != nullptr ? copy : state)
    {
        if (copy != nullptr) {
            copy->zone.assignDbm(dbm);
        }
    }
    ~OrderView()
    {
        if (copy != nullptr) {
            copy->release();
        }
    }
    OrderView(const OrderView&) = delete;
    OrderView& operator=(const OrderView&) = delete;

    SymbolicState* get() const { return view; }

private:
    SymbolicState* copy;
    SymbolicState* view;
};

// Pushes a waiting node's element into the order, with a view of the
// state over the node's DBM.  A node whose element did not get in is
// removed and freed, since no order would ever hand it back.
template <class T>
void pushWaiting(CSS& css, StateOrder<T>& order, CSS::node_t* node, SymbolicState* state,
                 const dbm::dbm_t& dbm, const T& element)
{
    try {
        OrderView view(state, dbm);
        order.push(view.get(), element);
    } catch (...) {
        css.setColour(node, 0);
        css.freeNode(node);
        throw;
    }
}

// A convex zone against the one stored node of its discrete state that a
// convex-hull list keeps: false when the node covers it; otherwise it
// becomes the hull of itself and the node unless it covers the node
// (widened, when given, tells which).
inline bool joinWithStored(CSS& css, dbm::fed_t& zone, int32_t hook, CSS::node_t* node,
                           bool* widened = nullptr)
{
    switch (css.relateAndEliminate(zone, hook, node)) {
    case CSS::Elimination::COVERED:
        return false;
    case CSS::Elimination::KEPT:
        css.hullWithNode(zone, CSS::entryOf(node));
        if (widened != nullptr) {
            *widened = true;
        }
        return true;
    case CSS::Elimination::COVERS_NODE:
        return true;
    }
    return true;
}

// The decision of a waiting list's put about a successor's state: false
// when the cost bound prunes it or stored nodes of the colours cover it;
// otherwise its uncovered DBMs are stored as waiting nodes of the colour,
// each pushed into the order as element(node, dbm), and the answer is
// whether a DBM is left.
template <class T, class MakeElement>
bool storeUncovered(CSS& css, StateOrder<T>& order, CSS::StateKey& key,
                    const CSS::ColourSet& colours, int32_t colour, CostFunction pruning,
                    int32_t minCost, SymbolicState* state, MakeElement element)
{
    if (isPruned(pruning, minCost, state)) {
        return false;
    }
    key.set(state);
    if (css.eliminateCovered(key, state->zone, colours, colours, colours)) {
        return false;
    }
    storeWaiting(css, key, state, colour, [&](CSS::node_t* node, const dbm::dbm_t& d) {
        pushWaiting(css, order, node, state, d, element(node, d));
    });
    return !state->zone.isEmpty();
}

} // namespace stores

#endif
