#include "stores/passed_list.h"

#include "base/assert.h"
#include "base/exceptions.h"
#include "pipeline/property_bus.h"
#include "runtime/symbolic_state.h"
#include "stores/fed_walk.h"
#include "stores/list_support.h"

CSSPassedList::~CSSPassedList()
{
    clear();
}

void CSSPassedList::setProperty(const char* key, void* value)
{
    if (key == pipeline::keys::COLOR_STATE_SET) {
        clear();
        css.reset(static_cast<CSS*>(value));
        if (css) {
            colour = css->newColour();
            colours = CSS::ColourSet{colour};
        } else {
            colours = CSS::ColourSet();
        }
    }
}

CSS& CSSPassedList::set() const
{
    if (!css) {
        // Storing nothing would let a depth-first search run forever.
        throw Bug("Passed list used without a state set");
    }
    return *css;
}

void CSSPassedList::clear()
{
    if (css) {
        css->recolourAll(colours, 0);
    }
}

void CSSPassedList::store(const dbm::dbm_t& dbm, CSS::Signing signing)
{
    set().insertNew(key, dbm, colour, signing)->clearFlag(CSS::WAITING);
}

bool CSSPassedList::put(Successor* item)
{
    VESKAR_ASSERT(sink != nullptr);
    return stores::passOn(item, sink, [this](SymbolicState* s) {
        key.set(s);
        return !set().eliminateCovered(key, s->zone, removable, colours, colours);
    });
}

void CSSPassedList::add(SymbolicState* state)
{
    key.set(state);
    if (set().eliminateCovered(key, state->zone, colours, colours, colours)) {
        return;
    }
    for (const dbm::FedNode* n = state->zone.first(); n != nullptr; n = n->next) {
        store(n->dbm, CSS::Signing::RELATED);
    }
}

// ---------------------------------------------------------------------------

bool CHPassedList::put(Successor* item)
{
    VESKAR_ASSERT(sink != nullptr);
    return stores::passOn(item, sink, [this](SymbolicState* s) {
        key.set(s);
        const CSS::iterator it = set().find(key, colours);
        return it.node == nullptr ||
               stores::joinWithStored(*css, s->zone, evaluateStateHook(s), it.node);
    });
}

void CHPassedList::add(SymbolicState* state)
{
    key.set(state);
    const CSS::iterator it = set().find(key, colours);
    state->zone.convexHull();
    if (state->zone.isEmpty()) {
        return;
    }
    if (it.node != nullptr) {
        if (!stores::joinWithStored(*css, state->zone, evaluateStateHook(state), it.node)) {
            return;
        }
        css->setColour(it.node, 0);
    }
    store(state->zone.first()->dbm, CSS::Signing::FRESH);
}

// ---------------------------------------------------------------------------

void BitStatePassedList::setProperty(const char* key, void* value)
{
    if (key == pipeline::keys::PASSEDSIZE) {
        bits.setSize(*static_cast<const int32_t*>(value));
    }
}

void BitStatePassedList::start()
{
    bits.make();
}

bool BitStatePassedList::put(Successor* item)
{
    VESKAR_ASSERT(sink != nullptr);
    return stores::passOn(item, sink, [this](SymbolicState* s) {
        key.set(s);
        const uint32_t discrete = stores::BitTable::discreteHash(key);
        for (FedWalk walk(s->zone); !walk.done();) {
            if (bits.test(bits.bitOf(discrete, walk.dbm()))) {
                walk.erase();
            } else {
                walk.next();
            }
        }
        return !s->zone.isEmpty();
    });
}

void BitStatePassedList::add(SymbolicState* state)
{
    key.set(state);
    const uint32_t discrete = stores::BitTable::discreteHash(key);
    for (const dbm::FedNode* n = state->zone.first(); n != nullptr; n = n->next) {
        bits.set(bits.bitOf(discrete, n->dbm));
    }
}

void BitStatePassedList::clear()
{
    bits.clear();
}
