#include "stores/css.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "base/allocator.h"
#include "base/assert.h"
#include "base/exceptions.h"
#include "base/hash.h"
#include "runtime/location.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "stores/fed_walk.h"

using dbm::Relation;

const CSS::ColourSet CSS::ALL_COLOURS;

// ---------------------------------------------------------------------------
// Colour sets and keys

CSS::ColourSet::ColourSet(std::initializer_list<int32_t> list) : colours(list)
{
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
}

bool CSS::ColourSet::contains(int32_t colour) const
{
    // A list holds one or two colours.
    for (int32_t c : colours) {
        if (c == colour) {
            return true;
        }
    }
    return false;
}

void CSS::StateKey::set(SymbolicState* s)
{
    state = s;
    locations.resize(s->processCount);
    for (uint32_t p = 0; p < s->processCount; ++p) {
        locations[p] = uint32_t(s->locations[p]->index);
    }
    locationHash = base::hashWords(locations.data(), s->processCount, 0);
    integerHash = base::hashWords(s->integers.data(), uint32_t(s->integers.size()), 0);
    const uint32_t both[2] = {locationHash, integerHash};
    nodeHash = base::hashWords(both, 2, 0);
}

// ---------------------------------------------------------------------------
// Node memory.  The sanitizer build takes every node from the C heap, so that
// a node used after it was freed is caught there.

CSS::NodePool::~NodePool()
{
    for (char* slab : slabs) {
        delete[] slab;
    }
}

CSS::node_t* CSS::NodePool::take()
{
#ifdef VESKAR_CHECKS
    void* p = std::malloc(NODE_BYTES);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return new (p) node_t;
#else
    if (freeList != nullptr) {
        HashNode* n = freeList;
        freeList = n->next;
        return static_cast<node_t*>(n);
    }
    if (used == SLAB_NODES) {
        slabs.reserve(slabs.size() + 1);
        slabs.push_back(new char[SLAB_NODES * NODE_BYTES]);
        used = 0;
    }
    return new (slabs.back() + NODE_BYTES * used++) node_t;
#endif
}

void CSS::NodePool::give(node_t* node)
{
#ifdef VESKAR_CHECKS
    std::free(node);
#else
    node->next = freeList;
    freeList = node;
#endif
}

uint64_t CSS::NodePool::bytes() const
{
    return uint64_t(slabs.size()) * SLAB_NODES * NODE_BYTES;
}

// ---------------------------------------------------------------------------
// Construction

CSS::CSS(System* system, bool compact)
    : system(system), processCount(system->getProcessCount()),
      integerCount(uint32_t(system->getStateSlotCount())),
      metaCount(uint32_t(system->getMetaSlotCount())), colourCounts(1, -1)
{
    // The storages share one allocator and hold it; the set needs none.
    base::Ref<base::DataAllocator> allocator(new base::DataAllocator());
    discrete.reset(storage::makeDiscreteStorage(allocator.get(), 0, compact ? 1 : 0));
    zones.reset(storage::makeZoneStorage(allocator.get(), 0, compact ? 3 : 1));
}

CSS::~CSS()
{
    // The storages go with the set, so the nodes' parts need no release.
    for (uint32_t b = 0; b < table.getBucketCount(); ++b) {
        HashNode* n = table.bucket(b);
        while (n != nullptr) {
            HashNode* following = n->next;
            pool.give(static_cast<node_t*>(n));
            n = following;
        }
    }
}

int32_t CSS::newColour()
{
    VESKAR_ASSERT(colourCounts.size() <= COLOUR_MASK);
    colourCounts.push_back(0);
    return int32_t(colourCounts.size() - 1);
}

uint64_t CSS::nodeBytes() const
{
    return pool.bytes();
}

// ---------------------------------------------------------------------------
// Nodes

CSS::node_t* CSS::allocateNode()
{
    return pool.take();
}

void CSS::freeNode(node_t* node)
{
    pool.give(node);
}

uint32_t CSS::hashDbm(const dbm::dbm_t& dbm, uint32_t initial)
{
    const uint32_t dim = dbm.getDimension();
    return dbm.isEmpty() ? uint32_t(dbm.getWord())
                         : base::hashWords(dbm.getMatrix(), dim * dim, initial);
}

storage::handle_t CSS::storeZone(const dbm::dbm_t& dbm)
{
    return zones->store(dbm, hashDbm(dbm, 0));
}

