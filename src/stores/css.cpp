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
      metaCount(uint32_t(system->getMetaSlotCount())), growths(0), walked(nullptr),
      colourCounts(1, -1)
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
    for (uint32_t b = 0; b < groups.getBucketCount(); ++b) {
        HashNode* n = groups.bucket(b);
        while (n != nullptr) {
            HashNode* following = n->next;
            delete static_cast<Group*>(n);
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
    link(key, dbm, colour, node, true);
}

void CSS::link(const StateKey& key, const dbm::dbm_t& dbm, int32_t colour, node_t* node,
               bool withZone)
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
    node->zone = withZone ? storeZone(dbm) : 0;
    node->hookValue = evaluateStateHook(s);
    node->colourWord = uint32_t(colour) | WAITING;
    node->hash = key.nodeHash;
    node->group = nullptr;
    try {
        joinGroup(node, signatureOf(dbm));
        const uint32_t buckets = table.getBucketCount();
        table.insert(node);
        if (table.getBucketCount() != buckets) {
            ++growths;  // every chain, and so every group's order, was reversed
        }
    } catch (...) {
        if (node->group != nullptr) {
            leaveGroup(node);
        }
        zones->release(node->zone);
        throw;
    }
    ++colourCounts[size_t(colour)];
}

CSS::node_t* CSS::insertPassed(const StateKey& key, const dbm::dbm_t& dbm, int32_t colour)
{
    node_t* node = allocateNode();
    try {
        link(key, dbm, colour, node, false);
    } catch (...) {
        freeNode(node);
        throw;
    }
    try {
        node->colourWord |= PASSED;
        setFlags(node);
        // The merge walk reads the stored zones of the other nodes only.
        mergePassed(node, &dbm);
        if (node->colour() == 0) {
            freeNode(node);
            return nullptr;
        }
        if (!node->hasFlag(MERGED)) {
            node->zone = storeZone(dbm);
            entryFor(node).zone = node->zone;
        }
    } catch (...) {
        if (node->colour() != 0) {
            remove(node, nullptr);
        }
        freeNode(node);
        throw;
    }
    return node;
}

void CSS::joinGroup(node_t* node, const ZoneSignature& signature)
{
    Group* group = nullptr;
    for (HashNode* n = groups.bucketOf(node->hash); n != nullptr; n = n->next) {
        Group* g = static_cast<Group*>(n);
        // Interned: equal vectors have equal handles.
        if (g->hash == node->hash && g->locations == node->locations &&
            g->integers == node->integers) {
            group = g;
            break;
        }
    }
    if (group == nullptr) {
        std::unique_ptr<Group> made(new Group());
        made->hash = node->hash;
        made->locations = node->locations;
        made->integers = node->integers;
        made->growthsSeen = growths;
        made->live = 0;
        made->dead = 0;
        // Linked before the table may grow: should growing fail, the
        // empty group stays linked.
        group = made.release();
        groups.insert(group);
    }
    settle(*group);
    std::vector<Entry>& entries = group->entries;
    if (entries.size() == entries.capacity() && group->dead != 0) {
        compact(*group);
    }
    try {
        // Room from emptied entries first, then a growth by half: a store
        // holds many small groups.
        if (entries.size() == entries.capacity()) {
            entries.reserve(entries.size() + entries.size() / 2 + 2);
        }
        entries.push_back(
            Entry{node, signature, node->zone, node->metaIntegers, node->hookValue, 0});
    } catch (...) {
        if (group->live == 0) {
            groups.remove(group);
            delete group;
        }
        throw;
    }
    node->group = group;
    node->slot = uint32_t(group->entries.size() - 1);
    ++group->live;
    setFlags(node);
}

void CSS::setFlags(node_t* node)
{
    entryFor(node).flags = node->colourWord & (COLOUR_MASK | PASSED | MERGED);
}

void CSS::leaveGroup(node_t* node)
{
    Group* group = node->group;
    group->entries[node->slot].node = nullptr;
    node->group = nullptr;
    --group->live;
    ++group->dead;
    if (group->live == 0 && group != walked) {
        groups.remove(group);
        delete group;
    }
}

