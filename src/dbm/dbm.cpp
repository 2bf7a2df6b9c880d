// DBM blocks, the library's state, the hash-consing table and the queries
// of dbm_t.
#include "dbm/dbm.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>

#include <boost/format.hpp>

#include "base/assert.h"
#include "base/hash.h"
#include "base/words.h"
#include "dbm/encoded.h"
#include "dbm/library.h"
#include "dbm/raw.h"
#include "dbm/scratch.h"

namespace dbm {
namespace detail {

// Set by the first statement of the constructor and cleared by the last one of the destructor, so
// it is null whenever no library exists.
Library* instance = nullptr;

// The static is built on the first call and destroyed at exit. Static objects whose construction
// finishes later are destroyed earlier, which lets their handles still find the table and the free
// lists.
Library& createLibrary()
{
    static Library theLibrary;
    return theLibrary;
}

namespace {

// Has to be a power of two: the mask is this count less one, and a bucket is chosen by and-ing a
// hash with it.
const uint32_t INITIAL_BUCKETS = 32768;
// Covers dimensions 0 to 15. freeDbmBlock lengthens the array when a larger block comes back.
const uint32_t INITIAL_FREE_LISTS = 16;
// The table stops doubling at 2^26 buckets.
const uint32_t LARGEST_GROWING_MASK = 0x3ffffff;

} // namespace

Library::Library()
{
    // Handles made while the state is set up find it through `instance`.
    instance = this;
    // The trailing parentheses zero the bucket heads; intern() ends its chain walk at null.
    buckets = new DbmBlock*[INITIAL_BUCKETS]();
    mask = INITIAL_BUCKETS - 1;
    interned = 0;
    mayGrow = true;
    // Must be in place before the first allocDbmBlock below, which reads both the array and its
    // length.
    freeHeads = new DbmBlock*[INITIAL_FREE_LISTS]();
    freeLength = INITIAL_FREE_LISTS;
    DbmBlock* b = allocDbmBlock(1);
    // Dimension 1, with the hash bits and the interned bit clear.
    b->info = 1;
    b->refcount = 1;
    b->matrix()[0] = RAW_LE_ZERO;
    // The handle takes over the count of 1 set above, so nothing is added to it. Interning then
    // needs the buckets, mask, count and growth flag that were set first.
    unit = dbm_t::adopt(b);
    unit.intern();
}

// The order matters: dropping handles unlinks blocks from the table and pushes them onto free
// lists, so both arrays must outlive the pools and the unit DBM.
Library::~Library()
{
    // Federation pools first, then the blocks, then the table.
    nodes.clear();
    records.clear();
    // If this was the last count, the block lands on a free list and the release below frees it.
    // The handle is then a plain marker, so its own destructor later touches no block.
    unit.setEmpty();
    // Blocks waiting for reuse go back too, so that nothing is left behind
    // at exit.
    releasePooledDbmBlocks();
    delete[] freeHeads;
    freeHeads = nullptr;
    freeLength = 0;
    delete[] buckets;
    buckets = nullptr;
    instance = nullptr;
}

} // namespace detail

using detail::copyMatrix;
using detail::library;

namespace {

// Header plus matrix in one allocation. With 8-byte pointers the header takes 24 bytes, so
// dimension 3 needs 24 + 4 * 9 = 60.
inline size_t blockBytes(uint32_t dim)
{
    return sizeof(DbmBlock) + sizeof(RawBound) * size_t(dim) * dim;
}

// Takes constant time and needs no hash: prevLink points either at the bucket head or at the
// `next` of the block before, and both are patched the same way. The count and the matrix are left
// alone.
inline void unlinkInterned(detail::Library& lib, DbmBlock* b)
{
    *b->prevLink = b->next;
    if (b->next != nullptr) {
        b->next->prevLink = b->prevLink;
    }
    --lib.interned;
    b->info &= ~DbmBlock::INTERNED;
}

} // namespace

// ---------------------------------------------------------------------------
// Blocks

DbmBlock* allocDbmBlock(uint32_t dim)
{
    // A block from a free list still carries its former info, count and entries, and a new one is
    // uninitialised. Callers therefore set the header and fill the matrix themselves.
    VESKAR_ASSERT(dim <= MAX_DIMENSION);
    detail::Library& lib = library();
    if (dim < lib.freeLength && lib.freeHeads[dim] != nullptr) {
        DbmBlock* b = lib.freeHeads[dim];
        lib.freeHeads[dim] = b->next;
        return b;
    }
    return static_cast<DbmBlock*>(::operator new(blockBytes(dim)));
}

// The dimension in the header selects the list, so it must still be the one the block was
// allocated for; otherwise a later allocation would get a block of the wrong size.
void freeDbmBlock(DbmBlock* block)
{
    detail::Library& lib = library();
    const uint32_t dim = block->dim();
    if (dim >= lib.freeLength) {
        // Eight spare slots keep the next few dimensions from growing the array again: a block of
        // dimension 20 makes it 28 long. The new array is zeroed, so the slots past the copied
        // heads are empty lists.
        const uint32_t length = dim + 8;
        DbmBlock** heads = new DbmBlock*[length]();
        // NOLINTNEXTLINE(bugprone-sizeof-expression): an array of list heads
        std::memcpy(heads, lib.freeHeads, sizeof(DbmBlock*) * lib.freeLength);
        delete[] lib.freeHeads;
        lib.freeHeads = heads;
        lib.freeLength = length;
    }
    // `next` serves both the bucket chain and the free list, so an interned block must be unlinked
    // before it gets here.
    block->next = lib.freeHeads[dim];
    lib.freeHeads[dim] = block;
}

void releaseDbmBlock(DbmBlock* block)
{
    // Unlinking comes first because freeDbmBlock overwrites `next`, which the bucket chain still
    // needs.
    if (block->isInterned()) {
        unlinkInterned(library(), block);
    }
    freeDbmBlock(block);
}

void clearFreeLists(DbmBlock** heads, uint32_t length)
{
    for (uint32_t d = 0; d < length; ++d) {
        DbmBlock* b = heads[d];
        while (b != nullptr) {
            // Read before the block is freed, since the link lives inside it.
            DbmBlock* next = b->next;
            ::operator delete(b);
            b = next;
        }
        // A null head leaves the list usable: the next allocation of this dimension simply takes
        // new memory.
        heads[d] = nullptr;
    }
}

void releasePooledDbmBlocks()
{
    detail::Library& lib = library();
    clearFreeLists(lib.freeHeads, lib.freeLength);
}

// n counts words, not bytes, and the two ranges must not overlap.
void bulkCopyWords(uint32_t* dst, const uint32_t* src, uint32_t n)
{
    std::memcpy(dst, src, sizeof(uint32_t) * size_t(n));
}

void initLibrary()
{
    library();
}

uint32_t freeListLength()
{
    return library().freeLength;
}

uint32_t internedCount()
{
    return library().interned;
}

uint32_t hashTableMask()
{
    return library().mask;
}

// Walks the list, so the cost grows with its length. A dimension beyond the array of heads has no
// list and counts 0.
uint32_t freeBlocksOfDimension(uint32_t dim)
{
    detail::Library& lib = library();
    uint32_t n = 0;
    if (dim < lib.freeLength) {
        for (DbmBlock* b = lib.freeHeads[dim]; b != nullptr; b = b->next) {
            ++n;
        }
    }
    return n;
}

const dbm_t& sharedUnitDbm()
{
    return library().unit;
}

// With two names given, clock 1 gets the second name and clock 5 becomes "x5".
std::string ClockNameList::name(uint32_t clock) const
{
    if (clock < names.size()) {
        return names[clock];
    }
    return "x" + std::to_string(clock);
}

// ---------------------------------------------------------------------------
// Handle basics

dbm_t::dbm_t(const RawBound* matrix, uint32_t dim) : word(3)
{
    // The handle starts as the marker 3 (dimension 1, empty), so replaceWithNew finds no block to
    // drop.
    VESKAR_ASSERT(dim >= 1 && isClosed(matrix, dim) && !isEmptyRaw(matrix, dim));
    copyMatrix(replaceWithNew(dim), matrix, dim);
}

// The count is not raised: the caller's count now belongs to the handle, and the caller must not
// release it as well.
dbm_t dbm_t::adopt(DbmBlock* block)
{
    dbm_t d;
    d.word = reinterpret_cast<uintptr_t>(block);
    return d;
}

void dbm_t::setEmpty()
{
    becomeEmpty();
}

void dbm_t::becomeEmpty()
{
    // Computed before the drop, because the dimension is read from the block, which may go back to
    // the pool. A block of dimension 3 gives the marker 7.
    const uintptr_t marker = markerOf(word);
    drop();
    word = marker;
}

void dbm_t::setEmpty(uint32_t dim)
{
    drop();
    word = (uintptr_t(dim) << 1) | 1;
}

// The returned entries hold whatever the memory held, so the caller must write the whole matrix.
// If the allocation throws, the handle keeps its old block.
RawBound* dbm_t::replaceWithNew(uint32_t dim)
{
    // The new block is taken before the old one is dropped.
    DbmBlock* b = allocDbmBlock(dim);
    // Plain assignment also clears the hash bits that a reused block may still carry.
    b->info = dim;
    b->refcount = 1;
    drop();
    word = reinterpret_cast<uintptr_t>(b);
    return b->matrix();
}

// Works in place for a sole owner and on a private copy otherwise. A matrix pointer fetched
// earlier from a shared handle keeps pointing at the old block, so use the returned one.
RawBound* dbm_t::setMutable()
{
    VESKAR_ASSERT(!isEmpty());
    DbmBlock* b = block();
    if (b->refcount <= 1) {
        // The block leaves the table before it is written: its bucket and hash bits describe the
        // old entries, and a later intern() could otherwise match a changed matrix.
        if (b->isInterned()) {
            unlinkInterned(library(), b);
        }
        return b->matrix();
    }
    const uint32_t dim = b->dim();
    DbmBlock* c = allocDbmBlock(dim);
    c->info = dim;
    c->refcount = 1;
    // Every successor copies its source's zone here once: in a few wide
    // moves rather than word by word.
    std::memcpy(c->matrix(), b->matrix(), sizeof(RawBound) * size_t(dim) * dim);
    // The count was at least 2, so other handles still hold the block and it needs no release.
    --b->refcount;
    word = reinterpret_cast<uintptr_t>(c);
    return c->matrix();
}

// Afterwards equal matrices that are interned share one block, so their handles have the same
// word. The block may be replaced here, so matrix pointers taken before the call may be stale.
void dbm_t::intern()
{
    DbmBlock* b = block();
    if (b->isInterned()) {
        return;
    }
    detail::Library& lib = library();
    const uint32_t dim = b->dim();
    const uint32_t n = dim * dim;
    const uint32_t h = base::hashWords(b->matrix(), n, 0);
    // The interned bit is set before the search so that one comparison of `info` checks dimension,
    // hash bits and flag together. Only blocks that agree there have their matrices compared.
    b->info = (b->info & DbmBlock::DIM_MASK) | (h & DbmBlock::HASH_MASK) | DbmBlock::INTERNED;
    DbmBlock** head = &lib.buckets[h & lib.mask];
    for (DbmBlock* o = *head; o != nullptr; o = o->next) {
        if (o->info == b->info && base::equalWords(o->matrix(), b->matrix(), n)) {
            ++o->refcount;
            // This block was never linked. Should other handles still hold it, a flag left set
            // would make its release unlink it through links that were never set.
            b->info &= ~DbmBlock::INTERNED;
            word = reinterpret_cast<uintptr_t>(o);
            if (--b->refcount == 0) {
                freeDbmBlock(b);  // never linked
            }
            return;
        }
    }
    // Inserted at the head of the chain. The former head must then point back at this block's
    // `next` instead of at the bucket.
    b->next = *head;
    b->prevLink = head;
    if (*head != nullptr) {
        (*head)->prevLink = &b->next;
    }
    *head = b;
    ++lib.interned;
    // Grows once there are as many blocks as buckets: with 32768 buckets the mask is 32767, so the
    // 32768th block triggers it.
    if (lib.interned > lib.mask && lib.mayGrow) {
        base::growHashTableDoubleLinked(lib.buckets, lib.mask, &DbmBlock::next,
                                        &DbmBlock::prevLink, &DbmBlock::info);
        lib.mayGrow = lib.mask < detail::LARGEST_GROWING_MASK;
    }
}

// ---------------------------------------------------------------------------
// Relations and tests

Relation dbm_t::relation(const dbm_t& other) const
{
    // Equal words mean the same block or the same empty marker. Two empty DBMs of one dimension
    // are thus settled here, and in the tests below at most one side is empty.
    if (word == other.word) {
        return EQUAL;
    }
    const uint32_t dim = getDimension();
    if (dim != other.getDimension()) {
        return DIFFERENT;
    }
    if (isEmpty()) {
        return SUBSET;
    }
    if (other.isEmpty()) {
        return SUPERSET;
    }
    return dbm::relation(getMatrix(), other.getMatrix(), dim);
}

// The matrix is taken to be non-empty, which is why an empty handle of the same dimension is a
// SUBSET and not EQUAL.
Relation dbm_t::relationRaw(const RawBound* matrix, uint32_t dim) const
{
    if (isEmpty()) {
        return dim == getDimension() ? SUBSET : DIFFERENT;
    }
    if (dim != getDimension()) {
        return DIFFERENT;
    }
    return dbm::relation(getMatrix(), matrix, dim);
}

bool dbm_t::isSubsetEq(const dbm_t& other) const
{
    if (word == other.word) {
        return true;
    }
    const uint32_t dim = getDimension();
    if (dim != other.getDimension()) {
        return false;
    }
    if (isEmpty()) {
        return true;
    }
    if (other.isEmpty()) {
        return false;
    }
    return dbm::isSubsetEq(getMatrix(), other.getMatrix(), dim);
}

// The matrix must have the handle's dimension, as nothing here can check it. Equal zones give
// false.
bool dbm_t::isStrictSupersetRaw(const RawBound* matrix) const
{
    return !isEmpty() && dbm::relation(getMatrix(), matrix, getDimension()) == SUPERSET;
}

// An empty handle counts as strictly included, so the matrix must stand for a non-empty zone.
bool dbm_t::isStrictSubsetRaw(const RawBound* matrix) const
{
    return isEmpty() || dbm::relation(getMatrix(), matrix, getDimension()) == SUBSET;
}

bool dbm_t::equals(const dbm_t& other) const
{
    if (word == other.word) {
        return true;
    }
    // Empty handles of the same dimension have equal words and were accepted above, so an empty
    // side here means a real difference.
    if (isEmpty() || other.isEmpty()) {
        return false;
    }
    const uint32_t dim = getDimension();
    if (dim != other.getDimension()) {
        return false;
    }
    // Comparing words is enough because closed matrices are canonical: the same non-empty zone has
    // the same entries.
    return base::equalWords(getMatrix(), other.getMatrix(), dim * dim);
}

bool dbm_t::equalsRaw(const RawBound* matrix) const
{
    if (isEmpty()) {
        return false;
    }
    const uint32_t dim = getDimension();
    return base::equalWords(getMatrix(), matrix, dim * dim);
}

// Dimensions are not compared; both operands must have the same one unless either is empty.
bool dbm_t::intersects(const dbm_t& other) const
{
    if (isEmpty() || other.isEmpty()) {
        return false;
    }
    return dbm::intersects(getMatrix(), other.getMatrix(), getDimension());
}

bool dbm_t::intersectsRaw(const RawBound* matrix, uint32_t dim) const
{
    return !isEmpty() && dbm::intersects(getMatrix(), matrix, dim);
}

bool dbm_t::containsReal(const double* point, uint32_t dim) const
{
    return !isEmpty() && containsRealPoint(point, getMatrix(), dim);
}

// The point needs one element for each clock, the reference clock at index 0 included.
bool dbm_t::containsReal(const std::vector<double>& point) const
{
    return containsReal(point.data(), getDimension());
}

bool dbm_t::containsInt(const int32_t* point, uint32_t dim) const
{
    return !isEmpty() && containsIntPoint(point, getMatrix(), dim);
}

bool dbm_t::containsInt(const std::vector<int32_t>& point) const
{
    return containsInt(point.data(), getDimension());
}

bool dbm_t::containsZero() const
{
    return !isEmpty() && dbm::containsZero(getMatrix(), getDimension());
}

void dbm_t::copyTo(RawBound* out, uint32_t dim) const
{
    if (isEmpty()) {
        // Only the first entry is written. Raw -1 reads as <= -1 on the diagonal, below <= 0,
        // which marks the matrix as empty; the other entries of `out` stay as they were.
        out[0] = -1;
        return;
    }
    copyMatrix(out, getMatrix(), dim);
}

// Takes, over the clocks with an upper bound, the largest difference between that bound and the
// bound on the clock minus x_k. Strictness is ignored, and without any bounded clock the answer is
// PLUS_INFINITY.
int32_t dbm_t::maxBoundDifference(uint32_t k) const
{
    if (isEmpty()) {
        return MINUS_INFINITY;
    }
    const uint32_t dim = getDimension();
    if (dim == 1) {
        return PLUS_INFINITY;
    }
    const RawBound* m = getMatrix();
    bool found = false;
    int32_t best = 0;
    for (uint32_t i = 1; i < dim; ++i) {
        const RawBound upper = m[size_t(i) * dim];
        if (!isFinite(upper)) {
            continue;
        }
        // With x_1 <= 5 and x_1 - x_2 <= 2, k = 2 gives 5 - 2 = 3. For i = k the diagonal constant
        // is 0, so the clock's own upper bound takes part.
        const int32_t v = rawConstant(upper) - rawConstant(m[size_t(i) * dim + k]);
        if (!found || v > best) {
            best = v;
            found = true;
        }
    }
    return found ? best : PLUS_INFINITY;
}

// Looks for the largest step back in time that lands in the zone. Each clock's lower bound offers
// one candidate, which is tested against the whole matrix. point[0] is changed during the search
// and restored after each test.
bool dbm_t::getPastDelayBound(double* point, uint32_t dim, double& out, double limit) const
{
    if (isEmpty()) {
        out = std::numeric_limits<double>::infinity();
        return false;
    }
    if (dim == 1) {
        out = limit;
        return true;
    }
    const RawBound* m = getMatrix();
    out = 0;
    const double p0 = point[0];
    for (uint32_t j = 1; j < dim; ++j) {
        // Row 0 bounds x_0 - x_j, so the constant is the negated lower bound. For x_j >= 2 it is
        // -2, and a clock at 5 with the reference at 0 can go back -2 - 0 + 5 = 3.
        const RawBound r = m[j];
        double d = static_cast<double>(rawConstant(r)) - p0;
        d = d + point[j];
        if (d < 0) {
            continue;
        }
        // A strict lower bound may not be reached, so the candidate is moved slightly below it.
        if (rawIsStrict(r)) {
            d = base::nextDoubleDown(d, 2e-6);
        }
        if (d > out) {
            // Raising the reference clock by d lowers the other clocks by d relative to it, so one
            // write moves the whole point.
            point[0] = p0 + d;
            if (containsRealPoint(point, m, dim)) {
                out = d;
            }
            point[0] = p0;
        }
    }
    if (out > limit) {
        out = limit;
    }
    return out > 0;
}

bool dbm_t::getDelayBounds(double* point, uint32_t dim, double& delay, double* exact, bool* strict,
                           const uint32_t* stopped) const
{
    // The exact bound and its strictness are reported only when both pointers are given.
    const bool outputs = exact != nullptr && strict != nullptr;
    const double infinity = std::numeric_limits<double>::infinity();
    if (isEmpty()) {
        delay = infinity;
        if (outputs) {
            *exact = infinity;
            *strict = true;
        }
        return false;
    }
    // A delay moves the running clocks away from the reference clock and
    // the clocks that stand still: those move back together instead.
    HeldClocks held(point, dim, stopped);
    RunningEntries running = RUNNING_UNKNOWN;
    return delayBoundsOf(getMatrix(), dim, point, held, running, delay, exact, strict);
}

// Finds the smallest delay after which the point lies in the zone, or returns false with an
// infinite delay. `running` is read and written: a known value skips the test of the running
// entries, and an unknown one is replaced by the result.
bool delayBoundsOf(const RawBound* m, uint32_t dim, double* point, HeldClocks& held,
                   RunningEntries& running, double& delay, double* exact, bool* strict)
{
    const bool outputs = exact != nullptr && strict != nullptr;
    const double infinity = std::numeric_limits<double>::infinity();
    if (running == RUNNING_UNKNOWN) {
        running = held.runningEntriesHold(point, m) ? RUNNING_HOLD : RUNNING_FAIL;
    }
    // The point as it is: the whole matrix, in two parts.
    if (running == RUNNING_HOLD && held.heldEntriesHold(point, m)) {
        delay = 0;
        if (outputs) {
            *exact = 0;
            *strict = false;
        }
        return true;
    }
    delay = infinity;
    if (running != RUNNING_HOLD) {
        // No delay changes the entries that fail.
        return false;
    }
    const uint32_t heldCount = held.heldCount();
    // Delays at and below `rowFails`, and at and above `columnFails`, fail
    // (HeldClocks::testHeldEntries): their candidates need no test.
    double rowFails = -infinity;
    double columnFails = infinity;
    // Tests one delay and learns from failures: a failing row rules out smaller delays and a
    // failing column larger ones, so the window of delays worth testing only narrows. The point
    // stays shifted, and the caller must shift it back.
    auto accepts = [&](double shift) {
        if (shift <= rowFails || shift >= columnFails) {
            return false;
        }
        held.shift(point, shift);
        switch (held.testHeldEntries(point, m)) {
        case HeldClocks::HELD_HOLD:
            return true;
        case HeldClocks::HELD_ROW_FAILS:
            rowFails = std::max(rowFails, shift);
            break;
        case HeldClocks::HELD_COLUMN_FAILS:
            columnFails = std::min(columnFails, shift);
            break;
        case HeldClocks::HELD_PAIR_FAILS:
            break;
        }
        return false;
    };
    // Waiting can only help a running clock reach its lower bound against a held one, so the
    // earliest entry into the zone is at one of these bounds, and they are the only candidates.
    for (uint32_t j = 1; j < dim; ++j) {
        if (held.holds(j)) {
            continue;
        }
        for (uint32_t x = 0; x < heldCount; ++x) {
            // x_g - x_j <= c: x_j's lower bound against a held clock.
            const uint32_t g = held.held(x);
            const RawBound r = m[size_t(g) * dim + j];
            if (!isFinite(r)) {
                continue;
            }
            // With the reference clock held at 0, x_j at 1 and x_j >= 4 (constant -4), d = 0 - 1 +
            // 4 = 3. A negative d means the bound is already met.
            double d = held.origin(g) - point[j];
            d = d - static_cast<double>(rawConstant(r));
            if (d < 0) {
                continue;
            }
            const bool isStrict = rawIsStrict(r);
            const double candidate = isStrict ? base::nextDoubleUp(d, 2e-6) : d;
            // Only a delay below the best so far is worth testing; the first candidate competes
            // with infinity.
            if (!(candidate < delay)) {
                continue;
            }
            // Past a strict bound two delays must pass: one a tiny step above it and the reported
            // candidate further up.
            const bool accepted = isStrict
                                      ? accepts(held.nextShiftUp(d, 2e-12)) && accepts(candidate)
                                      : accepts(d);
            held.shift(point, 0);
            if (accepted) {
                delay = candidate;
                if (outputs) {
                    *exact = d;
                    *strict = isStrict;
                }
            }
        }
    }
    // Still infinite when no candidate was accepted.
    return delay <= DBL_MAX;
}

InitClosure closeInitWithBounds(uint32_t dim, const ClockConstraint* list, uint32_t n,
                                std::vector<RawBound>& out)
{
    int64_t largest = 0;
    for (uint32_t k = 0; k < n; ++k) {
        VESKAR_ASSERT(uint32_t(list[k].i) < dim && uint32_t(list[k].j) < dim);
        if (!isFinite(list[k].value)) {
            return INIT_NOT_EXACT;
        }
        largest = std::max(largest, std::abs(int64_t(rawConstant(list[k].value))));
    }
    // A bound of the closure, or of a step of one bound at a time, is a
    // path through distinct clocks or a sum of at most three such: within
    // 3 * 2^28 in constant, 2^31 - 4 in raw value.
    if (int64_t(dim) * largest > (int64_t(1) << 28)) {
        return INIT_NOT_EXACT;
    }
    // Bounds as single integers, constant * scale less one when strict: a
    // path through distinct clocks has fewer than `scale` bounds, so sums
    // order as the raw bounds do (smallest constant, then strict), and a
    // cycle is negative exactly when its bound is below <= 0.
    const int64_t scale = int64_t(dim) + 1;
    // In dimension 3 the scale is 4: < 5 weighs 5 * 4 - 1 = 19 and <= 5 weighs 20, so the stricter
    // bound is the shorter arc.
    auto weight = [scale](RawBound r) {
        return int64_t(rawConstant(r)) * scale - (rawIsStrict(r) ? 1 : 0);
    };
    struct Arc {
        uint32_t to;
        int64_t w;
    };
    // Clock 0 to every clock (-x_j <= 0), then the list.
    std::vector<uint32_t> start(size_t(dim) + 1, 0);
    // Arcs are stored grouped by source. start[i + 1] first counts the arcs leaving i; the running
    // sums below then make start[i] to start[i + 1] the range of i. Clock 0 begins with its dim -
    // 1 implicit arcs.
    start[1] = dim - 1;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t i = uint32_t(list[k].i);
        if (i == uint32_t(list[k].j)) {
            // A clock minus itself is 0, so a bound below <= 0 cannot hold, while any other adds
            // nothing and gets no arc. The filling loop skips the same entries, keeping the counts
            // in step.
            if (list[k].value < RAW_LE_ZERO) {
                return INIT_EMPTY;
            }
            continue;
        }
        ++start[i + 1];
    }
    for (uint32_t v = 0; v < dim; ++v) {
        start[v + 1] += start[v];
    }
    std::vector<Arc> arcs(start[dim]);
    // The next free slot of each source. It is a copy because `start` is needed unchanged by both
    // searches.
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (uint32_t j = 1; j < dim; ++j) {
        arcs[fill[0]++] = Arc{j, 0};
    }
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t i = uint32_t(list[k].i);
        const uint32_t j = uint32_t(list[k].j);
        if (i != j) {
            arcs[fill[i]++] = Arc{j, weight(list[k].value)};
        }
    }

    // Potentials by Bellman-Ford with a queue from every clock at 0; a path
    // of dim bounds has gone round a negative cycle.
    std::vector<int64_t> h(dim, 0);
    std::vector<uint32_t> length(dim, 0);
    std::vector<bool> queued(dim, true);
    std::vector<uint32_t> queue(dim);
    for (uint32_t v = 0; v < dim; ++v) {
        queue[v] = v;
    }
    size_t head = 0;
    size_t waiting = dim;
    while (waiting > 0) {
        const uint32_t u = queue[head];
        head = head + 1 == dim ? 0 : head + 1;
        --waiting;
        queued[u] = false;
        for (uint32_t a = start[u]; a < start[u + 1]; ++a) {
            const uint32_t v = arcs[a].to;
            const int64_t d = h[u] + arcs[a].w;
            if (d < h[v]) {
                h[v] = d;
                length[v] = length[u] + 1;
                if (length[v] >= dim) {
                    return INIT_EMPTY;
                }
                if (!queued[v]) {
                    queued[v] = true;
                    // The queue is a ring of dim slots. `queued` admits each clock at most once at
                    // a time, so it cannot overflow.
                    queue[(head + waiting) % dim] = v;
                    ++waiting;
                }
            }
        }
    }

    // Shortest paths from each clock by Dijkstra over the bounds shifted
    // by the potentials, none negative then.
    out.assign(size_t(dim) * dim, RAW_INFINITY);
    // Marks clocks not reached from s. Their entries keep the RAW_INFINITY that `out` was filled
    // with.
    const int64_t none = std::numeric_limits<int64_t>::max();
    std::vector<int64_t> dist(dim);
    std::vector<bool> done(dim);
    typedef std::pair<int64_t, uint32_t> Entry;
    std::vector<Entry> heap;
    for (uint32_t s = 0; s < dim; ++s) {
        std::fill(dist.begin(), dist.end(), none);
        std::fill(done.begin(), done.end(), false);
        heap.clear();
        dist[s] = 0;
        heap.push_back(Entry(0, s));
        while (!heap.empty()) {
            std::pop_heap(heap.begin(), heap.end(), std::greater<Entry>());
            const Entry e = heap.back();
            heap.pop_back();
            const uint32_t u = e.second;
            // A clock is pushed again whenever its distance drops, so older entries remain in the
            // heap. The first one popped is the smallest and the rest are skipped.
            if (done[u]) {
                continue;
            }
            done[u] = true;
            for (uint32_t a = start[u]; a < start[u + 1]; ++a) {
                const uint32_t v = arcs[a].to;
                // The queue search ended with h[v] <= h[u] + w for every arc, so the shifted
                // weight is never negative, as Dijkstra requires.
                const int64_t d = e.first + arcs[a].w + h[u] - h[v];
                if (d < dist[v]) {
                    dist[v] = d;
                    heap.push_back(Entry(d, v));
                    std::push_heap(heap.begin(), heap.end(), std::greater<Entry>());
                }
            }
        }
        RawBound* row = out.data() + size_t(s) * dim;
        for (uint32_t v = 0; v < dim; ++v) {
            if (dist[v] == none) {
                continue;
            }
            // Back to constant and strictness: w = c * scale - strict bounds.
            const int64_t w = dist[v] - h[s] + h[v];
            // Rounds up, since strict bounds lowered the sum. With scale 4, w = 19 gives c = 5
            // and, as 20 differs from 19, raw 10 (< 5); w = -5 gives c = -1 and raw -2 (< -1).
            const int64_t c = w >= 0 ? (w + scale - 1) / scale : -((-w) / scale);
            row[v] = RawBound(2 * c + (c * scale == w ? 1 : 0));
        }
    }
    return INIT_CLOSED;
}