void CSS::insert(const StateKey& key, const dbm::dbm_t& dbm, int32_t colour, node_t* node)
{
    VESKAR_ASSERT(colour > 0 && size_t(colour) < colourCounts.size());
    SymbolicState* s = key.state;
    int32_t* meta = s->metaIntegers.data();
    // The discrete storages never free an entry by itself, so only the zone
    // has to be given back should a later step fail.
    node->integers = discrete->storeIntegers(s->integers.data(), integerCount, key.integerHash);
    node->metaIntegers = discrete->storeIntegers(meta, metaCount,
                                                 base::hashWords(meta, metaCount, 0));
    node->locations = discrete->storeLocationIndices(key.locations.data(), processCount,
                                                     key.locationHash);
    node->zone = storeZone(dbm);
    node->signature = signatureOf(dbm);
    node->hookValue = evaluateStateHook(s);
    node->colourWord = uint32_t(colour) | WAITING;
    node->hash = key.nodeHash;
    try {
        table.insert(node);
    } catch (...) {
        zones->release(node->zone);
        throw;
    }
    ++colourCounts[size_t(colour)];
}

CSS::node_t* CSS::insertNew(const StateKey& key, const dbm::dbm_t& dbm, int32_t colour)
{
    node_t* node = allocateNode();
    try {
        insert(key, dbm, colour, node);
    } catch (...) {
        freeNode(node);
        throw;
    }
    return node;
}

void CSS::releaseParts(node_t* node)
{
    discrete->release(node->integers);
    discrete->release(node->metaIntegers);
    discrete->release(node->locations);
    zones->release(node->zone);
}

void CSS::remove(node_t* node, HashNode** link)
{
    VESKAR_ASSERT(node->colour() != 0);
    --colourCounts[size_t(node->colour())];
    if (link != nullptr) {
        VESKAR_ASSERT(*link == node);
        *link = node->next;
        table.noteUnlinked();
    } else {
        table.remove(node);
    }
    releaseParts(node);
    if (node->hasFlag(WAITING)) {
        node->colourWord &= ~COLOUR_MASK;
    } else {
        freeNode(node);
    }
}

void CSS::setColour(node_t* node, int32_t colour)
{
    if (colour == 0) {
        remove(node, nullptr);
        return;
    }
    if (colour == node->colour()) {
        return;
    }
    VESKAR_ASSERT(node->colour() != 0 && size_t(colour) < colourCounts.size());
    --colourCounts[size_t(node->colour())];
    node->colourWord = (node->colourWord & ~COLOUR_MASK) | uint32_t(colour);
    ++colourCounts[size_t(colour)];
    if (node->hasFlag(PASSED)) {
        mergePassed(node, nullptr);
    }
}

HashNode** CSS::headLink(uint32_t bucket)
{
    HashNode* first = table.bucket(bucket);
    return first == nullptr ? nullptr : &table.bucketOf(first->hash);
}

void CSS::recolourAll(const ColourSet& colours, int32_t colour)
{
    for (uint32_t b = 0; b < table.getBucketCount(); ++b) {
        HashNode** link = headLink(b);
        while (link != nullptr && *link != nullptr) {
            node_t* node = static_cast<node_t*>(*link);
            if (!colours.contains(node->colour())) {
                link = &node->next;
            } else if (colour == 0) {
                remove(node, link);
            } else {
                --colourCounts[size_t(node->colour())];
                node->colourWord = (node->colourWord & ~COLOUR_MASK) | uint32_t(colour);
                ++colourCounts[size_t(colour)];
                link = &node->next;
            }
        }
    }
}

void CSS::releasePart(void* entry)
{
    node_t* node = nodeOf(entry);
    discrete->release(node->metaIntegers);
    node->metaIntegers = 0;
}

void CSS::markPassed(void* entry, const dbm::dbm_t* dbm)
{
    node_t* node = nodeOf(entry);
    if (node->hasFlag(PASSED)) {
        return;
    }
    node->colourWord |= PASSED;
    mergePassed(node, dbm);
}

bool CSS::sameStateAndColour(const node_t* p, const node_t* r)
{
    return r != p && r->hash == p->hash && r->hasFlag(PASSED) && r->colour() == p->colour() &&
           r->hookValue == p->hookValue && r->locations == p->locations &&
           r->integers == p->integers && r->metaIntegers == p->metaIntegers;
}

