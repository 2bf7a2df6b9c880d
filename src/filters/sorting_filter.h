// Sorting stages: in a depth-first search the order in which the
// successors of a state enter the waiting list decides which one is
// explored first.  A sorting stage collects every successor of the state
// under expansion and, when told that the expansion is complete
// (afterPut, as the observer of the search's observable head stage),
// hands them on in an order of its own:
//
// - RandomSortingFilter: shuffled (random depth-first search).  Record i,
//   for i = 1 .. n - 1, is swapped with record rand() % i, so two
//   successors always come out swapped.
// - CostSortingFilter: by the cost function received as keys::PRUNING,
//   ties broken by a rand() drawn at collection; sent from the largest
//   (cost, tie-break) to the smallest, so that behind a last-in-first-out
//   waiting order the cheapest successor is explored first.  Without a
//   cost function every successor costs 0.
//
// put collects and answers true; nothing goes downstream during put.
// afterPut sends and empties the collection; the answers of the sink are
// not looked at.  Random numbers come from the C library's rand().
//
// Ownership: the collected states are the stage's until sent.  When an
// exception leaves put or afterPut, the states the stage still holds (the
// item of the failing put included) go back to their pool; states that an
// expansion aborted elsewhere left collected go back at the next start or
// when the stage is deleted (the stage keeps their System alive for that).
//
// Preconditions: the items carry their own states and interned transitions
// (the stage stands behind the copy stage); the stage is connected before
// the first afterPut.
#ifndef VESKAR_FILTERS_SORTING_FILTER_H
#define VESKAR_FILTERS_SORTING_FILTER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/object.h"
#include "pipeline/property_bus.h"
#include "pipeline/stages.h"
#include "pipeline/successor.h"
#include "runtime/system.h"

class FilterConfiguration;
class SymbolicState;

class SortingFilter : public pipeline::AbstractFilter<Successor, Successor>,
                      public pipeline::ObservableFilter<SymbolicState>::Observer {
public:
    ~SortingFilter() override;

    void start() override;

protected:
    // Appends the item; on failure its state goes back to the pool.
    void collect(Successor* item);
    // Sends the collected records in the order of the indices, then
    // empties the collection.
    void send(const std::vector<size_t>& order);
    // Gives every state still collected back to its pool and empties the
    // collection.
    void releaseCollected();

    std::vector<Successor> collected;  // in arrival order

private:
    base::Ref<System> system;  // of the collected states, while any is held
};

class RandomSortingFilter : public SortingFilter {
public:
    static RandomSortingFilter* create() { return new RandomSortingFilter(); }

    bool put(Successor* item) override;
    bool afterPut(bool answer) override;

private:
    std::vector<size_t> order;  // reused from state to state
};

class CostSortingFilter : public SortingFilter {
public:
    static CostSortingFilter* create() { return new CostSortingFilter(); }
    CostSortingFilter() : costFunction(nullptr) {}

    // keys::PRUNING: the cost function.
    void setProperty(const char* key, void* value) override;
    void start() override;
    bool put(Successor* item) override;
    bool afterPut(bool answer) override;

private:
    struct Key {
        int32_t cost;
        uint32_t tieBreak;
        size_t index;  // into collected
    };

    std::vector<Key> ranked;  // one per collected record
    std::vector<size_t> order;
    CostFunction costFunction;
};

pipeline::Connectable* createRandomSortingFilter(FilterConfiguration* registry);
pipeline::Connectable* createCostSortingFilter(FilterConfiguration* registry);

#endif