// Throws std::out_of_range for an empty zone and when no fitting point was made. Flags passed in
// are cleared as their clocks get values, so set them again before reusing them.
Valuation& dbm_t::getValuation(Valuation& valuation, bool* flags) const
{
    if (isEmpty()) {
        throw std::out_of_range("No clock valuation for empty DBMs");
    }
    const uint32_t dim = getDimension();
    Scratch<bool, 64> local(dim);
    if (flags == nullptr) {
        for (uint32_t i = 0; i < dim; ++i) {
            local[i] = true;
        }
        flags = local.get();
    }
    if (!getValuationCore(valuation, flags)) {
        throw std::out_of_range("Clock valuation");
    }
    return valuation;
}

// Gives values to the flagged clocks in index order and keeps the others as fixed inputs. Each
// chosen clock becomes fixed for those after it. The handle must not be empty.
bool dbm_t::getValuationCore(Valuation& valuation, bool* flags) const
{
    const uint32_t dim = getDimension();
    const RawBound* m = getMatrix();
    if (valuation.size() < dim) {
        valuation.resize(dim, 0.0);
    }
    double* v = valuation.data();
    v[0] = 0;
    for (uint32_t i = 1; i < dim; ++i) {
        if (flags[i]) {
            v[i] = 0;
        }
    }
    for (uint32_t i = 1; i < dim; ++i) {
        if (!flags[i]) {
            continue;
        }
        // Row 0 holds the negated lower bound: a constant of -2 means the clock is at least 2.
        double lo = -static_cast<double>(rawConstant(m[i]));
        bool loStrict = rawIsStrict(m[i]);
        const RawBound upper = m[size_t(i) * dim];
        double hi = static_cast<double>(rawConstant(upper));
        bool hiStrict = rawIsStrict(upper);
        if (!isFinite(upper)) {
            hi = PLUS_INFINITY;
            hiStrict = true;
        }
        for (uint32_t j = 1; j < dim; ++j) {
            // Only clocks whose value is settled narrow the range; the flagged ones are chosen
            // later and adapt to this one.
            if (j == i || flags[j]) {
                continue;
            }
            const RawBound rij = m[size_t(i) * dim + j];
            const RawBound rji = m[size_t(j) * dim + i];
            if (isFinite(rij)) {
                const double h = static_cast<double>(rawConstant(rij)) + v[j];
                // The smaller bound wins, and at equal constants a strict one replaces a
                // non-strict one. The lower side below works the same way.
                if (hi > h || (hi >= h && !hiStrict)) {
                    hi = h;
                    hiStrict = rawIsStrict(rij);
                }
            }
            if (isFinite(rji)) {
                const double g = v[j] - static_cast<double>(rawConstant(rji));
                if (lo < g || (lo <= g && !loStrict)) {
                    lo = g;
                    loStrict = rawIsStrict(rji);
                }
            }
        }
        if (!loStrict && lo == std::floor(lo)) {
            v[i] = lo;
        } else {
            // The smallest integer above lo: 3 for both 2 and 2.5. If it does not fit, the upper
            // bound itself is used, or the midpoint when that is strict, as 2.5 for 2 < x < 3.
            const double o = std::floor(lo + 1);
            if (hi < o || (hi <= o && hiStrict)) {
                v[i] = hiStrict ? (lo + hi) * 0.5 : hi;
            } else {
                v[i] = o;
            }
        }
        flags[i] = false;
    }
    // Checked against the whole matrix because values given for unflagged clocks may contradict
    // the zone.
    return containsRealPoint(v, m, dim);
}

