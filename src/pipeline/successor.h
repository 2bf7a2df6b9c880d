// The items of the successor stages and the handle on stored states.
//
// A Successor record belongs to the caller of put, who may reuse it after
// the call.  Its state passes to the receiver, refusing or not: the
// receiver keeps it, hands it on, or gives it back to its System's pool
// with SymbolicState::release; a state is never deleted.  The attachment
// is counted: copying a record takes a reference, and a record that goes
// away (or is overwritten) releases its own.
//
// The transition of an item is one of three things: an interned array of
// edges, the end-of-successors marker (an array whose first entry is null,
// such as emptyTransition), or null for an item that carries none.
#ifndef VESKAR_PIPELINE_SUCCESSOR_H
#define VESKAR_PIPELINE_SUCCESSOR_H

#include "base/object.h"
#include "runtime/transition.h"

class SymbolicState;

struct Successor {
    Successor() : state(nullptr), transition(nullptr) {}
    Successor(SymbolicState* state, Transition transition, base::Object* attachment = nullptr)
        : state(state), transition(transition), attachment(attachment) {}

    SymbolicState* state;
    Transition transition;
    base::Ref<base::Object> attachment;  // null when none travels with the item
};

// The process-wide transition without edges.  It is not interned, so it
// outlives freeTransitions.
extern const Transition emptyTransition;

// The end-of-successors marker: an array without edges (not a null
// transition).
inline bool isEmptyTransition(Transition t)
{
    return t != nullptr && t[0] == nullptr;
}

// A handle on one stored state, handed out by a store.  The store hands
// out one reference at a time: the caller calls getState, then release,
// before asking for the next one, and never deletes the handle.
class SymbolicStateReference : public base::Object {
public:
    // Rebuilds the stored state into the pooled state given (locations,
    // integers, zone, store flag and trace index).
    virtual void getState(SymbolicState* state) = 0;
    // Ends the use: drop removes the entry from the store, otherwise it
    // stays as passed.
    virtual void release(bool drop) = 0;
};

#endif
