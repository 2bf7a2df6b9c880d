/*
 * Stores symbolic states as nodes of a shared coloured set and hands the unexplored ones out
 * through a waiting order. The colour carries a node's status: put inserts it as waiting, release
 * turns it to passed or to 0, and 0 means the list has given the node up. The order holds pointers
 * to entries that belong to nodes, so a node given up while queued is only settled when get or
 * clear pops its entry. Each successful get needs its release before the next get, because entry
 * remembers a single state.
 */
#include "stores/passed_waiting_list.h"

#include <memory>

#include "base/assert.h"
#include "runtime/symbolic_state.h"
#include "stores/list_support.h"

using stores::NO_COST_BOUND;

CSSPassedWaitingList::CSSPassedWaitingList()
    : order(nullptr), entry(nullptr), passedColour(0), waitingColour(0), pruning(nullptr),
      sweepCountdown(-1), minCost(NO_COST_BOUND), sweepInterval(SWEEP_INTERVAL)
{
}

CSSPassedWaitingList::~CSSPassedWaitingList()
{
    clear();
}

void CSSPassedWaitingList::setProperty(const char* key, void* value)
{
    namespace keys = pipeline::keys;
    if (key == keys::COLOR_STATE_SET) {
        if (css && order != nullptr) {
            // clear also resets the cost bound and the sweep countdown, so after replacing a set
            // or an order here MINCOST has to be sent again.
            clear();
        }
        css.reset(static_cast<CSS*>(value));
        if (css) {
            passedColour = css->newColour();
            waitingColour = css->newColour();
            colours = CSS::ColourSet{passedColour, waitingColour};
        } else {
            colours = CSS::ColourSet();
        }
    } else if (key == keys::STATE_ORDER) {
        if (css && order != nullptr) {
            clear();
        }
        // An earlier order stays a member, empty, until the list goes.
        std::unique_ptr<StateOrder<key_t*>> made =
            makeStateOrder<key_t*>(*static_cast<const int32_t*>(value));
        order = made.get();
        // Added before the forwarding call at the end, so the new order receives this key too.
        members.add(made.release());
    } else if (key == keys::MINCOST) {
        minCost = *static_cast<const int32_t*>(value);
        if (minCost <= stores::LARGEST_COST_BOUND) {
            sweepCountdown = sweepInterval;
        }
    } else if (key == keys::PRUNING) {
        pruning = pipeline::costFunctionOf(value);
    } else if (key == keys::SYSTEM) {
        system.reset(static_cast<System*>(value));
    } else if (key == keys::STATISTICS) {
        stores::reportSizeAndLoad(*this, static_cast<StatisticsCollector*>(value));
    }
    CompoundPassedWaitingList::setProperty(key, value);
}

bool CSSPassedWaitingList::put(Successor* item)
{
    VESKAR_ASSERT(css && order != nullptr && sink != nullptr);
    return stores::passOn(item, sink, [this](SymbolicState* s) {
        return stores::storeUncovered(*css, *order, key, colours, waitingColour, pruning, minCost,
                                      s, [](CSS::node_t* node, const dbm::dbm_t&) {
                                          return stores::waitingEntryOf(node);
                                      });
    });
}

bool CSSPassedWaitingList::get(SymbolicStateReference** out)
{
    // With the interval of 1000 the countdown falls to 0 over a thousand gets; the next get finds
    // 0, sweeps before popping and leaves -1. At -1 the first test fails, so nothing is
    // decremented until a new bound arms it.
    if (sweepCountdown >= 0 && sweepCountdown-- == 0) {
        sweep();
    }
    if (order == nullptr) {
        return false;
    }
    key_t* e;
    for (;;) {
        if (!order->pop(&e)) {
            return false;
        }
        CSS::node_t* node = CSS::nodeOf(e);
        // Recolouring a node, as sweep does, leaves its entry queued, so a popped node in another
        // colour is stale: its wait ends here and the loop goes on. A live node leaves the loop
        // still waiting; release ends its wait.
        if (node->colour() == waitingColour) {
            break;
        }
        stores::endWait(*css, node);
    }
    entry = e;
    *out = this;
    return true;
}

void CSSPassedWaitingList::sweep()
{
    // Without a cost estimate nothing would be pruned.
    if (!css || pruning == nullptr || !system) {
        return;
    }
    // One state serves as scratch for every node and is given back on both ways out, hence the
    // release before the rethrow.
    SymbolicState* t = system->allocateState();
    try {
        // Every node of the set, of every list that shares it.
        CSS::iterator it = css->begin(CSS::ALL_COLOURS);
        while (it.node != nullptr) {
            CSS::node_t* node = it.node;
            // Step on first, since recolouring to 0 may remove the node the iterator stands on.
            css->next(it);
            css->getState(CSS::entryOf(node), t);
            if (stores::isPruned(pruning, minCost, t)) {
                css->setColour(node, 0);
            }
        }
    } catch (...) {
        t->release();
        throw;
    }
    t->release();
}

