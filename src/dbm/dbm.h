// Shared DBMs: reference-counted blocks that hold one closed matrix, the
// one-word handle dbm_t with copy-on-write, per-dimension free lists of
// blocks and the hash-consing table.
//
// The library's process-wide state (table, free lists, the shared DBM of
// dimension 1, the federation pools) is created on first use and torn down
// at exit after every handle made after it, so no handle may outlive it.
//
// The sanitizer build checks with VESKAR_ASSERT that matrices handed in are
// closed and non-empty and that changes and entry reads find a block.
#ifndef VESKAR_DBM_DBM_H
#define VESKAR_DBM_DBM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/assert.h"
#include "dbm/constraints.h"

namespace dbm {

class fed_t;

// One matrix and its header.  The matrix follows the header in the same
// allocation.
struct DbmBlock {
    DbmBlock* next;       // bucket chain while interned, free list while free
    DbmBlock** prevLink;  // the link that points here while interned
    uint32_t info;        // bits 0-14 dimension, 15-30 hash bits, 31 interned
    uint32_t refcount;

    RawBound* matrix() { return reinterpret_cast<RawBound*>(this + 1); }
    const RawBound* matrix() const { return reinterpret_cast<const RawBound*>(this + 1); }
    uint32_t dim() const { return info & DIM_MASK; }
    bool isInterned() const { return (info & INTERNED) != 0; }

    static const uint32_t DIM_MASK = 0x7fff;
    static const uint32_t HASH_MASK = 0x7fff8000;
    static const uint32_t INTERNED = 0x80000000u;
};

// The largest dimension a block's header holds (the reference clock
// included); the model compiler refuses systems with more clocks.
const uint32_t MAX_DIMENSION = DbmBlock::DIM_MASK;

// A block of dim*dim words from the free list of dim, or a new one; the
// header is the caller's to set.  dim is at most MAX_DIMENSION.
DbmBlock* allocDbmBlock(uint32_t dim);
// Onto the free list of its dimension (growing the list array as needed).
void freeDbmBlock(DbmBlock* block);
// For a block whose count reached 0: out of the table, onto its free list.
void releaseDbmBlock(DbmBlock* block);
// Gives every block waiting on the free lists back to the system.
void releasePooledDbmBlocks();
// The same for a given array of free-list heads (emptied).
void clearFreeLists(DbmBlock** heads, uint32_t length);
void bulkCopyWords(uint32_t* dst, const uint32_t* src, uint32_t n);

// Explicit set-up (otherwise done on first use) and what the exit handlers
// call; tests and tools only.
void initLibrary();
// Number of free-list heads, of interned blocks, and the table's mask.
uint32_t freeListLength();
uint32_t internedCount();
uint32_t hashTableMask();
// The number of blocks waiting on the free list of dim.
uint32_t freeBlocksOfDimension(uint32_t dim);

// Names of clocks for the textual forms.
class ClockNames {
public:
    virtual ~ClockNames() = default;
    virtual std::string name(uint32_t clock) const = 0;
};

// A list of names; clocks past its end are called x<i>.
class ClockNameList : public ClockNames {
public:
    explicit ClockNameList(std::vector<std::string> names = {}) : names(std::move(names)) {}
    std::string name(uint32_t clock) const override;

private:
    std::vector<std::string> names;
};

// dim doubles, element 0 the reference clock.
typedef std::vector<double> Valuation;

// What closeInitWithBounds made.
enum InitClosure { INIT_CLOSED, INIT_EMPTY, INIT_NOT_EXACT };

// The zone of setInit() constrained by every bound of the list (x_i - x_i
// too: a bound below <= 0 empties it), closed once, by shortest paths from
// each clock over the graph of the bounds, instead of after each bound:
// for a few bounds per clock a far smaller cost.  Where dim times the
// largest constant stays within 2^28 no sum of either way leaves the range,
// and out gets the matrix (INIT_CLOSED) that constraining by one bound
// after the other gives, or INIT_EMPTY where that is empty; elsewhere
// INIT_NOT_EXACT, out untouched.
InitClosure closeInitWithBounds(uint32_t dim, const ClockConstraint* list, uint32_t n,
                                std::vector<RawBound>& out);

class dbm_t {
public:
    // The empty DBM of dimension 1.
    dbm_t() : word(3) {}
    // The empty DBM of the dimension.
    explicit dbm_t(uint32_t dim) : word((uintptr_t(dim) << 1) | 1) {}
    // A private copy of a closed, non-empty matrix.
    dbm_t(const RawBound* matrix, uint32_t dim);
    // Takes over one count of the block.
    static dbm_t adopt(DbmBlock* block);

