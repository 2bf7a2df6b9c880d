#include "verifier/search_path.h"

#include "base/assert.h"
#include "base/exceptions.h"
#include "filters/time_passing.h"
#include "runtime/expression.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "stores/bit_table.h"
#include "stores/passed_list.h"

uint32_t SearchPath::hashOf(SymbolicState* state)
{
    key.set(state);
    return stores::BitTable::discreteHash(key);
}

bool SearchPath::sameDiscretePart(const Entry* entry, uint32_t hash, SymbolicState* state) const
{
    return entry->hash == hash && entry->state->equalDiscrete(*state);
}

void SearchPath::push(const Successor& item, uint32_t hash)
{
    Entry* e = new Entry();
    e->next = nullptr;
    e->hash = hash;
    e->state = item.state;
    e->transition = item.transition;
    e->attachment = item.attachment;
    e->below = topEntry;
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

void SearchPath::pop()
{
    VESKAR_ASSERT(passed != nullptr);
    Entry* e = unlinkTop();
    try {
        passed->add(e->state);
    } catch (...) {
        e->state->release();
        delete e;
        throw;
    }
    e->state->release();
    delete e;
}

void SearchPath::abandonTop()
{
    delete unlinkTop();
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
        abandonTop();
        throw;
    }
}

void SearchPath::clear()
{
    while (topEntry != nullptr) {
        Entry* e = unlinkTop();
        e->state->release();
        delete e;
    }
}

dbm::fed_t predecessors(const CycleStep& step, SymbolicState& source)
{
    dbm::fed_t zone = step.zone;
    if (timeMayPass(*step.state)) {
        pastIn(*step.state, zone);
    }
    source.system->stepBack(source, step.transition, zone,
                            dynamic_cast<Expression*>(step.attachment.get()));
    return zone;
}
