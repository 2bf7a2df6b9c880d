/*
 * Buffers the successors of one expansion and replays them in an index order chosen by the
 * subclass. During put the records pile up in the shared collection; afterPut builds a permutation
 * of their positions and gives it to send, which leaves the collection empty. The states' system
 * is referenced from the first record until the last state is gone.
 */
#include "filters/sorting_filter.h"

#include <algorithm>
#include <cstdlib>

#include "base/assert.h"
#include "runtime/symbolic_state.h"

SortingFilter::~SortingFilter()
{
    releaseCollected();
}

void SortingFilter::start()
{
    releaseCollected();
}

void SortingFilter::collect(Successor* item)
{
    try {
        if (collected.empty()) {
            system.reset(item->state->system);
        }
        collected.push_back(*item);
    } catch (...) {
        item->state->release();
        throw;
    }
}

void SortingFilter::send(const std::vector<size_t>& order)
{
    // The order must name each position once: a repeated index would send the null state left by
    // the first visit.
    VESKAR_ASSERT(sink != nullptr && order.size() == collected.size());
    try {
        for (size_t i : order) {
            Successor& record = collected[i];
            // The sink owns the state from the call on, also when it throws.
            Successor item(record.state, record.transition, record.attachment.get());
            // Null marks the record as handed on, so releaseCollected skips it if this put throws.
            record.state = nullptr;
            sink->put(&item);
        }
    } catch (...) {
        releaseCollected();
        throw;
    }
    collected.clear();
    system.reset();
}

void SortingFilter::releaseCollected()
{
    for (Successor& record : collected) {
        if (record.state != nullptr) {
            record.state->release();
        }
    }
    collected.clear();
    system.reset();
}

// ---------------------------------------------------------------------------

bool RandomSortingFilter::put(Successor* item)
{
    collect(item);
    return true;
}

bool RandomSortingFilter::afterPut(bool)
{
    const size_t n = collected.size();
    order.resize(n);
    for (size_t i = 0; i < n; ++i) {
        order[i] = i;
    }
    // Each record changes places with one before it: with two, they always
    // swap.
    for (size_t i = 1; i < n; ++i) {
        // With n = 3 the first step gives 1,0,2 and the second 2,0,1 or 1,2,0, so no record keeps
        // its arrival place.
        std::swap(order[i], order[size_t(std::rand()) % i]);
    }
    send(order);
    return true;
}

// ---------------------------------------------------------------------------

void CostSortingFilter::setProperty(const char* key, void* value)
{
    if (key == pipeline::keys::PRUNING) {
        costFunction = pipeline::costFunctionOf(value);
    }
}

bool CostSortingFilter::put(Successor* item)
{
    const uint32_t tieBreak = uint32_t(std::rand());
    int32_t cost = 0;
    if (costFunction != nullptr) {
        try {
            cost = costFunction(item->state);
        } catch (...) {
            item->state->release();
            throw;
        }
    }
    try {
        // The size before collect is the index this item will get.
        ranked.push_back(Key{cost, tieBreak, collected.size()});
    } catch (...) {
        item->state->release();
        throw;
    }
    try {
        collect(item);
    } catch (...) {
        // collect has already released the state; only the key must go, to keep one key per
        // record.
        ranked.pop_back();
        throw;
    }
    return true;
}

void CostSortingFilter::start()
{
    ranked.clear();
    SortingFilter::start();
}

bool CostSortingFilter::afterPut(bool answer)
{
    std::sort(ranked.begin(), ranked.end(), [](const Key& a, const Key& b) {
        return a.cost < b.cost || (a.cost == b.cost && a.tieBreak < b.tieBreak);
    });
    // The cheapest last: a last-in-first-out order explores it first.
    order.clear();
    // Costs 5, 2, 9 rank as indices 1, 0, 2 and are sent as 2, 0, 1.
    for (auto k = ranked.rbegin(); k != ranked.rend(); ++k) {
        order.push_back(k->index);
    }
    // Emptied before send, so a throwing sink leaves no keys without records.
    ranked.clear();
    send(order);
    return answer;
}

pipeline::Connectable* createRandomSortingFilter(FilterConfiguration*)
{
    return RandomSortingFilter::create();
}

pipeline::Connectable* createCostSortingFilter(FilterConfiguration*)
{
    return CostSortingFilter::create();
}
