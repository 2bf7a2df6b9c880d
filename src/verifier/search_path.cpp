/*
 * Keeps the search path as a stack linked through below, with the same entries also chained in a
 * hash table, so each push and each removal changes both. Removed entries wait on the spare list
 * for the next push. The ways off the path differ in what becomes of the state: stored and
 * released, released only, or left alone because it is already gone. At the end, a step of a cycle
 * is computed backwards.
 */
#include "verifier/search_path.h"

#include "base/assert.h"
#include "base/exceptions.h"
#include "filters/time_passing.h"
#include "runtime/expression.h"
#include "runtime/location.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "stores/passed_list.h"

SearchPath::~SearchPath()
{
    // Must come first: clearing can move entries onto the spare list, which the loop then frees.
    clear();
    while (spare != nullptr) {
        Entry* e = spare;
        spare = e->below;
        delete e;
    }
}

uint32_t SearchPath::hashOf(SymbolicState* state)
{
    uint32_t hash;
    if (passed != nullptr && passed->passingHash(state, hash)) {
        return hash;
    }
    key.set(state);
    return key.nodeHash;
}

bool SearchPath::sameDiscretePart(const Entry* entry, uint32_t hash, SymbolicState* state) const
{
    return entry->hash == hash && entry->state->equalDiscrete(*state);
}

void SearchPath::push(const Successor& item, uint32_t hash)
{
    Entry* e;
    if (spare != nullptr) {
        e = spare;
        spare = e->below;
    } else {
        e = new Entry();
    }
    // A reused entry still carries its old chain link, and the hash has to be in place before the
    // table insert.
    e->next = nullptr;
    e->hash = hash;
    e->state = item.state;
    e->transition = item.transition;
    e->attachment = item.attachment;
    e->below = topEntry;
    // The depths run 0, 1, 2 from the bottom.
    e->depth = topEntry != nullptr ? topEntry->depth + 1 : 0;
    topEntry = e;
    table.insert(e);
}

SearchPath::Entry* SearchPath::unlinkTop()
{
    Entry* e = topEntry;
    VESKAR_ASSERT(e != nullptr);
    topEntry = e->below;
    table.remove(e);
    return e;
}

void SearchPath::recycle(Entry* entry)
{
#ifdef VESKAR_CHECKS
    // The checked build frees every entry, so that a stale one is caught.
    delete entry;
#else
    entry->state = nullptr;
    // Drops the reference now, so a parked entry doesn't keep the attachment alive.
    entry->attachment.reset();
    entry->below = spare;
    spare = entry;
#endif
}

void SearchPath::pop()
{
    VESKAR_ASSERT(passed != nullptr);
    Entry* e = unlinkTop();
    try {
        passed->add(e->state);
    } catch (...) {
        // The entry is already off the path here, so nothing else would release the state.
        e->state->release();
        recycle(e);
        throw;
    }
    e->state->release();
    recycle(e);
}

void SearchPath::abandonTop()
{
    recycle(unlinkTop());
}

void SearchPath::popTo(SymbolicState* state)
{
    while (topState() != state) {
        if (empty()) {
            throw Bug("A waiting transition leaves from no state of the search path");
        }
        pop();
    }
}

void SearchPath::expandTop(pipeline::Sink<SymbolicState>* transitions)
{
    VESKAR_ASSERT(topEntry != nullptr);
    try {
        transitions->put(topEntry->state);
    } catch (...) {
        // Releasing the state here as well would give it back twice.
        abandonTop();
        throw;
    }
}

void SearchPath::clear()
{
    while (topEntry != nullptr) {
        Entry* e = unlinkTop();
        e->state->release();
        recycle(e);
    }
}

dbm::fed_t predecessors(const CycleStep& step, SymbolicState& source)
{
    // Works on a copy; the step's own zone stays as it was. Forwards, the transition comes first
    // and the waiting second, so backwards the waiting is undone first.
    dbm::fed_t zone = step.zone;
    if (timeMayPass(*step.state)) {
        pastIn(*step.state, zone);
    }
    // The cast gives null when there is no attachment or it is not an Expression.
    source.system->stepBack(source, step.transition, zone,
                            dynamic_cast<Expression*>(step.attachment.get()));
    return zone;
}
