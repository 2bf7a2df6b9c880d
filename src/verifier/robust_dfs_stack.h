// The depth-first stack of the robust reachability checker: the states of
// the current search path, and the analysis of the cycles they close.
//
// A successor that the passed list lets through is entered on the path,
// unless a state of the path with its discrete part includes its zone: then
// it closes a cycle.  When time may pass somewhere on the cycle and every
// clock that the cycle bounds from above (by an invariant or a guard) is
// also reset on it, the cycle's stable zone is computed: the valuations
// from which the cycle can be followed for ever, first backwards to a
// fixpoint, then forwards with the drift-widening extrapolation.  When it
// meets the closing state's zone, the closing state takes it in and is
// queued on the re-exploration stack, so that what small clock drifts make
// reachable is explored too; when it does not, the closing state goes back
// to the pool.  A cycle that fails the first tests is queued unchanged (the
// passed list drops it later, being covered).
//
// Chains: an entered successor goes on to the sink (the checker's fan-out).
// Inside, the forward pass runs its own successor -> [delay] ->
// [extrapolation with drift] chain, ended by a sink that keeps nothing.
//
// Settings: every key reaches the inner stages first; keys::SYSTEM is kept.
//
// Ownership: put takes the state of its successor: the path's entry owns it
// (a state entered there), the re-exploration stack holds it (queued; its
// owner must release what it does not take back), or it goes back to the
// pool.  The passed list and the re-exploration stack are the checker's.
// An exception gives the successor's state back unless it was entered.
//
// Preconditions: the registry provides "successor-filter"; keys::SYSTEM and
// the store settings arrive before start; the sink is connected before put.
#ifndef VESKAR_VERIFIER_ROBUST_DFS_STACK_H
#define VESKAR_VERIFIER_ROBUST_DFS_STACK_H

#include <cstdint>
#include <vector>

#include "base/object.h"
#include "pipeline/stages.h"
#include "pipeline/successor.h"
#include "runtime/extrapolation_info.h"
#include "verifier/search_path.h"

class FilterConfiguration;
class PassedList;
class System;
class WaitingStack;

// Accepts every successor and keeps nothing: its state stays with whoever
// put it into the chain in front.
class DummySink : public pipeline::Sink<Successor> {
public:
    bool put(Successor*) override { return true; }
};

class RobustDFSStack : public pipeline::CompoundFilter<Successor, Successor> {
public:
    typedef SearchPath::Entry Entry;

    // Neither the passed list nor the re-exploration stack is owned.
    RobustDFSStack(PassedList* passed, WaitingStack* reexplore, FilterConfiguration& registry);

    void setProperty(const char* key, void* value) override;
    // Wires the inner chain and starts every inner stage.
    void start() override;
    // Enters the successor or analyses the cycle it closes; the sink's
    // answer for an entered successor, true otherwise.
    bool put(Successor* item) override;

    // The top entry leaves: its state goes to the passed list and back to
    // the pool.
    void pop() { path.pop(); }
    // Every entry leaves without storing its state.
    void clear() { path.clear(); }
    // The top entry leaves; its state was already given back to the pool.
    void abandonTop() { path.abandonTop(); }
    // Pops every entry above the one whose state this is.
    void popTo(SymbolicState* state) { path.popTo(state); }
    // Lists the transitions of the top state (SearchPath::expandTop).
    void expandTop(pipeline::Sink<SymbolicState>* transitions) { path.expandTop(transitions); }
    bool empty() const { return path.empty(); }
    SymbolicState* top() const { return path.topState(); }

    // Whether the successor, whose zone the entry's zone includes, is to be
    // queued for re-exploration (its zone may have grown).
    bool analyseCycle(Entry* matched, Successor* item);

private:
    // Notes the clocks the step into the state bounds from above and those
    // it assigns.
    void recordCycleStep(SymbolicState& source, SymbolicState& state, Transition transition);
    // The zone after the transition from a's valuations, through the inner
    // chain; false when the chain refuses it.
    bool driftedSuccessor(const CycleStep& a, Transition transition, dbm::fed_t& out);
    // Whether the first sweep of the backward fixpoint must empty a zone,
    // judged from a window of the cycle (cycleEntries filled, the closing
    // zone with its reset clocks free); false when the window cannot tell.
    bool windowEmpties(Successor* item, const dbm::fed_t& closing);

    pipeline::Filter<Successor, Successor>* successors;
    pipeline::Filter<Successor, Successor>* delay;
    pipeline::Filter<Successor, Successor>* extrapolation;
    DummySink* end;
    SearchPath path;
    base::Ref<System> system;
    WaitingStack* reexplore;
    // The clock sets of the analysis, one bit per clock.
    std::vector<uint32_t> assigned;
    std::vector<uint32_t> upperBounded;
    // The entries of the cycle, from the top down to the one above the
    // matched entry.
    std::vector<Entry*> cycleEntries;
    // Copies of the integers for the simulated steps.
    std::vector<int32_t> integers;
    std::vector<int32_t> metaIntegers;
    // The property's clock bounds, and beyond which constant the clocks a
    // cycle never resets may drift apart (-1: never).
    ExtrapolationInfo propertyBounds;
    int32_t beyondConstants = -1;
};

#endif
