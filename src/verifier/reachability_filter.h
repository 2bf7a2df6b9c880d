// The head of every reachability search, and the supremum stage.
//
// ReachabilityFilter creates its inner stages by name through the registry
// and, at start, connects them into the successor chain the settings ask
// for:
//
//   observable -> progress -> transition -> copy -> successor -> distance
//   -> sorting -> trace store -> delay -> canonize -> symmetry
//   -> extrapolation -> passed/waiting list -> query (or supremum) -> sink
//
// (stages that were not created are skipped; progress only when not
// silent, distance only with keys::TARGET_ORDER, trace store only with a
// store, supremum in place of query with keys::SUP_FEEDBACK).  A state is
// tested against the query when the passed/waiting list stores it.
//
// put(initial item) runs one search: first the states an earlier check
// left in the passed/waiting list are re-examined through the expansion
// stage, then the initial state goes in and the loop takes waiting states
// until the list is empty or keys::STOP arrives.  STOP is looked at only
// between two states.
//
// Ownership: the inner stages are members; the final sink is the
// caller's.  The item's state belongs to the stage from the call on.  An
// exception of an inner stage leaves put; the passed/waiting list is then
// in an unknown state and must not serve another search.
//
// Preconditions: the registry gives a transition stage, a delay stage and
// a passed/waiting list; keys::SYSTEM and a sink are set before start.
#ifndef VESKAR_VERIFIER_REACHABILITY_FILTER_H
#define VESKAR_VERIFIER_REACHABILITY_FILTER_H

#include <cstdint>

#include "base/object.h"
#include "pipeline/stages.h"
#include "pipeline/successor.h"
#include "runtime/system.h"

class AbstractJob;
class FilterConfiguration;
class PassedWaitingList;
class SymbolicState;

// One pair per expression of a supremum query.
struct SupBound {
    int32_t maximum;
    int32_t target;
};

// Raises the running maxima with every state it sees and lets a state
// through only once every maximum has reached its target.
class ReachabilitySup : public pipeline::AbstractFilter<Successor, Successor> {
public:
    ReachabilitySup() : feedback(nullptr), job(nullptr) {}

    // keys::SUP_FEEDBACK (the maxima, not owned) and keys::JOB.
    void setProperty(const char* key, void* value) override;
    bool put(Successor* item) override;

protected:
    SupBound* feedback;
    AbstractJob* job;
};

class ReachabilityFilter : public pipeline::CompoundFilter<Successor, Successor> {
public:
    explicit ReachabilityFilter(FilterConfiguration& registry);
    ~ReachabilityFilter() override;

    void setProperty(const char* key, void* value) override;
    void start() override;
    bool put(Successor* item) override;

protected:
    typedef pipeline::Filter<Successor, Successor> SuccessorStage;
    typedef pipeline::Filter<SymbolicState, Successor> StateStage;
    typedef pipeline::Filter<SymbolicState, SymbolicState> ProgressStage;

    // The stage that tests the states the passed/waiting list stores: the
    // supremum stage or the query stage; null when there is no query stage.
    SuccessorStage* testerStage() const;

    PassedWaitingList* passedWaiting;
    base::Ref<System> system;
    bool silent;
    bool supFeedback;
    pipeline::Sink<SymbolicState>* chainHead;
    bool stopped;
    ProgressStage* progressStage;
    SuccessorStage* successorStage;
    SuccessorStage* traceStoreStage;
    SuccessorStage* delayStage;
    SuccessorStage* queryStage;
    SuccessorStage* extrapolationStage;
    SuccessorStage* copyStage;
    SuccessorStage* canonizeStage;
    ReachabilitySup* supStage;
    StateStage* expansionStage;
    StateStage* transitionStage;
    pipeline::ObservableFilter<SymbolicState>* observableStage;
    SuccessorStage* symmetryStage;
    SuccessorStage* distanceStage;
    bool useTraceStore;
    bool targetOrder;
    // The sorting stage, and its observer part that the observable stage
    // tells when a state's expansion is complete.
    SuccessorStage* sortingStage;
    pipeline::ObservableFilter<SymbolicState>::Observer* sortingObserver;
};

// The factory registered as "reachability-filter".
pipeline::Connectable* createReachabilityFilter(FilterConfiguration* registry);

#endif