std::string dbm_t::toString(const ClockNames& names) const
{
    if (isEmpty()) {
        return "false";
    }
    const uint32_t dim = getDimension();
    const RawBound* m = getMatrix();
    Scratch<uint32_t, 64> bits(bitWords(dim * dim), true);
    uint32_t count = analyseMinimalGraph(m, dim, bits.get());
    count = dropTrivialLowerBounds(m, dim, bits.get(), count);
    // No marked entry is left to print, so the zone is written as unconstrained.
    if (count == 0) {
        return "true";
    }
    std::string out = "(";
    bool firstOne = true;
    for (uint32_t i = 0; i < dim && count > 0; ++i) {
        for (uint32_t j = 0; j < dim && count > 0; ++j) {
            const uint32_t bit = i * dim + j;
            if (!testBit(bits.get(), bit)) {
                continue;
            }
            --count;
            const RawBound r = m[size_t(i) * dim + j];
            const RawBound opposite = m[size_t(j) * dim + i];
            const char* op = rawIsStrict(r) ? "<" : "<=";
            const int32_t c = rawConstant(r);
            bool equality = false;
            // Both directions together fix the difference: x_i - x_j <= 3 (raw 7) and x_j - x_i <=
            // -3 (raw -5) add up to 7 - 5 - 1 = 1, which is <= 0.
            if (isFinite(opposite) && rawAdd(r, opposite) == RAW_LE_ZERO) {
                equality = true;
                const uint32_t back = j * dim + i;
                // The opposite entry is unmarked and uncounted, or the same equality would be
                // printed again when the loops reach it.
                if (testBit(bits.get(), back)) {
                    clearBit(bits.get(), back);
                    --count;
                }
            }
            if (!firstOne) {
                out += " && ";
            }
            firstOne = false;
            // Row 0 bounds the negated clock, so sign and sides are swapped: raw -3 (<= -2) for
            // clock 1 prints as 2<=x1 under the default name.
            if (i == 0) {
                if (equality) {
                    out += names.name(j) + (boost::format("==%d") % -c).str();
                } else {
                    out += (boost::format("%d%s") % -c % op).str() + names.name(j);
                }
            } else if (j == 0) {
                if (equality) {
                    out += names.name(i) + (boost::format("==%d") % c).str();
                } else {
                    out += names.name(i) + (boost::format("%s%d") % op % c).str();
                }
            } else if (equality) {
                // A zero constant is left out, giving x1==x2 or x1<x2 instead of a difference
                // compared with 0.
                if (c == 0) {
                    out += names.name(i) + "==" + names.name(j);
                } else {
                    out += names.name(i) + "-" + names.name(j) + (boost::format("==%d") % c).str();
                }
            } else if (c == 0) {
                out += names.name(i) + op + names.name(j);
            } else {
                out += names.name(i) + "-" + names.name(j) + (boost::format("%s%d") % op % c).str();
            }
        }
    }
    return out + ")";
}

} // namespace dbm