    dbm_t(const dbm_t& other) : word(other.word) { share(); }
    // The moved-from handle keeps its dimension as the empty marker.
    dbm_t(dbm_t&& other) noexcept : word(other.word) { other.word = markerOf(word); }
    dbm_t& operator=(const dbm_t& other)
    {
        other.share();
        drop();
        word = other.word;
        return *this;
    }
    dbm_t& operator=(dbm_t&& other) noexcept
    {
        if (this != &other) {
            drop();
            word = other.word;
            other.word = markerOf(word);
        }
        return *this;
    }
    ~dbm_t() { drop(); }

    // --- Representation -------------------------------------------------
    bool isEmpty() const { return (word & 1) != 0; }
    uint32_t getDimension() const
    {
        return isEmpty() ? uint32_t(word >> 1) : block()->dim();
    }
    // The identity of the held block (or the marker).
    uintptr_t getWord() const { return word; }
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the word is the block or a marker
    DbmBlock* block() const { return reinterpret_cast<DbmBlock*>(word); }
    // Null for an empty handle.
    const RawBound* getMatrix() const { return isEmpty() ? nullptr : block()->matrix(); }
    const RawBound* operator()() const { return getMatrix(); }
    RawBound operator()(uint32_t i, uint32_t j) const
    {
        VESKAR_ASSERT(!isEmpty() && i < block()->dim() && j < block()->dim());
        return block()->matrix()[size_t(i) * block()->dim() + j];
    }
    uint32_t refCount() const { return isEmpty() ? 0 : block()->refcount; }
    // Drops the block (if any) and becomes the empty marker of its dimension.
    void setEmpty();
    // The empty marker of another dimension.
    void setEmpty(uint32_t dim);

    // Copy-on-write: a private, writable matrix (the handle is non-empty).
    RawBound* setMutable();
    void intern();

    // --- Queries ---------------------------------------------------------
    Relation relation(const dbm_t& other) const;
    Relation relationRaw(const RawBound* matrix, uint32_t dim) const;
    bool isSubsetEq(const dbm_t& other) const;
    bool isStrictSupersetRaw(const RawBound* matrix) const;
    bool isStrictSubsetRaw(const RawBound* matrix) const;
    bool equals(const dbm_t& other) const;
    bool equalsRaw(const RawBound* matrix) const;
    bool intersects(const dbm_t& other) const;
    bool intersectsRaw(const RawBound* matrix, uint32_t dim) const;
    bool containsReal(const double* point, uint32_t dim) const;
    bool containsReal(const std::vector<double>& point) const;
    bool containsInt(const int32_t* point, uint32_t dim) const;
    bool containsInt(const std::vector<int32_t>& point) const;
    bool containsZero() const;
    void copyTo(RawBound* out, uint32_t dim) const;
    int32_t maxBoundDifference(uint32_t k) const;
    bool getPastDelayBound(double* point, uint32_t dim, double& out, double limit) const;
    // stopped: one bit per clock held still during the delay (none when
    // null).
    bool getDelayBounds(double* point, uint32_t dim, double& delay, double* exact = nullptr,
                        bool* strict = nullptr, const uint32_t* stopped = nullptr) const;
    // flags: dim bytes, set for the clocks to choose (all when null).
    Valuation& getValuation(Valuation& valuation, bool* flags = nullptr) const;
    bool getValuationCore(Valuation& valuation, bool* flags) const;
    std::string toString(const ClockNames& names) const;

