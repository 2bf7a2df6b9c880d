// Waiting orders: which waiting entry of a passed/waiting list is explored
// next.  An order keeps copies of the list's entries and never looks inside
// them; it does not keep the state passed to push (only the priority order
// reads it, once, inside push), so the caller may release that state as soon
// as push returns.
//
// Orders: QueueOrder (oldest first: breadth-first), StackOrder (newest
// first: depth-first), PriorityOrder (smallest priority first; among equal
// priorities the newest first, or shuffled with keys::RANDOMISE).  The value
// of keys::STATE_ORDER selects one (makeStateOrder).
//
// A priority order computes an entry's priority once, at push, with the
// function received as keys::PRIORITYFUNCTION; without one every entry has
// priority 0.  An exception of the function leaves the order unchanged.
#ifndef VESKAR_PIPELINE_STATE_ORDER_H
#define VESKAR_PIPELINE_STATE_ORDER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>

#include "pipeline/property_bus.h"
#include "pipeline/stages.h"

class SymbolicState;

template <class T>
class StateOrder : public pipeline::Connectable {
public:
    // Keeps a copy of entry, which stands for state.
    virtual void push(SymbolicState* state, const T& entry) = 0;
    // Removes the next entry into out and answers true; false (out
    // untouched) when the order is empty.
    virtual bool pop(T* out) = 0;
    virtual size_t size() const = 0;
    // An empty order of the same kind and settings.
    virtual std::unique_ptr<StateOrder<T>> clone() const = 0;
};

namespace detail {

// Entries in the order of push, taken from the front or from the back.
template <class T, class Self, bool newestFirst>
class ListOrder : public StateOrder<T> {
public:
    void push(SymbolicState*, const T& entry) override { entries.push_back(entry); }

    bool pop(T* out) override
    {
        if (entries.empty()) {
            return false;
        }
        if (newestFirst) {
            *out = entries.back();
            entries.pop_back();
        } else {
            *out = entries.front();
            entries.pop_front();
        }
        return true;
    }

    size_t size() const override { return entries.size(); }

    std::unique_ptr<StateOrder<T>> clone() const override
    {
        return std::unique_ptr<StateOrder<T>>(new Self);
    }

private:
    std::deque<T> entries;
};

} // namespace detail

template <class T>
class QueueOrder : public detail::ListOrder<T, QueueOrder<T>, false> {};

template <class T>
class StackOrder : public detail::ListOrder<T, StackOrder<T>, true> {};

template <class T>
class PriorityOrder : public StateOrder<T> {
public:
    PriorityOrder() : count(0), randomise(false), priorityFunction(nullptr) {}

    void setProperty(const char* key, void* value) override
    {
        if (key == pipeline::keys::RANDOMISE) {
            randomise = value != nullptr;
        } else if (key == pipeline::keys::PRIORITYFUNCTION) {
            priorityFunction = pipeline::costFunctionOf(value);
        }
    }

    void push(SymbolicState* state, const T& entry) override
    {
        const int32_t priority = priorityFunction == nullptr ? 0 : priorityFunction(state);
        auto bucket = buckets.find(priority);
        const bool added = bucket == buckets.end();
        if (added) {
            bucket = buckets.emplace(priority, std::deque<T>()).first;
        }
        try {
            if (randomise && (std::rand() & 1) != 0) {
                bucket->second.push_back(entry);
            } else {
                bucket->second.push_front(entry);
            }
        } catch (...) {
            // pop relies on every bucket holding an entry.
            if (added) {
                buckets.erase(bucket);
            }
            throw;
        }
        ++count;
    }

    bool pop(T* out) override
    {
        if (count == 0) {
            return false;
        }
        auto bucket = buckets.begin();
        *out = bucket->second.front();
        bucket->second.pop_front();
        if (bucket->second.empty()) {
            buckets.erase(bucket);
        }
        --count;
        return true;
    }

    size_t size() const override { return count; }

    std::unique_ptr<StateOrder<T>> clone() const override
    {
        std::unique_ptr<PriorityOrder<T>> order(new PriorityOrder<T>);
        order->randomise = randomise;
        order->priorityFunction = priorityFunction;
        return std::unique_ptr<StateOrder<T>>(order.release());
    }

private:
    size_t count;
    std::map<int32_t, std::deque<T>> buckets;  // ascending; no empty bucket
    bool randomise;
    CostFunction priorityFunction;
};

// The values of keys::STATE_ORDER.
enum StateOrderKind : int32_t { STATE_ORDER_QUEUE = 0, STATE_ORDER_STACK = 1, STATE_ORDER_PRIORITY = 2 };

// The order a keys::STATE_ORDER value selects; null for any other value.
template <class T>
std::unique_ptr<StateOrder<T>> makeStateOrder(int32_t kind)
{
    switch (kind) {
    case STATE_ORDER_QUEUE: return std::unique_ptr<StateOrder<T>>(new QueueOrder<T>);
    case STATE_ORDER_STACK: return std::unique_ptr<StateOrder<T>>(new StackOrder<T>);
    case STATE_ORDER_PRIORITY: return std::unique_ptr<StateOrder<T>>(new PriorityOrder<T>);
    default: return nullptr;
    }
}

#endif