HashNode** CSS::linkTo(const node_t* node)
{
    // The node's chain holds the nodes of its group in the group's order,
    // among those of other states: the walk starts at the nearest node of
    // the group before it in the chain, else at the head.
    const Group& group = *node->group;
    const std::vector<Entry>& entries = group.entries;
    HashNode** link = nullptr;
    if (headAtBack(group)) {
        for (size_t i = node->slot + 1; i < entries.size() && link == nullptr; ++i) {
            if (entries[i].node != nullptr) {
                link = &entries[i].node->next;
            }
        }
    } else {
        for (size_t i = node->slot; i > 0 && link == nullptr;) {
            if (entries[--i].node != nullptr) {
                link = &entries[i].node->next;
            }
        }
    }
    if (link == nullptr) {
        link = &table.bucketOf(node->hash);
    }
    while (*link != node) {
        VESKAR_ASSERT(*link != nullptr);
        link = &(*link)->next;
    }
    return link;
}

void CSS::settle(Group& group)
{
    if (!headAtBack(group)) {
        std::reverse(group.entries.begin(), group.entries.end());
        group.growthsSeen = growths;
        compact(group);
    } else if (group.dead * 4 > group.live) {
        // Emptied entries are dropped once they are a fifth of the entries.
        compact(group);
    }
}

void CSS::compact(Group& group)
{
    std::vector<Entry>& entries = group.entries;
    if (group.dead != 0) {
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [](const Entry& e) { return e.node == nullptr; }),
                      entries.end());
        group.dead = 0;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].node->slot = uint32_t(i);
    }
}

CSS::Group* CSS::findGroup(const StateKey& key) const
{
    for (HashNode* n = groups.bucket(groups.bucketIndex(key.nodeHash)); n != nullptr;
         n = n->next) {
        Group* g = static_cast<Group*>(n);
        if (g->hash == key.nodeHash &&
            discrete->equalLocationIndices(key.locations.data(), processCount, g->locations) &&
            discrete->equalIntegers(key.state->integers.data(), integerCount, g->integers)) {
            return g;
        }
    }
    return nullptr;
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
    if (link == nullptr) {
        link = linkTo(node);
    }
    VESKAR_ASSERT(*link == node);
    *link = node->next;
    node->next = nullptr;
    table.noteUnlinked();
    releaseParts(node);
    leaveGroup(node);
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
    setFlags(node);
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
                setFlags(node);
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
    entryFor(node).metaIntegers = 0;
}

void CSS::markPassed(void* entry, const dbm::dbm_t* dbm)
{
    node_t* node = nodeOf(entry);
    if (node->hasFlag(PASSED)) {
        return;
    }
    node->colourWord |= PASSED;
    setFlags(node);
    mergePassed(node, dbm);
}

bool CSS::sameStateAndColour(const Entry& p, const Entry& r)
{
    return r.node != nullptr && r.node != p.node && r.hasFlag(PASSED) &&
           r.colour() == p.colour() && r.hookValue == p.hookValue &&
           r.metaIntegers == p.metaIntegers;
}

// Keeps the group while its nodes are walked, and lets it go afterwards
// should the walk have removed them all.
class CSS::WalkGuard {
public:
    WalkGuard(CSS& css, Group* group) : css(css), group(group) { css.walked = group; }
    ~WalkGuard()
    {
        css.walked = nullptr;
        if (group->live == 0) {
            css.groups.remove(group);
            delete group;
        }
    }
    WalkGuard(const WalkGuard&) = delete;
    WalkGuard& operator=(const WalkGuard&) = delete;

private:
    CSS& css;
    Group* group;
};

