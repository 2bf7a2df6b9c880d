// The current path of a depth-first checker's search, and the steps of a
// cycle along it.
//
// SearchPath holds the states of the path, newest on top, and also hashes
// them by their discrete part (locations and state integers), so that a
// successor that returns to a discrete state of the path is found without
// scanning the stack.  A state leaves the path by pop (its exploration is
// complete: it goes to the passed list, then back to the pool) or by clear
// (the search was stopped: back to the pool only).
//
// CycleStep and predecessors serve the cycle analyses of the checkers: a
// step is the transition into a state of the cycle, its priority
// restriction, the state and a zone of that state's valuations.
//
// Ownership: an entry owns its state; the passed list is not owned.  A
// CycleStep only names its state.
//
// Preconditions: the states of one path belong to one System; pop is given
// a passed list at construction.
#ifndef VESKAR_VERIFIER_SEARCH_PATH_H
#define VESKAR_VERIFIER_SEARCH_PATH_H

#include <cstdint>
#include <vector>

#include "base/object.h"
#include "dbm/fed.h"
#include "pipeline/stages.h"
#include "pipeline/successor.h"
#include "runtime/hash_table.h"
#include "stores/css.h"

class PassedList;
class SymbolicState;

class SearchPath {
public:
    struct Entry : HashNode {
        SymbolicState* state;  // owned
        Transition transition;  // by which the state was reached
        base::Ref<base::Object> attachment;
        Entry* below;
        uint32_t depth;  // entries below this one
    };

    explicit SearchPath(PassedList* passed) : topEntry(nullptr), spare(nullptr), passed(passed) {}
    // Gives every state still on the path back to the pool.
    ~SearchPath();
    SearchPath(const SearchPath&) = delete;
    SearchPath& operator=(const SearchPath&) = delete;

    // The hash of the state's discrete part, the stores' node hash
    // (CSS::StateKey::nodeHash): taken from the passed list while it passes
    // the state on, else worked out.
    uint32_t hashOf(SymbolicState* state);
    // The first entry, in chain order, with the hash and the state's
    // discrete part for which accept(entry) holds; null when none.
    template <class Accept>
    Entry* find(uint32_t hash, SymbolicState* state, Accept accept);

    // A new top entry with the item's state (now the path's), transition
    // and attachment.
    void push(const Successor& item, uint32_t hash);
    // The top entry leaves: its state goes to the passed list and back to
    // the pool.
    void pop();
    // Every entry leaves; the states go back to the pool only.
    void clear();
    // The top entry leaves without its state, which its owner already gave
    // back to the pool.
    void abandonTop();
    // Pops every entry above the one whose state this is (their
    // exploration is complete); Bug when no entry holds it.
    void popTo(SymbolicState* state);
    // Lists the transitions of the top state through the transition stage.
    // That stage gives the state back to the pool when it throws; the entry
    // then leaves without it.
    void expandTop(pipeline::Sink<SymbolicState>* transitions);

    bool empty() const { return topEntry == nullptr; }
    Entry* top() const { return topEntry; }
    // The state of the top entry; null when the path is empty.
    SymbolicState* topState() const { return topEntry != nullptr ? topEntry->state : nullptr; }

private:
    // The top entry leaves the stack and the table.
    Entry* unlinkTop();
    // An entry that has left keeps its memory for the next push: a deep
    // search enters and completes a state for nearly every step.
    void recycle(Entry* entry);
    bool sameDiscretePart(const Entry* entry, uint32_t hash, SymbolicState* state) const;

    HashTable table;
    Entry* topEntry;
    Entry* spare;  // entries that have left, linked through below
    PassedList* passed;
    CSS::StateKey key;  // scratch of hashOf
};

template <class Accept>
SearchPath::Entry* SearchPath::find(uint32_t hash, SymbolicState* state, Accept accept)
{
    for (HashNode* node = table.bucketOf(hash); node != nullptr; node = node->next) {
        Entry* e = static_cast<Entry*>(node);
        if (sameDiscretePart(e, hash, state) && accept(e)) {
            return e;
        }
    }
    return nullptr;
}

struct CycleStep {
    Transition transition;
    base::Ref<base::Object> attachment;
    SymbolicState* state;
    dbm::fed_t zone;
};

// The valuations of source from which the step's transition (with its
// restriction) leads into the step's zone, waiting first in the step's
// state where time may pass there.  Not intersected with source's zone.
dbm::fed_t predecessors(const CycleStep& step, SymbolicState& source);

#endif
