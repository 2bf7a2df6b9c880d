// The robust reachability checker: answers E<>* p and A[]* q (given
// p = not q), whether p can be reached when the clocks may drift by an
// arbitrarily small amount.  It searches depth first with an extrapolation
// that widens unbounded zones for drift; the cycles the search closes are
// analysed by its depth-first stack (robust_dfs_stack.h), which enlarges a
// closing state by the cycle's stable zone and queues it to be explored
// again once the current search has ended.  Every state the search enters
// is offered, as a copy, to the query stage; a goal goes on to the
// downstream sink, which stops the search (keys::STOP).
//
// Chains, wired in start:
//   successor stage -> [trace stage] -> [delay stage] -> [extrapolation]
//     -> passed list -> depth-first stack
//     -> fan-out: expansion: transition stage -> transition stack
//                 duplicator -> [query stage] -> downstream sink
// The passed list holds the states whose exploration is complete, so a
// successor covered by a state still on the path reaches the depth-first
// stack and closes a cycle there.  The trace stage stands in the chain
// only when keys::TRACESTORE came with a store.
//
// Settings: every key reaches every inner stage; keys::STOP ends the search
// after the current successor; keys::TRACESTORE (null or not) decides the
// trace stage.
//
// Ownership: put takes the state of its successor.  The states of the path
// belong to the depth-first stack, the states queued for re-exploration to
// the checker; the transition stack only points to states of the path.
// The query stage gets copies.  A search that is stopped, or that throws,
// gives its states back without storing them (at its end, in finish or in
// the destructor); finish also clears the passed list.
//
// Preconditions: the registry provides "passed-list", "successor-filter",
// "transition-filter" and "delay-filter"; the settings arrive before start.
#ifndef VESKAR_VERIFIER_ROBUST_CHECKER_H
#define VESKAR_VERIFIER_ROBUST_CHECKER_H

#include "pipeline/stages.h"
#include "pipeline/successor.h"

class FilterConfiguration;
class PassedList;
class RobustDFSStack;
class SymbolicState;
class WaitingStack;

// Passes on a copy of each successor (a clone of its state, the same
// transition and attachment) and answers what the sink answers; the
// successor and its state stay the caller's.
class StateDuplicator : public pipeline::AbstractFilter<Successor, Successor> {
public:
    bool put(Successor* item) override;
};

class RobustReachabilityChecker : public pipeline::CompoundFilter<Successor, Successor> {
public:
    explicit RobustReachabilityChecker(FilterConfiguration& registry);
    ~RobustReachabilityChecker() override;

    void setProperty(const char* key, void* value) override;
    // Wires the chains, asks the extrapolation stage for drift and starts
    // every inner stage; called once.
    void start() override;
    // Searches from the successor (the initial one); true.
    bool put(Successor* item) override;
    // Empties the path, the transition stack and the passed list.
    void finish() override;

private:
    // The expansion: lists the transitions of an entered state on the
    // transition stack.
    bool expand(Successor* item);
    // Gives back the states still queued for re-exploration.
    void dropQueued();

    bool stop;
    bool trace;
    WaitingStack* transitionStack;
    WaitingStack* reexplore;
    RobustDFSStack* dfs;
    PassedList* passed;
    pipeline::Filter<SymbolicState, Successor>* transitions;
    pipeline::Sink<Successor>* expansion;
    pipeline::Filter<Successor, Successor>* successors;
    pipeline::Filter<Successor, Successor>* traceStage;
    pipeline::Filter<Successor, Successor>* delay;
    pipeline::Filter<Successor, Successor>* query;
    pipeline::Filter<Successor, Successor>* extrapolation;
    StateDuplicator* duplicator;
    pipeline::While<Successor>* fanOut;
};

// A new checker over the registry, owned by the caller.
RobustReachabilityChecker* createRobustReachabilityChecker(FilterConfiguration* registry);

#endif
