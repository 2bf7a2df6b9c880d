// The expansion stage: when a search re-examines the states an earlier
// check stored, it re-derives from one stored state the states the space
// optimisation did not store (those the successor stage marks with store
// flag 0 under the same mode), follows each chain of them to its end, and
// hands every state it finds, and the stored state itself, to its sink (the
// query stage).
//
// Inner chain, connected at start: transition -> copy -> admission test ->
// successor -> trace store (when the run uses one) -> delay -> inner
// passed/waiting list -> this stage's sink.  The inner stages are created
// by name when the stage is built and owned by it; a missing copy, trace
// store or delay stage is left out.  keys::STATISTICS reaches none of them
// (the inner list registers no statistics); every other key reaches all.
//
// Ownership: the state put in is the stage's until it goes to the sink;
// when an inner stage throws, it goes back to its pool and the inner list
// is emptied (its states are forgotten) before the exception leaves.
//
// Preconditions: the registry gives a transition stage, a successor stage
// and a passed/waiting list; keys::SYSTEM is set and the stage connected
// before start.
#ifndef VESKAR_FILTERS_EXPANSION_FILTER_H
#define VESKAR_FILTERS_EXPANSION_FILTER_H

#include <cstdint>
#include <functional>

#include "base/object.h"
#include "pipeline/stages.h"
#include "pipeline/successor.h"
#include "runtime/system.h"

class SymbolicState;

class ExpansionFilter : public pipeline::CompoundFilter<SymbolicState, Successor> {
public:
    // A stage made by name, owned by the caller, or null.
    typedef std::function<pipeline::Connectable*(const char* name)> StageCreator;

    explicit ExpansionFilter(const StageCreator& create);

    void setProperty(const char* key, void* value) override;
    void start() override;
    bool put(SymbolicState* state) override;

    // The admission test between the copy and the successor stage: lets
    // through the successors that the search does not store.
    bool admit(Successor* item);

protected:
    // The inner list: stored to as a sink, read back as a source of
    // references, and connected as a generator.
    pipeline::Buffer<Successor, SymbolicStateReference*>* passedWaiting;
    pipeline::Generator<Successor>* passedWaitingOutput;
    base::Ref<System> system;
    int32_t spaceOpt;
    bool useTraceStore;
    pipeline::Filter<SymbolicState, Successor>* transitionStage;
    pipeline::Filter<Successor, Successor>* successorStage;
    pipeline::Filter<Successor, Successor>* delayStage;
    pipeline::Filter<Successor, Successor>* copyStage;
    pipeline::Filter<Successor, Successor>* traceStoreStage;

private:
    // Forgets every state of the inner list.
    void drain();
};

#endif