void CSSPassedWaitingList::restore(CSS& css, key_t* entry, SymbolicState* state)
{
    css.getState(entry, state);
    state->storeFlag = entry->storeFlag;
    state->traceIndex = entry->traceIndex;
}

void CSSPassedWaitingList::getState(SymbolicState* state)
{
    restore(*css, entry, state);
}

// Has to come before the puts of the state's successors: a put may recolour this node to 0, as
// CHPassedWaitingList::put does, and a later release with drop false would bring it back as
// passed.
void CSSPassedWaitingList::release(bool drop)
{
    CSS::node_t* node = CSS::nodeOf(entry);
    if (drop) {
        css->setColour(node, 0);
    } else {
        css->releasePart(entry);
        css->setColour(node, passedColour);  // an already passed node merges here
        css->markPassed(entry, nullptr);     // and one not yet passed here
    }
    stores::endWait(*css, node);
}

size_t CSSPassedWaitingList::size() const
{
    // Counts nodes by colour, not entries in the order, so stale entries are left out and a state
    // taken but not yet released still counts.
    return css ? size_t(css->colourCount(waitingColour)) : 0;
}

size_t CSSPassedWaitingList::totalSize() const
{
    return css ? size_t(css->colourCount(passedColour)) + size_t(css->colourCount(waitingColour))
               : 0;
}

bool CSSPassedWaitingList::holdsMergedZones() const
{
    if (!css) {
        return false;
    }
    for (CSS::iterator it = css->begin(colours); it.node != nullptr; css->next(it)) {
        if (it.node->hasFlag(CSS::MERGED)) {
            return true;
        }
    }
    return false;
}

int64_t CSSPassedWaitingList::getStatistic(int32_t id)
{
    switch (id) {
    case 1:
        return int64_t(totalSize());
    case 2:
        return int64_t(size());
    default:
        unknownStatistic();
    }
}

void CSSPassedWaitingList::clear()
{
    if (order != nullptr) {
        key_t* e;
        // Pop the entries before the recolouring below, as they belong to nodes that recolouring
        // to 0 may remove.
        while (order->pop(&e)) {
            stores::endWait(*css, CSS::nodeOf(e));
        }
    }
    if (css) {
        css->recolourAll(colours, 0);
    }
    minCost = NO_COST_BOUND;
    sweepCountdown = -1;
}

pipeline::Source<SymbolicStateReference*>* CSSPassedWaitingList::enumerate()
{
    // Without a set the enumerator starts at its end and yields nothing.
    return new Enum(css.get(), colours);
}

// ---------------------------------------------------------------------------

CSSPassedWaitingList::Enum::Enum(CSS* css, const CSS::ColourSet& colours)
    : css(css), it(css != nullptr ? css->begin(colours) : CSS::iterator{&colours, nullptr}),
      entry(nullptr)
{
}

bool CSSPassedWaitingList::Enum::get(SymbolicStateReference** out)
{
    if (it.node == nullptr) {
        return false;
    }
    entry = stores::waitingEntryOf(it.node);
    css->next(it);
    *out = this;
    return true;
}

void CSSPassedWaitingList::Enum::getState(SymbolicState* state)
{
    restore(*css, entry, state);
}

// ---------------------------------------------------------------------------

bool CHPassedWaitingList::put(Successor* item)
{
    VESKAR_ASSERT(css && order != nullptr && sink != nullptr);
    return stores::passOn(item, sink, [this](SymbolicState* s) {
        key.set(s);
        const CSS::iterator it = css->find(key, colours);
        s->zone.convexHull();
        if (s->zone.isEmpty()) {
            return false;
        }
        // One node per discrete state: the first found is the one.
        int32_t storeFlag = s->storeFlag;
        if (it.node != nullptr) {
            bool widened = false;
            if (!stores::joinWithStored(*css, s->zone, evaluateStateHook(s), it.node, &widened)) {
                return false;
            }
            // The hull replaces the node and stands for it: when the node
            // was to be kept after its expansion, so is the hull, or the
            // states only it covered are lost to a later check that
            // reuses the list (it re-derives from kept states only).
            if (widened && stores::waitingEntryOf(it.node)->storeFlag > storeFlag) {
                storeFlag = stores::waitingEntryOf(it.node)->storeFlag;
            }
            // The old flag had to be read before this. If the node was still waiting, its entry
            // stays in the order and get skips it by its colour.
            css->setColour(it.node, 0);
        }
        const dbm::dbm_t& hull = s->zone.first()->dbm;
        CSS::node_t* node = css->insertNew(key, hull, waitingColour);
        *stores::waitingEntryOf(node) = key_t{s->traceIndex, storeFlag};
        stores::pushWaiting(*css, *order, node, s, hull, stores::waitingEntryOf(node));
        return true;
    });
}
