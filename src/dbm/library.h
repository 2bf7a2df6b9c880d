// The zone library's process-wide state, inside the library only.  It is
// made on first use by a function-local static, so it exists before the
// first handle and is torn down after the last handle made after it, in a
// fixed order whatever the order of static initialisers across files.
#ifndef VESKAR_DBM_LIBRARY_H
#define VESKAR_DBM_LIBRARY_H

#include <cstdint>

#include "base/assert.h"
#include "base/words.h"
#include "dbm/dbm.h"
#include "dbm/fed.h"

namespace dbm {
namespace detail {

// Elements come from blocks of N taken with the general allocator (never
// given back before exit) and are recycled last in, first out.  Link is
// the element's field that chains the free list.
template <typename T, uint32_t N, typename LinkOf> class Pool {
public:
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() { clear(); }

    T* take()
    {
        if (freeList == nullptr) {
            grow();
        }
        T* e = freeList;
        freeList = LinkOf::get(e);
        return e;
    }
    void give(T* e)
    {
        LinkOf::set(e, freeList);
        freeList = e;
    }
    // Deletes every block; what the elements still hold is not released.
    void clear()
    {
        while (chunks != nullptr) {
            Chunk* c = chunks;
            chunks = c->link;
            delete c;
        }
        freeList = nullptr;
    }
    uint32_t blocks() const
    {
        uint32_t n = 0;
        for (Chunk* c = chunks; c != nullptr; c = c->link) {
            ++n;
        }
        return n;
    }

private:
    struct Chunk {
        Chunk* link;
        T items[N];
    };
    void grow()
    {
        Chunk* c = new Chunk();
        c->link = chunks;
        chunks = c;
        for (uint32_t i = 0; i + 1 < N; ++i) {
            LinkOf::set(&c->items[i], &c->items[i + 1]);
        }
        LinkOf::set(&c->items[N - 1], nullptr);
        freeList = &c->items[0];
    }

    Chunk* chunks = nullptr;
    T* freeList = nullptr;
};

struct NodeLink {
    static FedNode* get(FedNode* n) { return n->next; }
    static void set(FedNode* n, FedNode* v) { n->next = v; }
};
struct RecordLink {
    static FedRecord* get(FedRecord* r) { return r->nextFree; }
    static void set(FedRecord* r, FedRecord* v) { r->nextFree = v; }
};

struct Library {
    Library();
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Hash-consing table.
    DbmBlock** buckets = nullptr;
    uint32_t mask = 0;
    uint32_t interned = 0;
    bool mayGrow = true;
    // Free lists of blocks, indexed by dimension.
    DbmBlock** freeHeads = nullptr;
    uint32_t freeLength = 0;
    // The DBM of dimension 1 that every such result shares.
    dbm_t unit;
    Pool<FedRecord, 200, RecordLink> records;
    Pool<FedNode, 600, NodeLink> nodes;
};

// Copies a matrix, with one block memory copy above 179 words.
inline void copyMatrix(RawBound* dst, const RawBound* src, uint32_t dim)
{
    const uint32_t n = dim * dim;
    if (n > 179) {
        bulkCopyWords(reinterpret_cast<uint32_t*>(dst), reinterpret_cast<const uint32_t*>(src), n);
    } else {
        base::copyWords(dst, src, n);
    }
}

extern Library* instance;
Library& createLibrary();

inline Library& library()
{
    Library* l = instance;
    return l != nullptr ? *l : createLibrary();
}

// Drops the node's DBM reference and gives the node back to its pool.
inline void disposeNode(FedNode* node)
{
    node->dbm.setEmpty(1);
    library().nodes.give(node);
}

// The matrix of a node's (non-empty) DBM.
inline const RawBound* matrixOf(const FedNode* n)
{
    VESKAR_ASSERT(!n->dbm.isEmpty());
    return n->dbm.getMatrix();
}

// Puts a reference to d in front of a record's list.
inline void prependDbm(FedRecord* rec, const dbm_t& d)
{
    FedNode* node = fed_t::newNode(rec->head);
    node->dbm = d;
    rec->head = node;
    ++rec->size;
}

// Unlinks the node at link from a record's list and gives it back.
inline void dropNode(FedRecord* rec, FedNode** link)
{
    FedNode* node = *link;
    *link = node->next;
    disposeNode(node);
    --rec->size;
}

// How two DBMs of one dimension face each other, read once over every pair
// of clocks i > j.  After a gap the other fields are not meaningful.
struct PairFacts {
    bool gap = false;
    bool xInY = true;
    bool yInX = true;
    // Rows i with some j where both facing bounds are equal.
    uint32_t equalRows = 0;
    // Some pair where one of the two facing bounds is equal.
    bool someEqual = false;
};

inline PairFacts comparePair(const RawBound* x, const RawBound* y, uint32_t dim)
{
    PairFacts f;
    for (uint32_t i = 1; i < dim; ++i) {
        bool rowEqual = false;
        for (uint32_t j = 0; j < i; ++j) {
            const RawBound xij = x[size_t(i) * dim + j];
            const RawBound xji = x[size_t(j) * dim + i];
            const RawBound yij = y[size_t(i) * dim + j];
            const RawBound yji = y[size_t(j) * dim + i];
            if (separated(xij, yji) || separated(xji, yij)) {
                f.gap = true;
                return f;
            }
            f.xInY = f.xInY && xij <= yij && xji <= yji;
            f.yInX = f.yInX && yij <= xij && yji <= xji;
            rowEqual = rowEqual || (xij == yij && xji == yji);
            f.someEqual = f.someEqual || xij == yij || xji == yji;
        }
        if (rowEqual) {
            ++f.equalRows;
        }
    }
    return f;
}

// Links list b behind list a (walking a) and returns the joined head.
inline FedNode* join(FedNode* a, FedNode* b)
{
    if (a == nullptr) {
        return b;
    }
    FedNode* last = a;
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = b;
    return a;
}

} // namespace detail
} // namespace dbm

#endif