    // --- Changes (the handle must hold a block unless said otherwise) -----
    void up();
    // up() and constrainAll(list, n) in one step, where the zone already
    // satisfies the list (dbm::mayUpWithin); false (untouched) elsewhere.
    bool upWithin(const ClockConstraint* list, uint32_t n);
    void down();
    void upStop(const uint32_t* stopped);
    void downStop(const uint32_t* stopped);
    void freeClock(uint32_t k);
    void freeUp(uint32_t k);
    void freeDown(uint32_t k);
    void freeAllUp();
    void freeAllDown();
    void updateValue(uint32_t k, int32_t v);
    void updateClock(uint32_t a, uint32_t b);
    void update(uint32_t a, uint32_t b, int32_t v);
    // Accepts an empty handle.
    void updateGeneral(uint32_t a, uint32_t b, int32_t v);
    void swapClocks(uint32_t a, uint32_t b);
    void relaxAll();
    void relaxUpClock(uint32_t k);
    void relaxDownClock(uint32_t k);
    void makeStrict();

    // False: the result is empty (and the handle the empty marker).
    bool constrain(uint32_t i, uint32_t j, RawBound raw);
    bool constrain(const ClockConstraint& c) { return constrain(c.i, c.j, c.value); }
    bool constrainAll(const ClockConstraint* constraints, uint32_t n);
    bool constrainIndexed(const uint32_t* indexTable, const ClockConstraint* constraints,
                          uint32_t n);
    bool constrainClockValue(uint32_t k, int32_t v);
    bool tightenDown();
    // False leaves the (marked) block in the handle for the caller to drop.
    bool zeroOtherClocks(uint32_t k);

    // True: h is shared and strictly includes the matrix, unchanged; the
    // caller must make it hold the operand.
    bool intersectRaw(const RawBound* matrix, uint32_t dim);
    void intersectWithRaw(const RawBound* matrix);
    void intersectWith(const dbm_t& other);

    void convexUnionWithRaw(const RawBound* matrix, uint32_t dim);
    void convexUnionRaw(const RawBound* matrix);
    void convexUnion(const dbm_t& other);

    void setInit();
    void setZero();
    void assignRaw(const RawBound* matrix, uint32_t dim);
    static dbm_t fromLowerBounds(const int32_t* lower, uint32_t dim);

    void changeClocks(const int32_t* newToOld, uint32_t newDim);
    void changeClockSet(const uint32_t* oldBits, const uint32_t* newBits, uint32_t nWords,
                        int32_t* posToNew);

    // --- With a federation operand -----------------------------------------
    bool intersectsFed(const fed_t& fed) const;
    bool isIncludedInFed(const fed_t& fed) const;
    void convexUnionFed(const fed_t& fed);
    // Constrains by one constraint record (false for an empty handle).
    bool constrainBy(const ClockConstraint& c);

private:
    friend class fed_t;
    friend struct FedNode;

    static uintptr_t markerOf(uintptr_t w)
    {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): w is a block here
        return (w & 1) ? w : ((uintptr_t(reinterpret_cast<DbmBlock*>(w)->dim()) << 1) | 1);
    }
    void share() const
    {
        if (!(word & 1)) {
            ++block()->refcount;
        }
    }
    void drop()
    {
        if (!(word & 1)) {
            DbmBlock* b = block();
            if (--b->refcount == 0) {
                releaseDbmBlock(b);
            }
        }
    }
    // A new private block of dim (count 1) in place of whatever was held.
    RawBound* replaceWithNew(uint32_t dim);
    // Releases the held block (count 1 or shared) and becomes the marker.
    void becomeEmpty();
    // Applies a raw operation lazily: a shared block is copied only when
    // the operation changes an entry.
    template <typename Op> void lazy(Op op);

    uintptr_t word;
};

// The shared DBM of dimension 1.
const dbm_t& sharedUnitDbm();

} // namespace dbm

#endif
