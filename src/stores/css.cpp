#include "stores/css.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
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
#include "stores/signature_probe.h"

using dbm::Relation;

const CSS::ColourSet CSS::ALL_COLOURS;

// ---------------------------------------------------------------------------
// Colour sets and keys

CSS::ColourSet::ColourSet(std::initializer_list<int32_t> list) : colours(list)
{
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    for (int32_t c : colours) {
        if (uint32_t(c) < 64) {
            low |= uint64_t(1) << c;
        }
    }
}

bool CSS::ColourSet::containsHigh(int32_t colour) const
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
    handlesOf = nullptr;
    // Read once: the compiler cannot tell that the stores below leave the
    // state alone.
    const uint32_t n = s->processCount;
    const Location* const* from = s->locations;
    locations.resize(n);
    uint32_t* out = locations.data();
    for (uint32_t p = 0; p < n; ++p) {
        out[p] = uint32_t(from[p]->index);
    }
    locationHash = base::hashWords(out, n, 0);
    integerHash = base::hashWords(s->integers.data(), uint32_t(s->integers.size()), 0);
    const uint32_t both[2] = {locationHash, integerHash};
    nodeHash = base::hashWords(both, 2, 0);
}

void CSS::StateKey::setAs(const StateKey& other, SymbolicState* s)
{
    state = s;
    handlesOf = nullptr;
    locationHash = other.locationHash;
    integerHash = other.integerHash;
    nodeHash = other.nodeHash;
    locations.assign(other.locations.begin(), other.locations.end());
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

// A node alone in its discrete state costs what it did before groups: the
// group's place shares the signature's words.
static_assert(sizeof(void*) != 8 || sizeof(CSS::node_t) == 64,
              "a node alone in its discrete state grew");

CSS::CSS(System* system, bool compact)
    : system(system), processCount(system->getProcessCount()),
      integerCount(uint32_t(system->getStateSlotCount())),
      metaCount(uint32_t(system->getMetaSlotCount())), growths(0), walked(nullptr),
      groupBytes(0), colourCounts(1, -1)
{
    // The storages share one allocator and hold it; the set needs none.
    base::Ref<base::DataAllocator> allocator(new base::DataAllocator());
    discrete.reset(storage::makeDiscreteStorage(allocator.get(), 0, compact ? 1 : 0));
    zones.reset(storage::makeZoneStorage(allocator.get(), 0, compact ? 3 : 1));
    // The groups keep the summaries of their zones, where the merge walk
    // reads them; the storage's own would cost as much again.
    zones->leaveSummariesToCaller();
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
            freeGroup(static_cast<Group*>(n));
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
    return pool.bytes() + groupBytes;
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
    // The zone storage's table only finds equal zones again (handles and
    // every order come from elsewhere), so it takes the quicker hash;
    // hashDbm's values stay for the bit-state tables, where they decide.
    const uint32_t dim = dbm.getDimension();
    return zones->store(dbm, dbm.isEmpty() ? uint32_t(dbm.getWord())
                                           : base::hashWordsQuick(dbm.getMatrix(), dim * dim, 0));
}

void CSS::insert(const StateKey& key, const dbm::dbm_t& dbm, int32_t colour, node_t* node)
{
    link(key, dbm, colour, node, true, Signing::FRESH);
}

void CSS::link(const StateKey& key, const dbm::dbm_t& dbm, int32_t colour, node_t* node,
               bool withZone, Signing signing)
{
    VESKAR_ASSERT(colour > 0 && size_t(colour) < colourCounts.size());
    SymbolicState* s = key.state;
    int32_t* meta = s->metaIntegers.data();
    // The discrete storages never free an entry by itself, so only the zone
    // (and a group made for the node) has to be given back should a later
    // step fail.
    // Interned: the handles that a walk of the state's nodes found are
    // those the storage would give.
    // The storage is asked in the same order either way.
    const bool known = key.handlesOf == this;
    if (!known) {
        key.integerHandle = discrete->storeIntegers(s->integers.data(), integerCount,
                                                    key.integerHash);
    }
    node->metaIntegers = discrete->storeIntegers(meta, metaCount,
                                                 base::hashWords(meta, metaCount, 0));
    if (!known) {
        key.locationHandle = discrete->storeLocationIndices(key.locations.data(), processCount,
                                                            key.locationHash);
        key.handlesOf = this;
    }
    VESKAR_ASSERT(sameDiscreteState(key, key.locationHandle, key.integerHandle));
    node->integers = key.integerHandle;
    node->locations = key.locationHandle;
    // Without its zone the node holds handle 0, which release skips.
    node->zone = withZone ? storeZone(dbm) : 0;
    node->hookValue = evaluateStateHook(s);
    node->colourWord = uint32_t(colour) | WAITING;
    node->hash = key.nodeHash;
    const ZoneSignature signature = signatureFor(dbm, signing);
    Group* made = nullptr;
    bool listed = false;
    try {
        // Whatever may fail comes before the node is linked.
        Group* group = findGroup(node->hash, node->locations, node->integers);
        Entry nearby[GROUP_FROM - 1];
        uint32_t count = 0;
        if (group != nullptr) {
            group = withRoom(settle(group));
        } else {
            count = collect(node->hash, node->locations, node->integers, nullptr, nearby);
            if (count + 1 == GROUP_FROM) {
                made = newGroup(GROUP_FROM);
                made->hash = node->hash;
                made->locations = node->locations;
                made->integers = node->integers;
                made->growthsSeen = growths;
                // A table that cannot grow has linked the group all the same.
                listed = true;
                groups.insert(made);
                group = made;
                spreadGroups();
            }
        }
        const uint32_t buckets = table.getBucketCount();
        try {
            table.insert(node);
        } catch (...) {
            // Linked at the head of its chain, though the table could not
            // grow: the caller keeps the node.
            table.remove(node);
            throw;
        }
        if (table.getBucketCount() != buckets) {
            ++growths;  // every chain, and so every group's order, was reversed
        }
        // Nothing fails from here on.
        if (group == nullptr && count == 0) {
            node->colourWord |= ALONE;
        }
        for (uint32_t i = 0; i < count; ++i) {
            nearby[i].node->clearFlag(ALONE);
        }
        if (made != nullptr) {
            for (uint32_t i = 0; i < count; ++i) {
                join(*made, nearby[i].node, nearby[i].signature);
            }
        }
        if (group != nullptr) {
            join(*group, node, signature);
        } else {
            node->place.signature = signature;
        }
    } catch (...) {
        if (listed) {
            groups.remove(made);
        }
        if (made != nullptr) {
            freeGroup(made);
        }
        zones->release(node->zone);
        throw;
    }
    ++colourCounts[size_t(colour)];
}

CSS::node_t* CSS::linkNew(const StateKey& key, const dbm::dbm_t& dbm, int32_t colour,
                          bool withZone, Signing signing)
{
    node_t* node = allocateNode();
    try {
        link(key, dbm, colour, node, withZone, signing);
    } catch (...) {
        freeNode(node);
        throw;
    }
    return node;
}

CSS::node_t* CSS::insertNew(const StateKey& key, const dbm::dbm_t& dbm, int32_t colour,
                            Signing signing)
{
    return linkNew(key, dbm, colour, true, signing);
}

CSS::node_t* CSS::insertPassed(const StateKey& key, const dbm::dbm_t& dbm, int32_t colour,
                               Signing signing)
{
    node_t* node = linkNew(key, dbm, colour, false, signing);
    try {
        node->colourWord |= PASSED;
        syncEntry(node);
        // The merge reads the zone from dbm only.
        mergePassed(node, &dbm);
        if (node->colour() != 0 && !node->hasFlag(MERGED)) {
            node->zone = storeZone(dbm);
            syncEntry(node);
        }
    } catch (...) {
        // A node without its zone must not stay; it is still waiting, so
        // its removal keeps the memory for the caller to free.
        if (node->colour() != 0) {
            remove(node, nullptr);
        }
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
    if (link == nullptr && node->hasFlag(GROUPED)) {
        link = linkTo(node);
    }
    if (link != nullptr) {
        VESKAR_ASSERT(*link == node);
        *link = node->next;
        node->next = nullptr;
        table.noteUnlinked();
    } else {
        table.remove(node);
    }
    releaseParts(node);
    if (node->hasFlag(GROUPED)) {
        leaveGroup(node);
    }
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
    syncEntry(node);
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
                syncEntry(node);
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
    syncEntry(node);
}

void CSS::markPassed(void* entry, const dbm::dbm_t* dbm)
{
    node_t* node = nodeOf(entry);
    if (node->hasFlag(PASSED)) {
        return;
    }
    node->colourWord |= PASSED;
    syncEntry(node);
    mergePassed(node, dbm);
}

// ---------------------------------------------------------------------------
// Groups

size_t CSS::Group::bytesFor(uint32_t capacity, uint32_t record)
{
    static_assert(sizeof(Group) % alignof(Entry) == 0, "the entries follow the header");
    static_assert(sizeof(Entry) % alignof(SignatureSpan) == 0, "the spans follow them");
    return sizeof(Group) + size_t(capacity) * (sizeof(Entry) + record) +
           spanCount(capacity) * sizeof(SignatureSpan);
}

CSS::Group* CSS::newGroup(uint32_t capacity)
{
    const uint32_t record = zones->summarySize();
    const size_t bytes = Group::bytesFor(capacity, record);
    Group* group = new (::operator new(bytes)) Group();  // counts of 0
    group->capacity = capacity;
    group->record = record;
    groupBytes += bytes;
    return group;
}

void CSS::freeGroup(Group* group)
{
    groupBytes -= Group::bytesFor(group->capacity, group->record);
    group->~Group();
    ::operator delete(group);
}

CSS::Group* CSS::withRoom(Group* group)
{
    if (group->size == group->capacity && group->dead != 0) {
        compact(*group, group->size);
    }
    if (group->size < group->capacity) {
        return group;
    }
    return resized(group);
}

CSS::Group* CSS::resized(Group* group)
{
    VESKAR_ASSERT(group->dead == 0 && group != walked);
    // Room for a quarter more: the entries are most of a group's memory,
    // and most groups stay small.
    Group* grown = newGroup(group->live + group->live / 4 + 2);
    grown->hash = group->hash;
    grown->locations = group->locations;
    grown->integers = group->integers;
    grown->growthsSeen = group->growthsSeen;
    grown->live = group->live;
    grown->size = group->size;
    std::uninitialized_copy(group->entries(), group->entries() + group->size, grown->entries());
    for (uint32_t i = 0; i < grown->size; ++i) {
        grown->entries()[i].node->place.member.group = grown;
    }
    if (grown->record == group->record) {
        std::copy(group->summary(0), group->summary(group->size), grown->summary(0));
    } else {
        // The storage has come to keep summaries since the group was made.
        for (uint32_t i = 0; i < grown->size; ++i) {
            copySummary(*grown, i);
        }
    }
    makeSpans(*grown);
    // In the group's place in its chain.
    HashNode** link = &groups.bucketOf(group->hash);
    while (*link != group) {
        VESKAR_ASSERT(*link != nullptr);
        link = &(*link)->next;
    }
    grown->next = group->next;
    *link = grown;
    freeGroup(group);
    return grown;
}

void CSS::join(Group& group, node_t* node, const ZoneSignature& signature)
{
    VESKAR_ASSERT(group.size < group.capacity);
    const uint32_t slot = group.size++;
    new (&group.entries()[slot])
        Entry{node, signature, node->hookValue, 0, node->zone, node->metaIntegers};
    node->place.member.group = &group;
    node->place.member.slot = slot;
    node->colourWord |= GROUPED;
    ++group.live;
    copySummary(group, slot);
    syncEntry(node);
    spanJoined(group, slot);
}

void CSS::spanJoined(Group& group, uint32_t slot)
{
    if (!group.spanned()) {
        return;
    }
    const ZoneSignature& signature = group.entries()[slot].signature;
    for (uint32_t width : {BLOCK, WIDE}) {
        SignatureSpan& span = group.spans(width)[slot / width];
        if (slot % width == 0) {
            span = SignatureSpan(signature);
        } else {
            span.add(signature);
        }
    }
}

void CSS::makeSpans(Group& group)
{
    for (uint32_t slot = 0; slot < group.size; ++slot) {
        spanJoined(group, slot);
    }
}

void CSS::resign(node_t* node, const ZoneSignature& signature)
{
    if (!node->hasFlag(GROUPED)) {
        node->place.signature = signature;
        return;
    }
    Group& group = *node->place.member.group;
    const uint32_t slot = node->place.member.slot;
    group.entries()[slot].signature = signature;
    if (group.spanned()) {
        group.spans(BLOCK)[slot / BLOCK].add(signature);
        group.spans(WIDE)[slot / WIDE].add(signature);
    }
}

void CSS::syncEntry(node_t* node)
{
    if (node->hasFlag(GROUPED)) {
        Group& group = *node->place.member.group;
        const uint32_t slot = node->place.member.slot;
        Entry& e = group.entries()[slot];
        e.flags = node->colourWord & (COLOUR_MASK | PASSED | MERGED);
        if (e.zone != node->zone) {
            // A handle is not taken again while a node holds it: the same
            // handle is the same zone.
            e.zone = node->zone;
            copySummary(group, slot);
        }
        e.metaIntegers = node->metaIntegers;
    }
}

void CSS::copySummary(Group& group, uint32_t slot) const
{
    if (group.record != 0) {
        zones->copySummary(group.entries()[slot].zone, group.summary(slot));
    }
}

bool CSS::summaryAgrees(const Group& group, uint32_t slot) const
{
    if (group.record == 0) {
        return true;
    }
    std::vector<int8_t> stored(zones->summarySize());
    zones->copySummary(group.entries()[slot].zone, stored.data());
    return stored.size() == group.record &&
           std::equal(stored.begin(), stored.end(), group.summary(slot));
}

void CSS::leaveGroup(node_t* node)
{
    Group* group = node->place.member.group;
    Entry& e = group->entries()[node->place.member.slot];
    e.node = nullptr;
    e.flags = 0;  // no merge walk takes it for a candidate
    node->colourWord &= ~GROUPED;
    --group->live;
    ++group->dead;
    if (group != walked) {
        loosen(group);
    }
}

void CSS::loosen(Group* group)
{
    if (group->live >= GROUP_FROM) {
        return;
    }
    for (uint32_t i = 0; i < group->size; ++i) {
        const Entry& e = group->entries()[i];
        if (e.node != nullptr) {
            e.node->colourWord &= ~GROUPED;
            e.node->place.signature = e.signature;
        }
    }
    groups.remove(group);
    freeGroup(group);
}

HashNode** CSS::linkTo(const node_t* node)
{
    // The node's chain holds the nodes of its group in the group's order,
    // among those of other states: the walk starts at the nearest node of
    // the group before it in the chain, else at the head.
    const Group& group = *node->place.member.group;
    const Entry* entries = group.entries();
    const uint32_t slot = node->place.member.slot;
    HashNode** link = nullptr;
    if (headAtBack(group)) {
        for (uint32_t i = slot + 1; i < group.size && link == nullptr; ++i) {
            if (entries[i].node != nullptr) {
                link = &entries[i].node->next;
            }
        }
    } else {
        for (uint32_t i = slot; i > 0 && link == nullptr;) {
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

CSS::Group* CSS::settleAnew(Group* settled)
{
    Group& group = *settled;
    if (!headAtBack(group)) {
        Entry* entries = group.entries();
        for (uint32_t i = 0, j = group.size; i + 1 < j; ++i) {
            --j;
            std::swap(entries[i], entries[j]);
            std::swap_ranges(group.summary(i), group.summary(i + 1), group.summary(j));
        }
        group.growthsSeen = growths;
        compact(group, 0);
    } else if (wantsCompact(group)) {
        compact(group, group.size);
    }
    // A group that merges and removals have thinned gives back the room it
    // no longer needs: each entry's room holds a summary.
    // Without the memory for the copy it keeps the room.
    if (wantsShrink(group)) {
        try {
            return resized(settled);
        } catch (const std::bad_alloc&) {
        }
    }
    return settled;
}

void CSS::compact(Group& group, uint32_t placed)
{
    Entry* entries = group.entries();
    if (group.dead != 0) {
        uint32_t kept = 0;
        while (kept < group.size && entries[kept].node != nullptr) {
            ++kept;
        }
        placed = std::min(placed, kept);
        // Each run of entries after the first empty one moves up at once,
        // with its summaries.
        for (uint32_t i = kept; i < group.size;) {
            if (entries[i].node == nullptr) {
                ++i;
                continue;
            }
            uint32_t end = i + 1;
            while (end < group.size && entries[end].node != nullptr) {
                ++end;
            }
            std::copy(entries + i, entries + end, entries + kept);
            std::memmove(group.summary(kept), group.summary(i), size_t(end - i) * group.record);
            kept += end - i;
            i = end;
        }
        group.size = kept;
        group.dead = 0;
    }
    for (uint32_t i = placed; i < group.size; ++i) {
        entries[i].node->place.member.slot = i;
    }
    makeSpans(group);
}

void CSS::spreadGroups()
{
    // Each group a lookup passes in its chain costs a miss on the group's
    // header, which lies with the group's entries: the groups keep at most
    // one for every two buckets, not the two per bucket of the node table.
    // A growth that fails leaves the table as it was.
    if (groups.getCount() > groups.getBucketCount() / 2) {
        groups.grow();
    }
}

CSS::Group* CSS::findGroup(const StateKey& key) const
{
    if (key.handlesOf == this) {
        // Interned: equal vectors have equal handles.
        Group* g = findGroup(key.nodeHash, key.locationHandle, key.integerHandle);
        VESKAR_ASSERT(g == nullptr || sameDiscreteState(key, g->locations, g->integers));
        return g;
    }
    for (HashNode* n = groups.bucket(groups.bucketIndex(key.nodeHash)); n != nullptr;
         n = n->next) {
        Group* g = static_cast<Group*>(n);
        if (g->hash == key.nodeHash && sameDiscreteState(key, g->locations, g->integers)) {
            return g;
        }
    }
    return nullptr;
}

CSS::Group* CSS::findGroup(uint32_t hash, storage::handle_t locations,
                           storage::handle_t integers) const
{
    for (HashNode* n = groups.bucket(groups.bucketIndex(hash)); n != nullptr; n = n->next) {
        Group* g = static_cast<Group*>(n);
        // Interned: equal vectors have equal handles.
        if (g->hash == hash && g->locations == locations && g->integers == integers) {
            return g;
        }
    }
    return nullptr;
}

uint32_t CSS::collect(uint32_t hash, storage::handle_t locations, storage::handle_t integers,
                     const StateKey* key, Entry* views) const
{
    uint32_t count = 0;
    for (HashNode* n = table.bucket(table.bucketIndex(hash)); n != nullptr; n = n->next) {
        const node_t* node = static_cast<const node_t*>(n);
        if (node->hash != hash) {
            continue;
        }
        // Interned: equal vectors have equal handles.  A key gives the
        // vectors themselves.
        if (key != nullptr ? sameDiscreteState(*key, node->locations, node->integers)
                           : node->locations == locations && node->integers == integers) {
            VESKAR_ASSERT(count + 1 < GROUP_FROM && !node->hasFlag(GROUPED));
            views[count++] = viewOf(node);
            if (key != nullptr) {
                locations = node->locations;
                integers = node->integers;
                key = nullptr;
            }
        }
    }
    std::reverse(views, views + count);
    return count;
}

void CSS::nodesOf(const node_t* node, const StateKey* key, StateNodes& nodes)
{
    nodes.group = node != nullptr ? (node->hasFlag(GROUPED) ? node->place.member.group : nullptr)
                                  : findGroup(*key);
    if (nodes.group != nullptr) {
        nodes.group = settle(nodes.group);
        nodes.entries = nodes.group->entries();
        nodes.size = nodes.group->size;
    } else if (node != nullptr) {
        nodes.entries = nodes.collected;
        nodes.size = collect(node->hash, node->locations, node->integers, nullptr, nodes.collected);
    } else {
        nodes.entries = nodes.collected;
        nodes.size = collect(key->nodeHash, 0, 0, key, nodes.collected);
    }
}

void CSS::prefetchEntries(const StateNodes& nodes)
{
    // A walk reads the entries from the back, a line after the other: the
    // lines it starts with are asked for at once.
    constexpr size_t LINE = 64;
    constexpr size_t LINES = 16;
    if (nodes.group == nullptr || nodes.size == 0) {
        return;
    }
    const char* first = reinterpret_cast<const char*>(nodes.entries);
    const size_t bytes = size_t(nodes.size) * sizeof(Entry);
    for (size_t back = 1, n = 0; back <= bytes && n < LINES; back += LINE, ++n) {
        __builtin_prefetch(first + bytes - back);
    }
    // The covering walk tests the spans of the last runs before it reads
    // an entry; they lie beyond every entry's room, lines away.
    if (nodes.group->spanned()) {
        const uint32_t last = nodes.size - 1;
        __builtin_prefetch(&nodes.group->spans(WIDE)[last / WIDE]);
        const SignatureSpan* narrow = nodes.group->spans(BLOCK);
        for (uint32_t run = last / BLOCK + 1, n = 0; run > 0 && n < SPAN_RUNS; --run, ++n) {
            __builtin_prefetch(&narrow[run - 1]);
        }
    }
}

CSS::Entry CSS::viewOf(const node_t* node)
{
    if (node->hasFlag(GROUPED)) {
        return entryFor(node);
    }
    return Entry{const_cast<node_t*>(node), node->place.signature, node->hookValue,
                 node->colourWord & (COLOUR_MASK | PASSED | MERGED), node->zone,
                 node->metaIntegers};
}

uint64_t CSS::hookAndFlags(int32_t hookValue, uint32_t flags)
{
    static_assert(offsetof(Entry, flags) == offsetof(Entry, hookValue) + sizeof(int32_t),
                  "an entry's hook value and flags are read as one word");
    const int32_t both[2] = {hookValue, int32_t(flags)};
    uint64_t word;
    std::memcpy(&word, both, sizeof(word));
    return word;
}

uint64_t CSS::hookAndFlags(const Entry& e)
{
    uint64_t word;
    std::memcpy(&word, &e.hookValue, sizeof(word));
    return word;
}

uint64_t CSS::mergeKey(const Entry& e)
{
    return hookAndFlags(e) & hookAndFlags(-1, COLOUR_MASK | PASSED);
}

// Keeps the group while its nodes are walked, and loosens it afterwards
// should the walk have left one node or none.
class CSS::WalkGuard {
public:
    WalkGuard(CSS& css, Group* group) : css(css), group(group) { css.walked = group; }
    ~WalkGuard()
    {
        css.walked = nullptr;
        if (group != nullptr) {
            css.loosen(group);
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
    StateNodes nodes;
    if (p->hasFlag(ALONE)) {
        // Nothing to merge with: most states of a sparse search have one
        // zone, and the chain walk would miss the cache for nothing.
#ifdef VESKAR_CHECKS
        nodesOf(p, nullptr, nodes);
        VESKAR_ASSERT(nodes.size == 1 && nodes.entries[0].node == p);
#endif
        return;
    }
    nodesOf(p, nullptr, nodes);
    prefetchEntries(nodes);
    const WalkGuard guard(*this, nodes.group);
    // The walk follows the table's chain from its head: the entries from
    // the back.  Removals only empty entries, so the places stay.
    Entry* entries = nodes.entries;
    uint32_t place = nodes.size;
    if (nodes.group != nullptr) {
        place = p->place.member.slot + 1;  // settled: the places are right
    } else {
        while (place > 0 && entries[place - 1].node != p) {
            --place;
        }
    }
    VESKAR_ASSERT(place > 0 && place <= nodes.size && entries[place - 1].node == p);
    const Entry& pe = entries[place - 1];
    VESKAR_ASSERT(pe.hasFlag(PASSED));
    dbm::dbm_t d;
    ZoneSignature signature = pe.signature;
    bool loaded = false;
    bool grown = false;
    // Of p, which the walk does not change until its end.
    const storage::handle_t meta = p->metaIntegers;
    const bool pMerged = pe.hasFlag(MERGED);
    // The candidates (place + 1) below place k: of the same colour and hook,
    // and no gap between the zones on some pair of clocks (the signatures
    // tell), since zones apart have no relation or union to test.  The
    // walk hints the stored zones of the candidates ahead, whose handles
    // their entries hold: a candidate is mostly decided by the first bytes
    // of its zone, too soon for a hint one candidate ahead.  Only the
    // candidate walked can go on the way.
    // The signatures' test is ZoneSignature::apart with the halves of the
    // subject's words swapped once for the walk rather than those of every
    // entry: nearly nine entries in ten walked are not candidates.
    uint64_t opposite[3];
    auto swapped = [&]() {
        const bool bits = (signature.words[0] & (uint64_t(1) << 63)) == 0;  // sums tell no gap
        auto swap = [](uint64_t w) { return (w << 32) | (w >> 32); };
        opposite[0] = bits ? ~swap(signature.words[0]) : 0;
        opposite[1] = bits ? swap(signature.words[1]) : 0;
        opposite[2] = bits ? swap(signature.words[2]) : 0;
    };
    swapped();
    // The merge key spares the test a read of the entry's node: an emptied
    // entry has no flags, and p's own place is asked only of the few
    // entries that pass.
    const uint64_t want = mergeKey(pe);
    const uint32_t own = place - 1;
    auto candidateBelow = [&](uint32_t k) {
        const uint64_t o0 = opposite[0];
        const uint64_t o1 = opposite[1];
        const uint64_t o2 = opposite[2];
        for (; k > 0; --k) {
            const Entry& e = entries[k - 1];
            if (mergeKey(e) == want &&
                ((o1 & e.signature.words[1]) | (o2 & ~e.signature.words[0]) |
                 (o0 & e.signature.words[2])) == 0 &&
                k - 1 != own) {
                break;
            }
        }
        return k;
    };
    // The group's summary copies, `record` bytes an entry (null for none);
    // the group stays in place while it is walked.
    const int8_t* copies =
        nodes.group != nullptr && nodes.group->record != 0 ? nodes.group->summary(0) : nullptr;
    const uint32_t record = copies != nullptr ? nodes.group->record : 0;
    auto hint = [&](uint32_t k) {
        if (k == 0) {
            return;
        }
        if (copies != nullptr) {
            // The first and the last line, then any between: the second
            // line without a test, as beyond a short copy it lies in the
            // entry walked before.
            const char* at = reinterpret_cast<const char*>(copies + size_t(k - 1) * record);
            __builtin_prefetch(at);
            __builtin_prefetch(at + 64);
            __builtin_prefetch(at + record - 1);
            for (uint32_t b = 128; b < record; b += 64) {
                __builtin_prefetch(at + b);
            }
        } else {
            zones->prefetch(entries[k - 1].zone);
        }
    };
    // The next HINTED candidates, nearest first (0 for none).
    constexpr uint32_t HINTED = 4;
    uint32_t ahead[HINTED];
    auto fromTheTop = [&]() {
        uint32_t k = nodes.size;
        for (uint32_t t = 0; t < HINTED; ++t) {
            k = k > 0 ? candidateBelow(k) : 0;
            ahead[t] = k;
            hint(k);
            k = k > 0 ? k - 1 : 0;
        }
    };
    // The summaries' test of d as it is now (null where there is none).
    storage::MergeGapTest* gaps = nullptr;
    bool gapsAsked = false;
    fromTheTop();
    while (ahead[0] > 0) {
        const uint32_t slot = ahead[0] - 1;
        Entry& r = entries[slot];
        for (uint32_t t = 0; t + 1 < HINTED; ++t) {
            ahead[t] = ahead[t + 1];
        }
        const uint32_t last = ahead[HINTED - 2];
        ahead[HINTED - 1] = last > 1 ? candidateBelow(last - 1) : 0;
        hint(ahead[HINTED - 1]);
        VESKAR_ASSERT(r.zone == r.node->zone && r.metaIntegers == r.node->metaIntegers);
        VESKAR_ASSERT(nodes.group == nullptr || summaryAgrees(*nodes.group, slot));
        if (r.metaIntegers != meta) {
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
        if (grown || pMerged || r.hasFlag(MERGED)) {
            const Relation rel = relateToNode(d, signature, r);
            if (rel == dbm::SUBSET) {
                remove(p, nullptr);
                return;
            }
            if (rel == dbm::SUPERSET || rel == dbm::EQUAL) {
                remove(r.node, nullptr);
                r.node = nullptr;
                r.flags = 0;
                continue;
            }
        }
        // The group's copy of the summary spares the zone storage most
        // candidates, which the summaries' test rejects through a direct
        // call, asked for once for each d.
        bool merged;
        if (copies != nullptr) {
            const int8_t* codes = copies + size_t(slot) * record;
            if (!gapsAsked) {
                gaps = zones->mergeGapTest(d);
                gapsAsked = true;
            }
            merged = gaps != nullptr
                         ? !gaps->showsGap(codes) && zones->mergeIfConvex(d, r.zone, nullptr)
                         : zones->mergeIfConvex(d, r.zone, codes);
        } else {
            merged = zones->mergeIfConvex(d, r.zone);
        }
        if (merged) {
            gapsAsked = false;
            remove(r.node, nullptr);
            r.node = nullptr;
            r.flags = 0;
            grown = true;
            signature = signatureOf(d);
            swapped();
            // The union may now merge with a node already passed over.
            fromTheTop();
        }
    }
    if (grown) {
        const storage::handle_t merged = storeZone(d);
        zones->release(p->zone);
        p->zone = merged;
        p->colourWord |= MERGED;
        resign(p, signature);
        syncEntry(p);
    }
}

// ---------------------------------------------------------------------------
// Lookup and iteration

bool CSS::sameDiscreteState(const StateKey& key, storage::handle_t locations,
                            storage::handle_t integers) const
{
    return discrete->equalLocationIndices(key.locations.data(), processCount, locations) &&
           discrete->equalIntegers(key.state->integers.data(), integerCount, integers);
}

CSS::iterator CSS::find(const StateKey& key, const ColourSet& colours) const
{
    if (const Group* group = findGroup(key)) {
        const Entry* entries = group->entries();
        const uint32_t n = group->size;
        const bool fromBack = headAtBack(*group);
        for (uint32_t k = 0; k < n; ++k) {
            const Entry& e = entries[fromBack ? n - 1 - k : k];
            if (e.node != nullptr && colours.matches(e.colour())) {
                return iterator{&colours, e.node};
            }
        }
        return iterator{&colours, nullptr};
    }
    for (HashNode* n = table.bucket(table.bucketIndex(key.nodeHash)); n != nullptr; n = n->next) {
        node_t* node = static_cast<node_t*>(n);
        if (node->hash == key.nodeHash && colours.matches(node->colour()) &&
            sameDiscreteState(key, node->locations, node->integers)) {
            return iterator{&colours, node};
        }
    }
    return iterator{&colours, nullptr};
}

void CSS::nextSame(iterator& it) const
{
    const node_t* current = it.node;
    it.node = nullptr;
    if (!current->hasFlag(GROUPED)) {
        for (HashNode* n = current->next; n != nullptr; n = n->next) {
            node_t* node = static_cast<node_t*>(n);
            if (node->locations == current->locations && node->integers == current->integers &&
                it.colours->matches(node->colour())) {
                it.node = node;
                return;
            }
        }
        return;
    }
    const Group& group = *current->place.member.group;
    const Entry* entries = group.entries();
    const uint32_t slot = current->place.member.slot;
    // Chain order runs from the back of the entries, or from the front
    // after an odd number of growths since the group was settled.
    if (headAtBack(group)) {
        for (uint32_t i = slot; i > 0;) {
            const Entry& e = entries[--i];
            if (e.node != nullptr && it.colours->matches(e.colour())) {
                it.node = e.node;
                return;
            }
        }
    } else {
        for (uint32_t i = slot + 1; i < group.size; ++i) {
            const Entry& e = entries[i];
            if (e.node != nullptr && it.colours->matches(e.colour())) {
                it.node = e.node;
                return;
            }
        }
    }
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
    return relateToNode(dbm, signature, node, nullptr);
}

Relation CSS::relateToNode(const dbm::dbm_t& dbm, const ZoneSignature& signature,
                           const Entry& node, const int8_t* codes)
{
    if (!ZoneSignature::mayNest(signature, node.signature)) {
        return dbm::DIFFERENT;
    }
    VESKAR_ASSERT(node.zone == node.node->zone);
    if (codes != nullptr && dbm.getMatrix() != summarised) {
        summarise(dbm);
    }
    return codes != nullptr && summarisedHas
               ? zones->relationSummarised(dbm, summary.data(), node.zone, codes)
               : zones->relation(dbm, node.zone);
}

void CSS::summarise(const dbm::dbm_t& dbm)
{
    // A group keeps copies once the zone storage fixed their size by the
    // first zone stored; the set never clears the storage.
    if (summary.empty()) {
        summary.resize(zones->summarySize());
    }
    VESKAR_ASSERT(summary.size() == zones->summarySize());
    summarised = dbm.getMatrix();
    summarisedHas = zones->summariseDbm(dbm, summary.data());
}

void CSS::signFederation(const dbm::fed_t& zone, std::vector<KnownSignature>& into,
                         const KnownSignature* known, size_t count)
{
    into.clear();
    for (const dbm::FedNode* f = zone.first(); f != nullptr; f = f->next) {
        into.push_back({f->dbm.getMatrix(), signatureKnownOr(f->dbm, known, count)});
    }
}

ZoneSignature CSS::signatureFor(const dbm::dbm_t& dbm, Signing signing) const
{
    if (signing == Signing::RELATED) {
        // Every DBM signed is still in the zone or gone, so no other block
        // has taken its address.
        for (const SignedDbm& s : signatures) {
            if (s.matrix == dbm.getMatrix()) {
                VESKAR_ASSERT(std::equal(s.signature.words, s.signature.words + 3,
                                         signatureOf(dbm).words));
                return s.signature;
            }
        }
    }
    return signatureKnownOr(dbm);
}

ZoneSignature CSS::signatureKnownOr(const dbm::dbm_t& dbm, const KnownSignature* known,
                                   size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (known[i].matrix == dbm.getMatrix()) {
            VESKAR_ASSERT(std::equal(known[i].signature.words, known[i].signature.words + 3,
                                     signatureOf(dbm).words));
            return known[i].signature;
        }
    }
    return signatureOf(dbm);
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

bool CSS::mayNestWithSigned(const SignatureSpan& span) const
{
    for (const SignedDbm& s : signatures) {
        if (span.mayNestWithSome(s.signature)) {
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
    signatures.push_back({dbm.getMatrix(), signatureKnownOr(dbm)});
    return signatures.back().signature;
}

bool CSS::relationWithNode(const dbm::fed_t& zone, int32_t hook, const node_t* node)
{
    signFederation(zone);
    return relationWithSigned(zone, hook, viewOf(node));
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
    return relateAndEliminateSigned(zone, hook, viewOf(node));
}

CSS::Elimination CSS::relateAndEliminateSigned(dbm::fed_t& zone, int32_t hook,
                                               const Entry& node, const int8_t* codes)
{
    FedWalk walk(zone);
    while (!walk.done()) {
        bool eliminate = false;
        switch (relateToNode(walk.dbm(), signedAs(walk.dbm()), node, codes)) {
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

bool CSS::eliminateWith(Entry& q, const Group* group, uint32_t slot, dbm::fed_t& zone,
                        int32_t hook, bool removes)
{
    // The group's copy of the summary of the entry's zone: with the zone's
    // own it spares the zone storage most relations.
    const int8_t* codes = group != nullptr && group->record != 0 ? group->summary(slot) : nullptr;
    VESKAR_ASSERT(codes == nullptr || summaryAgrees(*group, slot));
    const Elimination g = relateAndEliminateSigned(zone, hook, q, codes);
    if (g == Elimination::COVERED) {
        return true;
    }
    if (g == Elimination::COVERS_NODE && removes) {
        remove(q.node, nullptr);
        q.node = nullptr;
    }
    return false;
}

bool CSS::eliminateCovered(const StateKey& key, dbm::fed_t& zone, const ColourSet& removable,
                           const ColourSet& relate, const ColourSet& search)
{
    signatures.clear();
    summarised = nullptr;
    StateNodes nodes;
    nodesOf(nullptr, &key, nodes);
    if (nodes.size == 0) {
        return false;
    }
    prefetchEntries(nodes);
    // An insertion of the state after the walk takes its handles from here.
    const node_t* some = nodes.group != nullptr ? nullptr : nodes.entries[0].node;
    // NOLINTNEXTLINE(clang-analyzer-core.NullDereference): a state with nodes has a group or a first node
    key.locationHandle = some != nullptr ? some->locations : nodes.group->locations;
    key.integerHandle = some != nullptr ? some->integers : nodes.group->integers;
    key.handlesOf = this;
    const WalkGuard guard(*this, nodes.group);
    const int32_t hook = evaluateStateHook(key.state);
    // When no colour is removable, relating a DBM to a node that it may
    // hold but not lie inside does nothing (no DBM goes, no node goes): the
    // walk looks only for nodes that may hold a DBM of the zone.
    const bool holdersOnly = removable.empty();
    // What the colour sets say of the colour last met: the nodes of one
    // discrete state have few colours, mostly in runs.
    int32_t colour = 0;
    bool searched = false;
    bool removes = false;
    // Which nodes the walk relates, as the zone stands: UNSIGNED until the
    // first node of the search colours signs the zone (it is related
    // unless the signatures keep it apart).  Most zones are one DBM, and
    // most nodes nest with none of the zone's DBMs: for one DBM of the bits
    // form the walk tests the entries' signatures against a probe of it.
    // A zone that is not empty stays so until the node that covers it.
    enum class Test { UNSIGNED, BITS_INSIDE, BITS_NEST, GENERAL };
    Test test = Test::UNSIGNED;
    bool one = false;
    ZoneSignature only;
    SignatureProbe probe;
    const auto choose = [&] {
        one = signatures.size() == 1 && !zone.isEmpty();
        only = one ? signatures.front().signature : ZoneSignature();
        probe = SignatureProbe(only);
        test = !one || only.summed() ? Test::GENERAL
                                   : holdersOnly ? Test::BITS_INSIDE : Test::BITS_NEST;
    };
    // Whether the zone's DBMs (one: the only one) may nest with the node
    // of the signature as the walk needs it.
    const auto mayNestGenerally = [&](const ZoneSignature& q) {
        if (one) {
            return holdersOnly ? ZoneSignature::mayBeInside(only, q)
                               : ZoneSignature::mayNest(only, q);
        }
        return zone.isEmpty() || mayNestWithSigned(q);
    };
    // The next entry below i, down to start, whose signature passes the
    // test; `start` - 1 (wrapping) when none does.  The test turns away
    // nearly every entry, and only those it lets through are read
    // further; the signature of an empty entry is its node's last,
    // harmless to test.
    const auto scan = [&nodes](uint32_t i, uint32_t start, const auto& passes) {
        const Entry* const entries = nodes.entries;
        const Entry* const stop = entries + start;
        for (const Entry* e = entries + i; e != stop;) {
            --e;
            if (passes(e->signature)) {
                return uint32_t(e - entries);
            }
        }
        return start - 1;
    };
    // scan for the probe's tests, which first look at eight entries at a
    // time through their first words.  Its entry loops are written out:
    // handed to scan, they cost the walk about 1 % more on CSMA/CD.
    constexpr uint32_t EIGHT = 8;
    const auto scanEights = [&nodes](uint32_t i, uint32_t start, const auto& passes,
                                     const auto& someMay) {
        const Entry* const entries = nodes.entries;
        const Entry* const stop = entries + start;
        const Entry* e = entries + i;
        for (uint32_t eights = (i - start) / EIGHT; eights > 0; --eights) {
            if (!someMay([e](int k) -> const ZoneSignature& { return e[-1 - k].signature; })) {
                e -= EIGHT;
                continue;
            }
            for (const Entry* const eight = e - EIGHT; e != eight;) {
                --e;
                if (passes(e->signature)) {
                    return uint32_t(e - entries);
                }
            }
        }
        while (e != stop) {
            --e;
            if (passes(e->signature)) {
                return uint32_t(e - entries);
            }
        }
        return start - 1;
    };
    // Spans let the walk pass over runs of entries, once the zone is
    // signed and while it is not empty; it looks at them where it meets
    // the end of a run.  A group without spans is one run.
    const Group* spanned = nodes.group != nullptr && nodes.group->spanned() ? nodes.group : nullptr;
    // Where the walk goes on from `end`, the end of a run of BLOCK entries
    // or of the entries: the start of the widest run that ends there and
    // holds no zone that the test lets through, else `end`.
    const SignatureSpan* const narrowSpans = spanned != nullptr ? spanned->spans(BLOCK) : nullptr;
    const SignatureSpan* const wideSpans = spanned != nullptr ? spanned->spans(WIDE) : nullptr;
    // Whether some zone of the span may pass the test.
    const auto spanMay = [&](const SignatureSpan& span) {
        switch (test) {
        case Test::BITS_INSIDE:
            return probe.insideOf(span.upper);
        case Test::BITS_NEST:
            return probe.nestsWithSome(span);
        default:
            return one ? (holdersOnly ? ZoneSignature::mayBeInside(only, span.upper)
                                      : span.mayNestWithSome(only))
                       : mayNestWithSigned(span);
        }
    };
    // `end` is the end of the entries or of a run of BLOCK entries, and so
    // ends a narrow run; a wide one only at the end or at a multiple.
    const auto passOver = [&](uint32_t end) {
        static_assert((WIDE & (WIDE - 1)) == 0 && (BLOCK & (BLOCK - 1)) == 0,
                      "runs of entries are found by masks");
        if ((end & (WIDE - 1)) == 0 || end == nodes.size) {
            const uint32_t run = (end - 1) / WIDE;
            if (!spanMay(wideSpans[run])) {
                return run * WIDE;
            }
        }
        const uint32_t run = (end - 1) / BLOCK;
        return spanMay(narrowSpans[run]) ? end : run * BLOCK;
    };
    // In chain order: from the back, run by run.
    for (uint32_t end = nodes.size; end > 0;) {
        if (spanned != nullptr && test != Test::UNSIGNED && !zone.isEmpty()) {
            const uint32_t to = passOver(end);
            if (to != end) {
                end = to;
                continue;
            }
        }
        const uint32_t start = spanned != nullptr ? (end - 1) / BLOCK * BLOCK : 0;
        for (uint32_t i = end; i > start;) {
            switch (test) {
            case Test::UNSIGNED:
                i = scan(i, start, [](const ZoneSignature&) { return true; });
                break;
            case Test::BITS_INSIDE:
                i = scanEights(
                    i, start, [probe](const ZoneSignature& q) { return probe.insideOf(q); },
                    [probe](const auto& at) { return probe.firstWordsMayPass<true>(at); });
                break;
            case Test::BITS_NEST:
                i = scanEights(
                    i, start, [probe](const ZoneSignature& q) { return probe.nests(q); },
                    [probe](const auto& at) { return probe.firstWordsMayPass<false>(at); });
                break;
            case Test::GENERAL:
                i = scan(i, start, mayNestGenerally);
                break;
            }
            if (i == start - 1) {
                break;
            }
            Entry& q = nodes.entries[i];
            if (q.node == nullptr) {
                continue;
            }
            if (q.colour() != colour) {
                colour = q.colour();
                searched = search.matches(colour);
                if (searched && !relate.contains(colour)) {
                    throw Bug("CSS::eliminateCovered found a node of a colour it does not relate");
                }
                removes = removable.contains(colour);
            }
            if (!searched) {
                continue;
            }
            // The signatures of the zone's DBMs, taken once for every node, and
            // only when a node of the search colours is there: the lists of a
            // liveness check share their discrete states with others.
            if (test == Test::UNSIGNED) {
                signFederation(zone);
                choose();
                if (!mayNestGenerally(q.signature)) {
                    continue;
                }
            }
            if (eliminateWith(q, nodes.group, i, zone, hook, removes)) {
                return true;
            }
            // Relating may have signed DBMs of a zone made private, or left
            // the zone empty.
            choose();
        }
        end = start;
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
