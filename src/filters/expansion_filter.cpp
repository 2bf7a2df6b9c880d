/*
 * Explores ahead from a state through a private chain of stages before handing the state itself to
 * the sink. put feeds a clone to the transition stage; admit drops or keeps each successor, and
 * the kept ones run through the successor stage and its optional followers into the passed-waiting
 * list. put then takes references back from that list and expands them until none is left. start
 * joins the chain, so the properties and this stage's own sink must be set before it. With
 * spaceOpt 0 the state goes straight to the sink.
 */
#include "filters/expansion_filter.h"

#include "base/assert.h"
#include "pipeline/property_bus.h"
#include "runtime/edge.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"

namespace {

// The stage made by name when it is a T; otherwise it is deleted and null
// answered.
template <class T>
T* createAs(const ExpansionFilter::StageCreator& create, const char* name)
{
    pipeline::Connectable* stage = create(name);
    // Casting a null stage gives null and deleting null does nothing, so a missing stage and one
    // of the wrong type end alike.
    T* typed = dynamic_cast<T*>(stage);
    if (typed == nullptr) {
        delete stage;
    }
    return typed;
}

} // namespace

ExpansionFilter::ExpansionFilter(const StageCreator& create)
    : passedWaiting(nullptr), passedWaitingOutput(nullptr), spaceOpt(0), useTraceStore(false),
      transitionStage(nullptr), successorStage(nullptr), delayStage(nullptr), copyStage(nullptr),
      traceStoreStage(nullptr)
{
    typedef pipeline::Filter<Successor, Successor> SuccessorStage;
    members.add(transitionStage = createAs<pipeline::Filter<SymbolicState, Successor>>(
                    create, pipeline::names::TRANSITION_FILTER));
    members.add(copyStage = createAs<SuccessorStage>(create, pipeline::names::COPY_FILTER));
    members.add(successorStage =
                    createAs<SuccessorStage>(create, pipeline::names::SUCCESSOR_FILTER));
    members.add(delayStage = createAs<SuccessorStage>(create, pipeline::names::DELAY_FILTER));
    members.add(traceStoreStage =
                    createAs<SuccessorStage>(create, pipeline::names::TRACESTORE_FILTER));
    pipeline::Connectable* list = create(pipeline::names::PASSED_WAITING_LIST);
    passedWaiting = dynamic_cast<pipeline::Buffer<Successor, SymbolicStateReference*>*>(list);
    passedWaitingOutput = dynamic_cast<pipeline::Generator<Successor>*>(list);
    // Both interfaces are needed on one object. If only one cast succeeded, its pointer would
    // dangle after the delete, so both are cleared.
    if (passedWaiting == nullptr || passedWaitingOutput == nullptr) {
        delete list;
        passedWaiting = nullptr;
        passedWaitingOutput = nullptr;
    } else {
        members.add(list);
    }
}

void ExpansionFilter::setProperty(const char* key, void* value)
{
    if (key == pipeline::keys::STATISTICS) {
        return;
    }
    members.setProperty(key, value);
    if (key == pipeline::keys::SYSTEM) {
        system.reset(static_cast<System*>(value));
    } else if (key == pipeline::keys::TRACESTORE) {
        useTraceStore = value != nullptr;
    } else if (key == pipeline::keys::SPACEOPT) {
        // The number is copied now, so a later change behind the pointer goes unseen.
        spaceOpt = *static_cast<const int32_t*>(value);
    }
}

void ExpansionFilter::start()
{
    members.start();
    VESKAR_ASSERT(transitionStage != nullptr && successorStage != nullptr &&
                  passedWaiting != nullptr);

    pipeline::Generator<Successor>* last = transitionStage;
    if (copyStage != nullptr) {
        transitionStage->setSink(copyStage);
        last = copyStage;
    }
    pipeline::Sink<Successor>* admission = pipeline::newMemberSink(this, &ExpansionFilter::admit);
    setOwnedSink(admission);
    last->setSink(admission);

    last = successorStage;
    // useTraceStore is read only here, so a trace store set after start is not joined into the
    // chain.
    if (useTraceStore && traceStoreStage != nullptr) {
        last->setSink(traceStoreStage);
        last = traceStoreStage;
    }
    if (delayStage != nullptr) {
        last->setSink(delayStage);
        last = delayStage;
    }
    last->setSink(passedWaiting);
    passedWaitingOutput->setSink(this->sink);
}

bool ExpansionFilter::admit(Successor* item)
{
    SymbolicState* s = item->state;
    // Each edge moves its own process, so a synchronisation changes several entries. The moves
    // come first because the checks below concern the state after the step.
    for (Transition e = item->transition; *e != nullptr; ++e) {
        s->locations[(*e)->process->number] = (*e)->target;
    }
    // With spaceOpt 1 a state without a committed location is dropped; with 2 that test is off and
    // only the loop-entry test remains.
    if ((spaceOpt != 2 && !s->hasCommittedLocation()) || !s->avoidsLoopEntries(item->transition)) {
        s->release();
        return false;
    }
    return successorStage->put(item);
}

bool ExpansionFilter::put(SymbolicState* state)
{
    VESKAR_ASSERT(this->sink != nullptr);
    if (spaceOpt != 0) {
        try {
            // The chain consumes the state it is given, and the original is still needed for the
            // sink.
            transitionStage->put(state->clone());
            SymbolicStateReference* reference;
            // Expanding one state can add further references, so the list is asked again until it
            // has none.
            while (passedWaiting->get(&reference)) {
                SymbolicState* next = system->allocateState();
                try {
                    reference->getState(next);
                } catch (...) {
                    next->release();
                    reference->release(true);
                    throw;
                }
                reference->release(true);
                transitionStage->put(next);
            }
        } catch (...) {
            // References left in the list would otherwise be expanded along with the next state.
            state->release();
            drain();
            throw;
        }
    }
    // The item lives on the stack, so the sink must not keep its address after the call.
    Successor item(state, nullptr);
    return this->sink->put(&item);
}

void ExpansionFilter::drain()
{
    SymbolicStateReference* reference;
    while (passedWaiting->get(&reference)) {
        reference->release(true);
    }
}