void CSS::mergePassed(node_t* p, const dbm::dbm_t* given)
{
    if (p->colour() == 0) {
        return;  // removed while waiting: no longer in the table
    }
    dbm::dbm_t d;
    ZoneSignature signature = p->signature;
    bool loaded = false;
    bool grown = false;
    HashNode** link = &table.bucketOf(p->hash);
    while (*link != nullptr) {
        node_t* r = static_cast<node_t*>(*link);
        if (!sameStateAndColour(p, r)) {
            link = &r->next;
            continue;
        }
        // A gap between the zones on some pair of clocks leaves them
        // apart: no relation or union to test.
        if (ZoneSignature::apart(signature, r->signature)) {
            link = &r->next;
            continue;
        }
        if (!loaded) {
            if (given != nullptr) {
                d = *given;
            } else {
                zones->restore(d, p->zone);
            }
            loaded = true;
        }
        // Without a union made so far, the covering tests of the lists have
        // already kept the zones of one state apart.
        if (grown || p->hasFlag(MERGED) || r->hasFlag(MERGED)) {
            const Relation rel = relateToNode(d, signature, r);
            if (rel == dbm::SUBSET) {
                remove(p, nullptr);
                return;
            }
            if (rel == dbm::SUPERSET || rel == dbm::EQUAL) {
                remove(r, link);
                continue;
            }
        }
        if (zones->mergeIfConvex(d, r->zone)) {
            remove(r, link);
            grown = true;
            signature = signatureOf(d);
            // The union may now merge with a node already passed over.
            link = &table.bucketOf(p->hash);
            continue;
        }
        link = &r->next;
    }
    if (grown) {
        const storage::handle_t merged = storeZone(d);
        zones->release(p->zone);
        p->zone = merged;
        p->signature = signature;
        p->colourWord |= MERGED;
    }
}

// ---------------------------------------------------------------------------
// Lookup and iteration

bool CSS::sameDiscreteState(const StateKey& key, const node_t* node) const
{
    return discrete->equalLocationIndices(key.locations.data(), processCount, node->locations) &&
           discrete->equalIntegers(key.state->integers.data(), integerCount, node->integers);
}

CSS::iterator CSS::find(const StateKey& key, const ColourSet& colours) const
{
    for (HashNode* n = table.bucket(table.bucketIndex(key.nodeHash)); n != nullptr; n = n->next) {
        node_t* node = static_cast<node_t*>(n);
        if (node->hash == key.nodeHash && colours.matches(node->colour()) &&
            sameDiscreteState(key, node)) {
            return iterator{&colours, node};
        }
    }
    return iterator{&colours, nullptr};
}

void CSS::nextSame(iterator& it) const
{
    const node_t* current = it.node;
    for (HashNode* n = current->next; n != nullptr; n = n->next) {
        node_t* node = static_cast<node_t*>(n);
        if (node->locations == current->locations && node->integers == current->integers &&
            it.colours->matches(node->colour())) {
            it.node = node;
            return;
        }
    }
    it.node = nullptr;
}

CSS::node_t* CSS::firstFrom(uint32_t bucket, const ColourSet& colours) const
{
    for (uint32_t b = bucket; b < table.getBucketCount(); ++b) {
        for (HashNode* n = table.bucket(b); n != nullptr; n = n->next) {
            node_t* node = static_cast<node_t*>(n);
            if (colours.matches(node->colour())) {
                return node;
            }
        }
    }
    return nullptr;
}

CSS::iterator CSS::begin(const ColourSet& colours) const
{
    return iterator{&colours, firstFrom(0, colours)};
}

void CSS::next(iterator& it) const
{
    for (HashNode* n = it.node->next; n != nullptr; n = n->next) {
        node_t* node = static_cast<node_t*>(n);
        if (it.colours->matches(node->colour())) {
            it.node = node;
            return;
        }
    }
    it.node = firstFrom(table.bucketIndex(it.node->hash) + 1, *it.colours);
}

void CSS::getState(void* entry, SymbolicState* state)
{
    const node_t* node = nodeOf(entry);
    discrete->restoreLocations(state->locations, node->locations,
                               system->getLocations().data());
    discrete->restoreIntegers(state->integers.data(), node->integers);
    // A passed node keeps no meta integers: the state then gets zeros rather
    // than what its pooled record held before.
    int32_t* meta = state->metaIntegers.data();
    const uint32_t n = discrete->restoreIntegers(meta, node->metaIntegers);
    std::fill(meta + n, meta + metaCount, 0);
    dbm::dbm_t d;
    zones->restore(d, node->zone);
    state->zone.assignDbm(d);
    state->zoneRestored();
}

// ---------------------------------------------------------------------------
// Inclusion

