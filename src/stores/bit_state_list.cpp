/*
 * Keeps waiting states exactly, as nodes of one colour in a state set, and remembers explored ones
 * as single bits in a hash table. put stores nodes with their bits worked out, and get takes
 * elements from the order, passing over removed nodes and set bits. The list hands itself out as
 * the reference, so getState and then release work on current and belong before the next get
 * overwrites it. The set and the order must be given through setProperty before the first put.
 */
#include "stores/bit_state_list.h"

#include <memory>

#include "base/assert.h"
#include "runtime/symbolic_state.h"

using stores::NO_COST_BOUND;

CSSBitStateHashingPassedWaitingList::CSSBitStateHashingPassedWaitingList()
    : order(nullptr), current{0, 0, nullptr}, minCost(NO_COST_BOUND), pruning(nullptr),
      waitingColour(0)
{
}

CSSBitStateHashingPassedWaitingList::~CSSBitStateHashingPassedWaitingList()
{
    clear();
}

void CSSBitStateHashingPassedWaitingList::setProperty(const char* key, void* value)
{
    namespace keys = pipeline::keys;
    CompoundPassedWaitingList::setProperty(key, value);
    if (key == keys::COLOR_STATE_SET) {
        // The order's elements point to nodes of the old set, so they must go before the set is
        // replaced. This clear also resets minCost, so a bound given earlier is lost.
        if (css && order != nullptr) {
            clear();
        }
        css.reset(static_cast<CSS*>(value));
        if (css) {
            waitingColour = css->newColour();
            colours = CSS::ColourSet{waitingColour};
        } else {
            colours = CSS::ColourSet();
        }
    } else if (key == keys::STATE_ORDER) {
        if (css && order != nullptr) {
            clear();
        }
        std::unique_ptr<StateOrder<Element>> made =
            makeStateOrder<Element>(*static_cast<const int32_t*>(value));
        order = made.get();
        members.add(made.release());
    } else if (key == keys::PASSEDSIZE) {
        bits.setSize(*static_cast<const int32_t*>(value));
    } else if (key == keys::STATISTICS) {
        StatisticsCollector* c = static_cast<StatisticsCollector*>(value);
        setCollector(c);
        if (c != nullptr) {
            c->add(StatisticInfo{1, this, "Passed/Waiting set", "Load", "states", false, true, 1});
        }
    } else if (key == keys::MINCOST) {
        minCost = *static_cast<const int32_t*>(value);
    } else if (key == keys::PRUNING) {
        pruning = pipeline::costFunctionOf(value);
    }
}

void CSSBitStateHashingPassedWaitingList::start()
{
    CompoundPassedWaitingList::start();
    bits.make();
}

bool CSSBitStateHashingPassedWaitingList::put(Successor* item)
{
    VESKAR_ASSERT(css && order != nullptr && sink != nullptr);
    // Only waiting nodes take part: explored states are not in the set.
    return stores::passOn(item, sink, [this](SymbolicState* s) {
        // The key is the state's for every DBM stored: hash its discrete
        // part once.
        bool hashed = false;
        uint32_t discrete = 0;
        return stores::storeUncovered(
            *css, *order, key, colours, waitingColour, pruning, minCost, s,
            [this, s, &hashed, &discrete](CSS::node_t* node, const dbm::dbm_t& d) {
                if (!hashed) {
                    discrete = stores::BitTable::discreteHash(key);
                    hashed = true;
                }
                // Taken while the DBM is at hand, so get and release need not restore the zone.
                // With k = 27 the hash is shifted right by 5: 0xFFFFFFFF gives bit 134217727, the
                // last one.
                return Element{bits.bitOf(discrete, d), s->storeFlag, CSS::entryOf(node)};
            });
    });
}

bool CSSBitStateHashingPassedWaitingList::get(SymbolicStateReference** out)
{
    if (order == nullptr) {
        return false;
    }
    for (;;) {
        if (!order->pop(&current)) {
            return false;
        }
        CSS::node_t* node = CSS::nodeOf(current.entry);
        // Removing a node that still waits only zeroes its colour and keeps its memory, so a stale
        // element can still be read here.
        if (node->colour() == waitingColour && !bits.test(current.bit)) {
            break;
        }
        // Removed meanwhile, or explored under the same bit: a node of the
        // list's colour stays in the set as no longer waiting.
        stores::endWait(*css, node);
    }
    *out = this;
    return true;
}

void CSSBitStateHashingPassedWaitingList::getState(SymbolicState* state)
{
    css->getState(current.entry, state);
    const stores::WaitingEntry* entry = static_cast<const stores::WaitingEntry*>(current.entry);
    state->storeFlag = current.storeFlag;
    state->traceIndex = entry->traceIndex;
}

void CSSBitStateHashingPassedWaitingList::release(bool drop)
{
    // A dropped state leaves its bit as it was, so it does not count as explored.
    if (!drop) {
        bits.set(current.bit);
    }
    CSS::node_t* node = CSS::nodeOf(current.entry);
    // Unlinks the node and lowers the colour count, but leaves the memory because the node is
    // still flagged as waiting. Freeing it first would overwrite the link of a chain still in use.
    css->setColour(node, 0);
    css->freeNode(node);
}

size_t CSSBitStateHashingPassedWaitingList::size() const
{
    return css ? size_t(css->colourCount(waitingColour)) : 0;
}

int64_t CSSBitStateHashingPassedWaitingList::getStatistic(int32_t id)
{
    if (id != 1) {
        unknownStatistic();
    }
    return int64_t(size());
}

void CSSBitStateHashingPassedWaitingList::clear()
{
    if (order != nullptr) {
        Element e;
        while (order->pop(&e)) {
            stores::endWait(*css, CSS::nodeOf(e.entry));
        }
    }
    if (css) {
        // Also reaches nodes that get skipped for their bit: they left the order but kept the
        // colour.
        css->recolourAll(colours, 0);
    }
    bits.clear();
    minCost = NO_COST_BOUND;
}