void CSS::mergePassed(node_t* p, const dbm::dbm_t* given)
{
    if (p->colour() == 0) {
        return;  // removed while waiting: no longer in the table
    }
    Group& group = *p->group;
    settle(group);
    const WalkGuard guard(*this, &group);
    // The walk follows the table's chain from its head: the entries from
    // the back.  Removals only empty entries, so the places stay.
    const std::vector<Entry>& entries = group.entries;
    const Entry& pe = entries[p->slot];
    dbm::dbm_t d;
    ZoneSignature signature = pe.signature;
    bool loaded = false;
    bool grown = false;
    size_t i = entries.size();
    while (i > 0) {
        const Entry& r = entries[--i];
        if (!sameStateAndColour(pe, r)) {
            continue;
        }
        // A gap between the zones on some pair of clocks leaves them
        // apart: no relation or union to test.
        if (ZoneSignature::apart(signature, r.signature)) {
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
        if (grown || pe.hasFlag(MERGED) || r.hasFlag(MERGED)) {
            const Relation rel = relateToNode(d, signature, r);
            if (rel == dbm::SUBSET) {
                remove(p, nullptr);
                return;
            }
            if (rel == dbm::SUPERSET || rel == dbm::EQUAL) {
                remove(r.node, nullptr);
                continue;
            }
        }
        if (zones->mergeIfConvex(d, r.zone)) {
            remove(r.node, nullptr);
            grown = true;
            signature = signatureOf(d);
            // The union may now merge with a node already passed over.
            i = entries.size();
        }
    }
    if (grown) {
        const storage::handle_t merged = storeZone(d);
        zones->release(p->zone);
        p->zone = merged;
        p->colourWord |= MERGED;
        Entry& e = entryFor(p);
        e.zone = merged;
        e.signature = signature;
        setFlags(p);
    }
}

// ---------------------------------------------------------------------------
// Lookup and iteration

CSS::iterator CSS::find(const StateKey& key, const ColourSet& colours) const
{
    const Group* group = findGroup(key);
    if (group == nullptr) {
        return iterator{&colours, nullptr};
    }
    const size_t n = group->entries.size();
    const bool fromBack = headAtBack(*group);
    for (size_t k = 0; k < n; ++k) {
        const Entry& e = group->entries[fromBack ? n - 1 - k : k];
        if (e.node != nullptr && colours.matches(e.colour())) {
            return iterator{&colours, e.node};
        }
    }
    return iterator{&colours, nullptr};
}

void CSS::nextSame(iterator& it) const
{
    const Group* group = it.node->group;
    const std::vector<Entry>& entries = group->entries;
    // Chain order runs from the back of the entries, or from the front
    // after an odd number of growths since the group was settled.
    if (headAtBack(*group)) {
        for (size_t i = it.node->slot; i > 0;) {
            const Entry& e = entries[--i];
            if (e.node != nullptr && it.colours->matches(e.colour())) {
                it.node = e.node;
                return;
            }
        }
    } else {
        for (size_t i = it.node->slot + 1; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            if (e.node != nullptr && it.colours->matches(e.colour())) {
                it.node = e.node;
                return;
            }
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
                           const Entry& node)
{
    if (!ZoneSignature::mayNest(signature, node.signature)) {
        return dbm::DIFFERENT;
    }
    return zones->relation(dbm, node.zone);
}

void CSS::signFederation(const dbm::fed_t& zone)
{
    signatures.clear();
    for (const dbm::FedNode* f = zone.first(); f != nullptr; f = f->next) {
        signatures.push_back({f->dbm.getMatrix(), signatureOf(f->dbm)});
    }
}

bool CSS::mayNestWithSigned(const ZoneSignature& signature) const
{
    for (const SignedDbm& s : signatures) {
        if (ZoneSignature::mayNest(s.signature, signature)) {
            return true;
        }
    }
    return false;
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
    return relationWithSigned(zone, hook, entryFor(node));
}

bool CSS::relationWithSigned(const dbm::fed_t& zone, int32_t hook, const Entry& node)
{
    if (zone.isEmpty() || node.hookValue > hook) {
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
    return relateAndEliminateSigned(zone, hook, entryFor(node));
}

CSS::Elimination CSS::relateAndEliminateSigned(dbm::fed_t& zone, int32_t hook,
                                               const Entry& node)
{
    FedWalk walk(zone);
    while (!walk.done()) {
        bool eliminate = false;
        switch (relateToNode(walk.dbm(), signedAs(walk.dbm()), node)) {
        case dbm::SUPERSET:
            if (node.hookValue >= hook) {
                return Elimination::COVERS_NODE;
            }
            break;
        case dbm::EQUAL:
            if (hook < node.hookValue) {
                return Elimination::COVERS_NODE;
            }
            eliminate = true;
            break;
        case dbm::SUBSET:
            eliminate = hook >= node.hookValue;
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
    Group* group = findGroup(key);
    if (group == nullptr) {
        return false;
    }
    const int32_t hook = evaluateStateHook(key.state);
    // The signatures of the zone's DBMs, taken once for every node.
    signFederation(zone);
    settle(*group);
    const WalkGuard guard(*this, group);
    // In chain order: from the back.
    const std::vector<Entry>& entries = group->entries;
    for (size_t i = entries.size(); i > 0;) {
        const Entry& q = entries[--i];
        if (q.node == nullptr || !search.matches(q.colour())) {
            continue;
        }
        if (!relate.contains(q.colour())) {
            throw Bug("CSS::eliminateCovered found a node of a colour it does not relate");
        }
        // Most nodes nest with no DBM of the zone: nothing to relate.  A
        // zone that is not empty stays so until the node that covers it.
        if (!zone.isEmpty() && !mayNestWithSigned(q.signature)) {
            continue;
        }
        const Elimination g = relateAndEliminateSigned(zone, hook, q);
        if (g == Elimination::COVERED) {
            return true;
        }
        if (g == Elimination::COVERS_NODE && removable.contains(q.colour())) {
            remove(q.node, nullptr);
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
