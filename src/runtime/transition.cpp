#include "runtime/transition.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <ostream>

#include "base/hash.h"
#include "dbm/scratch.h"
#include "runtime/edge.h"
#include "runtime/hash_table.h"
#include "runtime/process.h"

namespace {

// A table node: the chain header, then the entries, null included.
struct TransitionNode : HashNode {
    Edge** entries() { return reinterpret_cast<Edge**>(this + 1); }
};

static_assert(sizeof(TransitionNode) % alignof(Edge*) == 0, "entries follow the header");

void freeNodes(HashTable& t)
{
    for (uint32_t i = 0; i < t.getBucketCount(); ++i) {
        HashNode* node = t.takeBucket(i);
        while (node != nullptr) {
            HashNode* next = node->next;
            ::operator delete(static_cast<TransitionNode*>(node));
            node = next;
        }
    }
}

// The process-wide table; what is still interned at exit goes with it.
struct TransitionTable {
    HashTable nodes;
    ~TransitionTable() { freeNodes(nodes); }
};

HashTable& table()
{
    static TransitionTable t;
    return t.nodes;
}

// The transitions of one and two edges met last, by the edges' addresses:
// most calls ask again for a transition just interned, and the cache finds
// it without hashing.  It answers only what the table would: an entry also
// holds the identities the table hashes, so that an edge made at the
// address of a freed one finds its entry only where the table would find
// the same node.
struct RecentEntry {
    Edge* first;
    Edge* second;
    int32_t identities[4];
    Transition interned;
};

// The identities hashOf reads, for one or two edges.
void identitiesOf(Edge* first, Edge* second, int32_t* ids)
{
    ids[0] = first->process->number;
    ids[1] = first->position;
    ids[2] = second != nullptr ? second->process->number : -1;
    ids[3] = second != nullptr ? second->position : -1;
}

const uint32_t RECENT_SLOTS = 1024;

RecentEntry* recent()
{
    static RecentEntry entries[RECENT_SLOTS] = {};
    return entries;
}

RecentEntry& recentSlot(Edge* first, Edge* second)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(first);
    const uintptr_t b = reinterpret_cast<uintptr_t>(second);
    const uintptr_t mixed = (a >> 4) * 0x9E3779B1u + (b >> 4);
    return recent()[(mixed ^ (mixed >> 10)) % RECENT_SLOTS];
}

// Hash of the edges' process numbers and positions (the edge numbers
// would put every select instance of an edge into one chain).
uint32_t hashOf(Edge* const* edges, uint32_t n)
{
    dbm::Scratch<uint32_t, 64> ids(2 * size_t(n));
    for (uint32_t k = 0; k < n; ++k) {
        ids[2 * k] = static_cast<uint32_t>(edges[k]->process->number);
        ids[2 * k + 1] = static_cast<uint32_t>(edges[k]->position);
    }
    return base::hashWords(ids.get(), 2 * n, 0);
}

Transition internInTable(Edge* const* edges);

bool sameEntries(Edge* const* a, Edge* const* b)
{
    while (*a != nullptr && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

} // namespace

Transition internTransition(Edge* const* edges)
{
    RecentEntry* slot = nullptr;
    int32_t ids[4];
    if (edges[0] != nullptr && (edges[1] == nullptr || edges[2] == nullptr)) {
        slot = &recentSlot(edges[0], edges[1]);
        identitiesOf(edges[0], edges[1], ids);
        if (slot->interned != nullptr && slot->first == edges[0] && slot->second == edges[1] &&
            std::equal(ids, ids + 4, slot->identities)) {
            return slot->interned;
        }
    }
    const Transition t = internInTable(edges);
    if (slot != nullptr) {
        slot->first = edges[0];
        slot->second = edges[1];
        std::copy(ids, ids + 4, slot->identities);
        slot->interned = t;
    }
    return t;
}

namespace {

Transition internInTable(Edge* const* edges)
{
    const uint32_t n = transitionLength(edges);
    const uint32_t h = hashOf(edges, n - 1);
    HashTable& t = table();
    for (HashNode* node = t.bucketOf(h); node != nullptr; node = node->next) {
        if (node->hash == h) {
            Edge** entries = static_cast<TransitionNode*>(node)->entries();
            if (entries == edges || sameEntries(entries, edges)) {
                return entries;
            }
        }
    }
    // NOLINTNEXTLINE(bugprone-sizeof-expression): the node ends in an array of edge pointers
    void* block = ::operator new(sizeof(TransitionNode) + size_t(n) * sizeof(Edge*));
    TransitionNode* node = new (block) TransitionNode();
    node->hash = h;
    // NOLINTNEXTLINE(bugprone-sizeof-expression): the node ends in an array of edge pointers
    std::memcpy(node->entries(), edges, size_t(n) * sizeof(Edge*));
    t.insert(node);
    return node->entries();
}

} // namespace

void freeTransitions()
{
    std::fill(recent(), recent() + RECENT_SLOTS, RecentEntry{nullptr, nullptr, {}, nullptr});
    freeNodes(table());
}

uint32_t transitionLength(Transition t)
{
    uint32_t n = 1;
    while (*t != nullptr) {
        ++t;
        ++n;
    }
    return n;
}

bool equalTransitions(Transition a, Transition b)
{
    return a == b || sameEntries(a, b);
}

bool allEdgesMarked(Transition t)
{
    for (; *t != nullptr; ++t) {
        if (!(*t)->controllable) {
            return false;
        }
    }
    return true;
}

void printTransition(Transition t, std::ostream& os)
{
    for (; *t != nullptr; ++t) {
        printEdge(**t, os, 0);
        os << "\n";
    }
}

const HashTable& transitionTable()
{
    return table();
}