ZoneSignature CSS::signatureOf(const dbm::dbm_t& dbm)
{
    return dbm.isEmpty() ? ZoneSignature() : ZoneSignature::of(dbm.getMatrix(), dbm.getDimension());
}

Relation CSS::relateToNode(const dbm::dbm_t& dbm, const ZoneSignature& signature,
                           const node_t* node)
{
    if (!ZoneSignature::mayNest(signature, node->signature)) {
        return dbm::DIFFERENT;
    }
    return zones->relation(dbm, node->zone);
}

void CSS::signFederation(const dbm::fed_t& zone)
{
    signatures.clear();
    for (const dbm::FedNode* f = zone.first(); f != nullptr; f = f->next) {
        signatures.push_back({f->dbm.getMatrix(), signatureOf(f->dbm)});
    }
}

const ZoneSignature& CSS::signedAs(const dbm::dbm_t& dbm)
{
    // A federation made private lists the same DBM blocks, in another
    // order.
    for (const SignedDbm& s : signatures) {
        if (s.matrix == dbm.getMatrix()) {
            return s.signature;
        }
    }
    signatures.push_back({dbm.getMatrix(), signatureOf(dbm)});
    return signatures.back().signature;
}

bool CSS::relationWithNode(const dbm::fed_t& zone, int32_t hook, const node_t* node)
{
    signFederation(zone);
    return relationWithSigned(zone, hook, node);
}

bool CSS::relationWithSigned(const dbm::fed_t& zone, int32_t hook, const node_t* node)
{
    if (zone.isEmpty() || node->hookValue > hook) {
        return false;
    }
    for (const dbm::FedNode* f = zone.first(); f != nullptr; f = f->next) {
        switch (relateToNode(f->dbm, signedAs(f->dbm), node)) {
        case dbm::SUBSET:
        case dbm::EQUAL:
            return true;
        case dbm::DIFFERENT:
        case dbm::SUPERSET:
            break;
        default:
            throw Bug("Invalid relation in CSS::relationWithNode");
        }
    }
    return false;
}

CSS::Elimination CSS::relateAndEliminate(dbm::fed_t& zone, int32_t hook, const node_t* node)
{
    signFederation(zone);
    return relateAndEliminateSigned(zone, hook, node);
}

CSS::Elimination CSS::relateAndEliminateSigned(dbm::fed_t& zone, int32_t hook,
                                               const node_t* node)
{
    FedWalk walk(zone);
    while (!walk.done()) {
        bool eliminate = false;
        switch (relateToNode(walk.dbm(), signedAs(walk.dbm()), node)) {
        case dbm::SUPERSET:
            if (node->hookValue >= hook) {
                return Elimination::COVERS_NODE;
            }
            break;
        case dbm::EQUAL:
            if (hook < node->hookValue) {
                return Elimination::COVERS_NODE;
            }
            eliminate = true;
            break;
        case dbm::SUBSET:
            eliminate = hook >= node->hookValue;
            break;
        case dbm::DIFFERENT:
            break;
        default:
            throw Bug("Invalid relation in CSS::relateAndEliminate");
        }
        if (eliminate) {
            walk.erase();
        } else {
            walk.next();
        }
    }
    return zone.isEmpty() ? Elimination::COVERED : Elimination::KEPT;
}

bool CSS::eliminateCovered(const StateKey& key, dbm::fed_t& zone, const ColourSet& removable,
                           const ColourSet& relate, const ColourSet& search)
{
    const int32_t hook = evaluateStateHook(key.state);
    // The signatures of the zone's DBMs, taken once for every node.
    signFederation(zone);
    iterator it = find(key, search);
    while (it.node != nullptr) {
        node_t* q = it.node;
        nextSame(it);  // before q may go
        if (!relate.contains(q->colour())) {
            throw Bug("CSS::eliminateCovered found a node of a colour it does not relate");
        }
        const Elimination g = relateAndEliminateSigned(zone, hook, q);
        if (g == Elimination::COVERED) {
            return true;
        }
        if (g == Elimination::COVERS_NODE && removable.contains(q->colour())) {
            remove(q, nullptr);
        }
    }
    return false;
}

void CSS::hullWithNode(dbm::fed_t& zone, void* entry)
{
    zone.convexHull();
    zone.setMutable();
    dbm::FedNode* only = zone.getRecord()->head;
    VESKAR_ASSERT(only != nullptr && only->next == nullptr);
    zones->convexUnion(only->dbm, nodeOf(entry)->zone);
}
