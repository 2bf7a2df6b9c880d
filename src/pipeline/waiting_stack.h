// The last-in, first-out store of successors of the depth-first checkers:
// a transition stage writes into it, its owner takes the items back newest
// first.
//
// Ownership: unlike other sinks the stack does not own the states of the
// items it takes; their owner (the checker's search stack, or whoever took
// them out) keeps and releases them, and neither clear nor the destructor
// touches them.  Stored items carry no attachment.
#ifndef VESKAR_PIPELINE_WAITING_STACK_H
#define VESKAR_PIPELINE_WAITING_STACK_H

#include <cstddef>
#include <vector>

#include "pipeline/stages.h"
#include "pipeline/successor.h"

class WaitingStack : public pipeline::Buffer<Successor, Successor> {
public:
    // Ignores the end-of-successors marker; otherwise keeps the state
    // pointer and the interned transition (a null transition stays null).
    // The caller's record is left as it was.  Always true.
    bool put(Successor* item) override;
    // Keeps the state pointer and the transition, already interned (or
    // null).
    void push(SymbolicState* state, Transition interned) { items.push_back(Item{state, interned}); }
    // Moves the newest item into out, whose attachment is released; false
    // (out untouched) when the stack is empty.
    bool get(Successor* out) override;
    size_t size() const override { return items.size(); }
    // Forgets every item; no state is released.
    void clear() { items.clear(); }

private:
    struct Item {
        SymbolicState* state;
        Transition transition;
    };
    std::vector<Item> items;
};

#endif
