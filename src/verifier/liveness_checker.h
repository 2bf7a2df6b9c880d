// The liveness checker: answers E[] p (and A<> q, given p = not q) by a
// depth-first search, from the states it is given, for a witness that some
// maximal run stays in p for ever:
// - a cycle of states restricted to p back to a state still on the search
//   path, confirmed by a backward fixpoint over the zones of the cycle in
//   which each step arrives within p and waits within p (the zones alone
//   would let a run wait through a gap of p); the pair emitted is (trace
//   index of the state where the cycle begins, trace index of the state
//   that closes it);
// - a state with valuations inside p that can take no transition and
//   cannot leave p by waiting, or a state in which time may pass without
//   bound inside p; the pair is (its trace index, the same index).
// The first pair goes to the downstream sink, which stops the search
// (keys::STOP); when the closing successor of a cycle is also deadlocked or
// diverging, its pair follows in the same offer.
//
// Chains, wired in start:
//   successor stage -> [trace stage] -> delay stage for p -> [extrapolation]
//     -> fan-out: passed list -> DFSStack -> sink of pairs
//                 deadlock detector -> sink of pairs
//                 unboundedness detector -> sink of pairs
//                 expansion -> waiting stack
// The passed list drops what completed searches covered; the depth-first
// stack enters the rest (or reports a cycle), and the expansion puts every
// transition of an entered state on the waiting stack, in the transition
// stage's order, as the deadlock detector listed them for the state.  The
// trace stage stands in the chain only when keys::TRACESTORE came with a
// store.
//
// Settings: every key reaches every inner stage; keys::EXPRESSION (p)
// chooses the convex or the restricted delay stage by p's convex flag,
// goes to the cycle analysis too, and must come before start; with p,
// keys::SYSTEM, keys::EXTRAPOLATE_LU and keys::VELOK_DRIFT decide at
// start whether the deadlock detector may take its states as delayed;
// keys::STOP ends the search after the current offer; keys::TRACESTORE
// (null or not) puts the trace stage in the chain.
//
// Ownership: put takes the state of its successor.  The states of the
// search path belong to their stack entries; the waiting stack and the
// detectors only point to them.  A completed state goes to the passed list
// and back to the pool; a search that is stopped, or that throws, gives
// its states back without storing them (finish, or the destructor).
// Between two puts the stacks are empty and the passed list keeps every
// completed state, so a later search never enters them again; finish
// clears it.
//
// Preconditions: the registry provides "passed-list", "successor-filter"
// and "transition-filter"; keys::SYSTEM and the store settings arrive
// before start; the predicate reads no deadlock expression.
#ifndef VESKAR_VERIFIER_LIVENESS_CHECKER_H
#define VESKAR_VERIFIER_LIVENESS_CHECKER_H

#include <utility>

#include "base/object.h"
#include "dbm/fed.h"
#include "pipeline/stages.h"
#include "pipeline/successor.h"
#include "runtime/expression.h"
#include "verifier/search_path.h"

class ConvexDelayFilter;
class DeadlockDetector;
class FilterConfiguration;
class PassedList;
class System;
class RestrictedDelayFilter;
class UnboundednessDetector;
class WaitingStack;

// The states of the current search path, newest on top, also hashed by
// their discrete part so that a successor closing a cycle is found without
// scanning the stack.
class DFSStack : public pipeline::AbstractFilter<Successor, std::pair<int, int>> {
public:
    typedef SearchPath::Entry Entry;

    // The list is not owned; completed states are added to it.
    explicit DFSStack(PassedList* passed);
    ~DFSStack() override;

    // Enters the successor's state, or emits the pair of the cycle it
    // closes; a closing state stays here (closingState) until
    // releaseClosing or clear.  True.
    bool put(Successor* item) override;
    // The top entry leaves: its state goes to the passed list and back to
    // the pool.
    void pop() { path.pop(); }
    // Every entry leaves without storing its state.
    void clear();
    bool empty() const { return path.empty(); }
    // The state of the top entry; null when empty.
    SymbolicState* top() const { return path.topState(); }

    // Whether the successor, with the discrete part of the entry, closes a
    // cycle through the entries above it that runs for ever.
    bool closesLoop(Entry* entry, Successor* item);

    // The predicate the search keeps (null for none): the cycles wait
    // within it.
    void setPredicate(Expression* p) { predicate = base::Ref<Expression>(p); }

    // The state of the last successor that closed a cycle, until released.
    SymbolicState* closingState() const { return closing; }
    void releaseClosing();
    // The top entry leaves; its state, which its owner already gave back
    // to the pool, is not touched.
    void abandonTop() { path.abandonTop(); }
    // Pops every entry above the one whose state this is.
    void popTo(SymbolicState* state) { path.popTo(state); }

private:
    // The valuations of the source from which the step's transition leads
    // into the step's zone, waiting in the step's state within the
    // predicate from a valuation that arrives within it.
    dbm::fed_t predecessorsWithin(const CycleStep& step, SymbolicState& source);

    SearchPath path;
    SymbolicState* closing;
    base::Ref<Expression> predicate;
};

class LivenessChecker : public pipeline::CompoundFilter<Successor, std::pair<int, int>> {
public:
    explicit LivenessChecker(FilterConfiguration& registry);

    void setProperty(const char* key, void* value) override;
    // Wires the chains (again, when called again) and starts the stages.
    void start() override;
    // Searches from the successor; true.
    bool put(Successor* item) override;
    // Empties both stacks and the passed list.
    void finish() override;

private:
    // The last sink of the fan-out: puts the transitions of an entered
    // state on the waiting stack.  The closing state of a cycle is not
    // expanded but given back to the pool once every detector has seen it.
    bool expand(Successor* item);

    // A fan-out whose sinks can be connected anew.
    class FanOut : public pipeline::While<Successor> {
    public:
        void disconnect() { sinks.clear(); }
    };

    // Whether the states the delay stage passes on arrive delayed at the
    // deadlock detector (see DeadlockDetector::setArrivesDelayed).
    bool arrivesDelayed() const;

    bool stop;
    bool trace;
    // p reads no clock; the extrapolation keeps lower and upper bounds
    // apart (keys::EXTRAPOLATE_LU); it widens for drift
    // (keys::VELOK_DRIFT).
    bool clockFree;
    bool lowerUpper;
    bool drift;
    // Not owned.
    const System* system;
    WaitingStack* waiting;
    DFSStack* dfs;
    PassedList* passed;
    pipeline::Sink<Successor>* expansion;
    pipeline::Filter<Successor, Successor>* successors;
    pipeline::Filter<Successor, Successor>* traceStage;
    pipeline::Filter<Successor, Successor>* extrapolation;
    DeadlockDetector* deadlocks;
    UnboundednessDetector* divergence;
    FanOut* fanOut;
    pipeline::Filter<Successor, Successor>* delay;
    RestrictedDelayFilter* restrictedDelay;
    ConvexDelayFilter* convexDelay;
};

// A new checker over the registry, owned by the caller.
LivenessChecker* createLivenessChecker(FilterConfiguration* registry);

#endif
