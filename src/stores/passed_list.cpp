/*
 * Filters successors against explored states and stores those states once the checker adds them.
 * The set-based lists share one colour of a state set: put tests a successor's zone against the
 * nodes of that colour, and add replaces or extends them. CSSPassedList also stacks what put
 * worked out, so that add can take it back for an unchanged state instead of hashing and signing
 * again. The convex-hull variant keeps one widened zone for a discrete state, while the bit-state
 * one only marks hashed bits.
 */
#include "stores/passed_list.h"

#include <algorithm>

#include "base/assert.h"
#include "base/exceptions.h"
#include "pipeline/property_bus.h"
#include "runtime/location.h"
#include "runtime/symbolic_state.h"
#include "stores/fed_walk.h"
#include "stores/list_support.h"

CSSPassedList::~CSSPassedList()
{
    // The set is held by reference and may outlive the list, so the list's nodes must lose its
    // colour first.
    clear();
}

void CSSPassedList::setProperty(const char* key, void* value)
{
    if (key == pipeline::keys::COLOR_STATE_SET) {
        // Runs while css and colours still name the old set; after the reset the old nodes could
        // no longer be reached by their colour.
        clear();
        css.reset(static_cast<CSS*>(value));
        handles.clear();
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
    for (Passed& record : passed) {
        // The records stay as spares with their buffers, but a zone still held would keep its
        // federation shared and force a copy on the next change.
        record.zone = none;
    }
    passedCount = 0;
    latest.clear();
    if (css) {
        css->recolourAll(colours, 0);
    }
}

void CSSPassedList::store(const dbm::dbm_t& dbm, CSS::Signing signing)
{
    set().insertNew(key, dbm, colour, signing)->clearFlag(CSS::WAITING);
}

namespace {

// Hands the set the signatures the list has for the length of a call.
class KnownFor {
public:
    KnownFor(CSS& css, const std::vector<CSS::KnownSignature>& known) : css(css)
    {
        // The set gets a bare pointer into the vector, which must not change until the destructor
        // withdraws it.
        css.useKnown(known.data(), known.size());
    }
    ~KnownFor() { css.useKnown(nullptr, 0); }
    KnownFor(const KnownFor&) = delete;
    KnownFor& operator=(const KnownFor&) = delete;

private:
    CSS& css;
};

} // namespace

void CSSPassedList::remember(SymbolicState* state)
{
    // Records are a shortcut only: a search whose states never come to
    // add (or a path this deep) keeps no more.
    const size_t MOST_RECORDS = size_t(1) << 14;
    if (passedCount == MOST_RECORDS) {
        return;
    }
    if (passedCount == passed.size()) {
        passed.emplace_back();
    }
    Passed& record = passed[passedCount++];
    record.state = state;
    // A state seen for the first time gets 0 here, which reads as no earlier record. Puts of A, B
    // and A again give sameBefore 0, 0 and 1, and leave latest[A] at 3.
    size_t& top = latest[state];
    record.sameBefore = top;
    top = passedCount;
    record.key.setAs(key, state);
    record.key.copyHandles(key);
    record.integers.assign(state->integers.data(), state->integers.data() + state->integers.size());
    record.zone = state->zone;
    record.signatures.clear();
    for (const dbm::FedNode* f = state->zone.first(); f != nullptr; f = f->next) {
        const dbm::RawBound* m = f->dbm.getMatrix();
        // The DBMs put signed, unless relating made the zone private.
        const auto it = std::find_if(known.begin(), known.end(),
                                     [m](const CSS::KnownSignature& k) { return k.matrix == m; });
        record.signatures.push_back(it != known.end() ? it->signature : CSS::signatureOf(f->dbm));
    }
}

bool CSSPassedList::stillHolds(const Passed& record, SymbolicState* state)
{
    // The sizes come first because the comparisons below read as many elements from the state as
    // the record has.
    if (record.key.locations.size() != state->processCount ||
        record.integers.size() != size_t(state->integers.size()) ||
        record.zone.getRecord() != state->zone.getRecord()) {
        return false;
    }
    for (uint32_t p = 0; p < state->processCount; ++p) {
        if (record.key.locations[p] != uint32_t(state->locations[p]->index)) {
            return false;
        }
    }
    return std::equal(record.integers.begin(), record.integers.end(), state->integers.data());
}

CSSPassedList::Passed& CSSPassedList::popRecord()
{
    // The vector does not shrink, so the returned reference stays good until remember reuses the
    // slot.
    Passed& record = passed[--passedCount];
    // The top record is the topmost of its state.
    const auto top = latest.find(record.state);
    VESKAR_ASSERT(top != latest.end() && top->second == passedCount + 1);
    if (record.sameBefore != 0) {
        top->second = record.sameBefore;
    } else {
        latest.erase(top);
    }
    return record;
}

bool CSSPassedList::recall(SymbolicState* state)
{
    const auto top = latest.find(state);
    if (top == latest.end()) {
        return false;
    }
    const size_t i = top->second;
    VESKAR_ASSERT(i > 0 && i <= passedCount && passed[i - 1].state == state);
    // With records at 1 to 5 and the state's topmost at 3, records 5 and 4 go here and 3 is popped
    // below.
    while (passedCount > i) {
        popRecord().zone = none;
    }
    // It leaves too, keeping its zone for the test below.
    Passed& record = popRecord();
    const bool holds = stillHolds(record, state);
    // Let go of the zone, which add may thin out: kept shared, it would
    // be copied first.
    record.zone = none;
    if (!holds) {
        return false;
    }
    // Not the handles a set noted for the state looked up last, but
    // those it noted for this state in put, if it noted any.
    key.setAs(record.key, state);
    key.copyHandles(record.key);
    known.clear();
    size_t s = 0;
    for (const dbm::FedNode* f = state->zone.first(); f != nullptr; f = f->next) {
        // The state still has the record's federation, so its DBMs come in the order in which
        // remember pushed their signatures.
        known.push_back({f->dbm.getMatrix(), record.signatures[s++]});
    }
    return true;
}

bool CSSPassedList::put(Successor* item)
{
    VESKAR_ASSERT(sink != nullptr);
    // Cleared however the call ends.
    struct Passing {
        const SymbolicState*& state;
        ~Passing() { state = nullptr; }
    } const passingNow{passing};
    return stores::passOn(item, sink, [this](SymbolicState* s) {
        key.set(s);
        const bool lent = handles.lend(key, set());
        CSS::signFederation(s->zone, known);
        {
            const KnownFor using_(set(), known);
            const bool covered = set().eliminateCovered(key, s->zone, removable, colours, colours);
            // The lookup above is what notes handles in the key, so keeping them has to follow it;
            // it comes before the covered test so that covered states fill the cache too.
            if (!lent) {
                handles.keep(key, set());
            }
            if (covered) {
                return false;
            }
        }
        // Taken after the elimination, so the record shares the thinned zone that goes to the sink
        // and that add will see.
        remember(s);
        passing = s;
        return true;
    });
}

bool CSSPassedList::passingHash(const SymbolicState* state, uint32_t& hash) const
{
    if (state == nullptr || state != passing) {
        return false;
    }
    hash = key.nodeHash;
    return true;
}

void CSSPassedList::add(SymbolicState* state)
{
    if (!recall(state)) {
        key.set(state);
        // Signatures are matched by matrix address, so entries left from another state must not
        // stay.
        known.clear();
    }
    const KnownFor using_(set(), known);
    // Unlike put, this passes the list's colour as removable too, so stored nodes that the new
    // zone covers can go.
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
        // Without a stored node the state goes on unchanged; otherwise it goes on only if the node
        // does not cover it, and then possibly widened to the hull of both.
        return it.node == nullptr ||
               stores::joinWithStored(*css, s->zone, evaluateStateHook(s), it.node);
    });
}

void CHPassedList::add(SymbolicState* state)
{
    key.set(state);
    const CSS::iterator it = set().find(key, colours);
    // Leaves at most one DBM, which is why storing the first one below stores the whole zone.
    state->zone.convexHull();
    if (state->zone.isEmpty()) {
        return;
    }
    if (it.node != nullptr) {
        if (!stores::joinWithStored(*css, state->zone, evaluateStateHook(state), it.node)) {
            return;
        }
        // The joined zone contains the node's, so the old node gives way and the discrete state
        // keeps a single node.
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
                // Erasing already moves the walk to the following DBM; calling next as well would
                // skip one untested. DBMs that hash to the same bit count as the same, so one
                // never explored can be dropped here.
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
        // Each DBM gets its own bit, computed as in put, so a later successor is matched DBM by
        // DBM and not as a whole zone.
        bits.set(bits.bitOf(discrete, n->dbm));
    }
}

void BitStatePassedList::clear()
{
    bits.clear();
}
