// The changing operations of dbm_t under copy-on-write.  Lazy operations
// look at a shared block first and copy it only when an entry changes.
#include <algorithm>

#include "base/assert.h"
#include "base/words.h"
#include "dbm/dbm.h"
#include "dbm/extrapolation.h"
#include "dbm/library.h"
#include "dbm/raw.h"
#include "dbm/scratch.h"

namespace dbm {

using detail::copyMatrix;

// Runs op in place when this dbm_t is the block's sole holder. On a shared block op works on a
// scratch copy, and a new block is taken only if some word came out different, so an operation
// without effect keeps the sharing. Nothing that op returns is looked at, so only operations that
// cannot empty the zone belong here; those that can, such as constrain, report it themselves.
template <typename Op> void dbm_t::lazy(Op op)
{
    VESKAR_ASSERT(!isEmpty());
    DbmBlock* b = block();
    const uint32_t dim = b->dim();
    if (b->refcount <= 1) {
        op(setMutable(), dim);
        return;
    }
    const uint32_t n = dim * dim;
    Scratch<RawBound, 256> result(n);
    copyMatrix(result.get(), b->matrix(), dim);
    op(result.get(), dim);
    if (base::equalWords(result.get(), b->matrix(), n)) {
        return;
    }
    // The result has to sit outside both blocks until here: the comparison above still reads the
    // old matrix, and replaceWithNew gives that block up.
    copyMatrix(replaceWithNew(dim), result.get(), dim);
}

// ---------------------------------------------------------------------------
// Delay, past, freeing, updates

void dbm_t::up()
{
    VESKAR_ASSERT(!isEmpty());
    DbmBlock* b = block();
    const uint32_t dim = b->dim();
    const RawBound* m = b->matrix();
    // Looks for the first clock that still has a finite upper bound (column 0). If there is none,
    // delay changes nothing and a shared block stays shared. The write loop resumes at the same i,
    // because the rows before it are already infinite. With dim 1 the scan ends at once.
    uint32_t i = 1;
    while (i < dim && !isFinite(m[size_t(i) * dim])) {
        ++i;
    }
    if (i == dim) {
        return;
    }
    RawBound* w = setMutable();
    for (; i < dim; ++i) {
        w[size_t(i) * dim] = RAW_INFINITY;
    }
}

bool dbm_t::upWithin(const ClockConstraint* list, uint32_t n)
{
    VESKAR_ASSERT(!isEmpty());
    const uint32_t dim = getDimension();
    // The new column 0 is worked out apart from the matrix, so a false answer leaves the zone and
    // its sharing untouched. Entry 0, the diagonal, is never copied back.
    Scratch<RawBound, 32> column(dim);
    if (!dbm::upWithin(getMatrix(), dim, list, n, column.get())) {
        return false;
    }
    RawBound* w = setMutable();
    for (uint32_t r = 1; r < dim; ++r) {
        w[size_t(r) * dim] = column[r];
    }
    return true;
}

void dbm_t::down()
{
    VESKAR_ASSERT(!isEmpty());
    DbmBlock* b = block();
    const uint32_t dim = b->dim();
    if (b->refcount <= 1) {
        dbm::down(setMutable(), dim);
        return;
    }
    // Only row 0 changes, and each of its entries depends on rows 1 on.
    const RawBound* m = b->matrix();
    for (uint32_t j = 1; j < dim; ++j) {
        // An entry above 0 is already the weakest lower bound, clock >= 0, which down cannot relax
        // further.
        if (m[j] > 0) {
            continue;
        }
        // The relaxed lower bound of clock j is the tightest of "<= 0" and the bounds of column j
        // in rows 1 on. If clock 1 is at least 5 and clock 2 at least 3, with clock 2 - clock 1 <=
        // -2, then clock 1 can fall only to 2, since clock 2 stops at 0.
        RawBound lower = RAW_LE_ZERO;
        for (uint32_t i = 1; i < dim; ++i) {
            lower = std::min(lower, m[size_t(i) * dim + j]);
        }
        if (lower != m[j]) {
            // From the first difference on the copy is unavoidable. The columns before j are known
            // to stay as they are, so dbm::down continues at j + 1. From here on m must not be
            // used, as the block may have been exchanged.
            RawBound* w = setMutable();
            w[j] = lower;
            dbm::down(w, dim, j + 1);
            return;
        }
    }
}

void dbm_t::upStop(const uint32_t* stopped)
{
    VESKAR_ASSERT(!isEmpty());
    const uint32_t dim = getDimension();
    upStopRaw(setMutable(), dim, stopped);
}

void dbm_t::downStop(const uint32_t* stopped)
{
    VESKAR_ASSERT(!isEmpty());
    const uint32_t dim = getDimension();
    downStopRaw(setMutable(), dim, stopped);
}

void dbm_t::freeClock(uint32_t k)
{
    lazy([k](RawBound* m, uint32_t dim) { freeClockRaw(m, dim, k); });
}

void dbm_t::freeUp(uint32_t k)
{
    lazy([k](RawBound* m, uint32_t dim) { freeUpRaw(m, dim, k); });
}

void dbm_t::freeDown(uint32_t k)
{
    lazy([k](RawBound* m, uint32_t dim) { freeDownRaw(m, dim, k); });
}

void dbm_t::freeAllUp()
{
    VESKAR_ASSERT(!isEmpty());
    const uint32_t dim = getDimension();
    // A read-only test stands in for lazy here, so a shared matrix that is already freed costs
    // neither a scratch copy nor a comparison.
    if (isAllUpFreed(getMatrix(), dim)) {
        return;
    }
    freeAllUpRaw(setMutable(), dim);
}

void dbm_t::freeAllDown()
{
    VESKAR_ASSERT(!isEmpty());
    const uint32_t dim = getDimension();
    if (findFreeAllDownChange(getMatrix(), dim) == 0) {
        return;
    }
    freeAllDownRaw(setMutable(), dim);
}

void dbm_t::updateValue(uint32_t k, int32_t v)
{
    VESKAR_ASSERT(!isEmpty());
    // A reset writes one row and one column: a shared block is looked at
    // there, rather than copied and compared whole.
    DbmBlock* b = block();
    const uint32_t dim = b->dim();
    // The test is made only for a shared block; a sole holder just writes, since there is no copy
    // to save.
    if (b->refcount > 1 && !updateValueChanges(b->matrix(), dim, k, v)) {
        return;
    }
    updateValueRaw(setMutable(), dim, k, v);
}

void dbm_t::updateClock(uint32_t a, uint32_t b)
{
    lazy([a, b](RawBound* m, uint32_t dim) { updateClockRaw(m, dim, a, b); });
}

void dbm_t::update(uint32_t a, uint32_t b, int32_t v)
{
    lazy([a, b, v](RawBound* m, uint32_t dim) { updateRaw(m, dim, a, b, v); });
}

// Sorts a := b + v into its cheaper cases: a shift of one clock when a == b, a plain clock copy
// when v is 0, and the general update otherwise. With a == b and v == 0 nothing happens. Unlike
// the updates it calls, it accepts an empty zone and leaves it empty.
void dbm_t::updateGeneral(uint32_t a, uint32_t b, int32_t v)
{
    if (isEmpty()) {
        return;
    }
    if (a == b) {
        if (v != 0) {
            const uint32_t dim = getDimension();
            updateIncrementRaw(setMutable(), dim, a, v);
        }
    } else if (v == 0) {
        updateClock(a, b);
    } else {
        update(a, b, v);
    }
}

void dbm_t::swapClocks(uint32_t a, uint32_t b)
{
    VESKAR_ASSERT(!isEmpty() && a < getDimension() && b < getDimension());
    const uint32_t dim = getDimension();
    const RawBound* m = getMatrix();
    // Equal clocks have identical rows and columns in a closed matrix, so exchanging them would
    // change nothing. The case a == b also ends here, because both entries are then the diagonal.
    if (m[size_t(a) * dim + b] <= RAW_LE_ZERO && m[size_t(b) * dim + a] <= RAW_LE_ZERO) {
        return;  // the two clocks are equal
    }
    swapClocksRaw(setMutable(), dim, a, b);
}

void dbm_t::relaxAll()
{
    // The dbm:: qualifier is needed: inside a member function the plain name would find
    // dbm_t::relaxAll instead of the matrix function.
    lazy([](RawBound* m, uint32_t dim) { dbm::relaxAll(m, dim); });
}

void dbm_t::relaxUpClock(uint32_t k)
{
    lazy([k](RawBound* m, uint32_t dim) { relaxUpClockRaw(m, dim, k); });
}

void dbm_t::relaxDownClock(uint32_t k)
{
    lazy([k](RawBound* m, uint32_t dim) { relaxDownClockRaw(m, dim, k); });
}

void dbm_t::makeStrict()
{
    VESKAR_ASSERT(!isEmpty());
    const uint32_t dim = getDimension();
    RawBound* m = setMutable();
    for (uint32_t j = 1; j < dim; ++j) {
        m[j] = rawTighten(m[j]);
    }
    for (uint32_t i = 1; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            RawBound& r = m[size_t(i) * dim + j];
            if (i != j && !rawIsStrict(r)) {
                r += 1;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Constraints

bool dbm_t::constrain(uint32_t i, uint32_t j, RawBound raw)
{
    VESKAR_ASSERT(!isEmpty() && i < getDimension() && j < getDimension());
    const uint32_t dim = getDimension();
    const RawBound* m = getMatrix();
    // A bound no tighter than the stored one cuts nothing off, so the block is neither copied nor
    // closed.
    if (m[size_t(i) * dim + j] <= raw) {
        return true;
    }
    // The new bound is checked against the opposite entry before any copy is made. Adding i - j <=
    // 3 where j - i <= -4 is stored (so i - j >= 4) leaves no point, and the zone becomes empty
    // without a closure.
    if (rawNegate(raw) >= m[size_t(j) * dim + i]) {
        becomeEmpty();
        return false;
    }
    // The matrix was closed and exactly one entry drops, so closing for the pair (i, j) restores
    // it; leaving that out would break the closed form that the early tests above rely on.
    RawBound* w = setMutable();
    w[size_t(i) * dim + j] = raw;
    if (!closeConstraint(w, dim, i, j)) {
        becomeEmpty();
        return false;
    }
    return true;
}

namespace {

// Direct and Indexed let constrainAll and constrainIndexed use one screening routine: the first
// takes clock numbers as they are, the second translates them through a table.
struct Direct {
    uint32_t operator()(int32_t c) const { return uint32_t(c); }
};
// The table is borrowed for the length of the call and read without a range check, so it needs an
// entry for each clock number the constraints name.
struct Indexed {
    const uint32_t* table;
    uint32_t operator()(int32_t c) const { return table[c]; }
};

} // namespace

// The screening of constraint lists against a shared matrix.
template <typename Index>
static bool constrainShared(dbm_t& h, const RawBound* m, uint32_t dim, Index index,
                            const ClockConstraint* constraints, uint32_t n, RawBound* (*copy)(dbm_t&),
                            void (*empty)(dbm_t&))
{
    // Holds the positions of the constraints that are tighter than the shared matrix. Each is
    // compared with the unchanged matrix and not with the others: on a zone 0 <= x <= 10, the pair
    // x <= 3 and x >= 5 passes the screening, and only the closure below finds it empty. Likewise
    // x <= 5 and x <= 3 are both kept.
    Scratch<uint32_t, 64> tighter(n);
    uint32_t count = 0;
    for (uint32_t c = 0; c < n; ++c) {
        const uint32_t i = index(constraints[c].i);
        const uint32_t j = index(constraints[c].j);
        const RawBound raw = constraints[c].value;
        if (raw < m[size_t(i) * dim + j]) {
            if (rawNegate(raw) >= m[size_t(j) * dim + i]) {
                empty(h);
                return false;
            }
            tighter[count++] = c;
        }
    }
    if (count == 0) {
        return true;
    }
    // Only now is the block copied, once it is certain that an entry changes. All writes go to w;
    // m still refers to the matrix as it was before.
    RawBound* w = copy(h);
    if (count == 1) {
        const ClockConstraint& k = constraints[tighter[0]];
        const uint32_t i = index(k.i);
        const uint32_t j = index(k.j);
        w[size_t(i) * dim + j] = k.value;
        if (!closeConstraint(w, dim, i, j)) {
            empty(h);
            return false;
        }
        return true;
    }
    // With several tighter constraints their clocks are translated first, because lowerAndClose
    // takes matrix indexes and knows nothing of the table.
    Scratch<ClockConstraint, 16> entries(count);
    for (uint32_t t = 0; t < count; ++t) {
        const ClockConstraint& k = constraints[tighter[t]];
        entries[t] = ClockConstraint{int32_t(index(k.i)), int32_t(index(k.j)), k.value};
    }
    if (!lowerAndClose(w, dim, entries.get(), count)) {
        empty(h);
        return false;
    }
    return true;
}

bool dbm_t::constrainAll(const ClockConstraint* constraints, uint32_t n)
{
    VESKAR_ASSERT(!isEmpty());
    const uint32_t dim = getDimension();
    // A sole holder has no copy to avoid, so the list is applied straight to the matrix. Only a
    // shared block is worth screening first.
    if (block()->refcount <= 1) {
        if (!constrainList(setMutable(), dim, constraints, n)) {
            becomeEmpty();
            return false;
        }
        return true;
    }
    return constrainShared(*this, getMatrix(), dim, Direct(), constraints, n,
                           [](dbm_t& h) { return h.setMutable(); },
                           [](dbm_t& h) { h.setEmpty(); });
}

bool dbm_t::constrainIndexed(const uint32_t* indexTable, const ClockConstraint* constraints,
                             uint32_t n)
{
    VESKAR_ASSERT(!isEmpty());
    const uint32_t dim = getDimension();
    if (block()->refcount <= 1) {
        if (!dbm::constrainIndexed(setMutable(), dim, indexTable, constraints, n)) {
            becomeEmpty();
            return false;
        }
        return true;
    }
    return constrainShared(*this, getMatrix(), dim, Indexed{indexTable}, constraints, n,
                           [](dbm_t& h) { return h.setMutable(); },
                           [](dbm_t& h) { h.setEmpty(); });
}

bool dbm_t::constrainClockValue(uint32_t k, int32_t v)
{
    VESKAR_ASSERT(!isEmpty());
    const uint32_t dim = getDimension();
    const RawBound* m = getMatrix();
    const RawBound up = rawBoundSaturated(v, false);
    const RawBound low = rawBoundSaturated(-int64_t(v), false);
    const RawBound mk0 = m[size_t(k) * dim];
    const RawBound m0k = m[k];
    const bool upTighter = up < mk0;
    const bool lowTighter = low < m0k;
    if (!upTighter && !lowTighter) {
        return true;
    }
    // The bounds the clock will have after the change: the tighter of old and new on each side.
    // The emptiness test needs this combined pair, since one new bound may clash with an old one.
    const RawBound newUp = upTighter ? up : mk0;
    const RawBound newLow = lowTighter ? low : m0k;
    // The range is empty when the lower bound excludes the upper one. For v = 5 and a stored lower
    // bound of 6 only the upper side is tighter, and 5 against 6 is empty; a stored lower bound of
    // 5 leaves the single value 5.
    const bool empty = lowTighter ? low <= rawNegate(newUp) : m0k <= rawNegate(up);
    if (empty) {
        becomeEmpty();
        return false;
    }
    RawBound* w = setMutable();
    w[size_t(k) * dim] = newUp;
    w[k] = newLow;
    // Both changed entries join clock 0 and clock k, so any path that got shorter passes through
    // one of these two; closing over them is enough.
    if (!closeClock(w, dim, 0) || !closeClock(w, dim, k)) {
        becomeEmpty();
        return false;
    }
    return true;
}

bool dbm_t::tightenDown()
{
    VESKAR_ASSERT(!isEmpty());
    const uint32_t dim = getDimension();
    if (!dbm::tightenDown(setMutable(), dim)) {
        becomeEmpty();
        return false;
    }
    return true;
}

bool dbm_t::zeroOtherClocks(uint32_t k)
{
    if (isEmpty()) {
        return false;
    }
    const uint32_t dim = getDimension();
    RawBound* m = setMutable();
    Scratch<uint32_t, 8> bits(bitWords(dim), true);
    // Counts the lowered entries to choose the cheapest closure: none for 0, closeConstraint on
    // the one remembered pair for 1, and closeClocks over the marked clocks for 2 or more. lastI
    // and lastJ are meaningful only when exactly one entry was lowered.
    uint32_t changes = 0;
    uint32_t lastI = 0;
    uint32_t lastJ = 0;
    for (uint32_t i = 0; i < dim; ++i) {
        if (i == k) {
            continue;
        }
        for (uint32_t j = 0; j < dim; ++j) {
            if (j == k || j == i || m[size_t(i) * dim + j] <= RAW_LE_ZERO) {
                continue;
            }
            m[size_t(i) * dim + j] = RAW_LE_ZERO;
            // i - j <= 0 has just been set, so a stored j - i < 0 contradicts it. An opposite
            // entry that this loop lowered earlier is exactly "<= 0" and does not trigger the
            // test.
            if (m[size_t(j) * dim + i] <= RAW_LT_ZERO) {
                m[0] = -1;
                return false;
            }
            setBit(bits.get(), i);
            setBit(bits.get(), j);
            ++changes;
            lastI = i;
            lastJ = j;
        }
    }
    if (changes >= 2) {
        return closeClocks(m, dim, bits.get());
    }
    return changes == 0 || closeConstraint(m, dim, lastI, lastJ);
}

bool dbm_t::constrainBy(const ClockConstraint& c)
{
    // The emptiness test has to come first, because constrain asserts a non-empty zone.
    return !isEmpty() && constrain(c.i, c.j, c.value);
}

// ---------------------------------------------------------------------------
// Intersection and convex union

bool dbm_t::intersectRaw(const RawBound* matrix, uint32_t dim)
{
    // Returns true only when the result is the argument itself, which then still has to be taken
    // over: intersectWith assigns the other dbm_t, while intersectWithRaw copies the matrix. False
    // means this object already holds the result, possibly the empty zone.
    if (block()->refcount <= 1) {
        if (!intersectionCore(setMutable(), matrix, dim)) {
            becomeEmpty();
        }
        return false;
    }
    switch (dbm::relation(getMatrix(), matrix, dim)) {
    case EQUAL:
    case SUBSET:
        return false;
    case SUPERSET:
        return true;
    case DIFFERENT:
        break;
    }
    // A fast "no" only: the intersection below finds every other empty case.
    if (!dbm::mayIntersect(getMatrix(), matrix, dim)) {
        becomeEmpty();
        return false;
    }
    if (!intersectionCore(setMutable(), matrix, dim)) {
        becomeEmpty();
    }
    return false;
}

void dbm_t::intersectWithRaw(const RawBound* matrix)
{
    if (isEmpty()) {
        return;
    }
    const uint32_t dim = getDimension();
    if (intersectRaw(matrix, dim)) {
        copyMatrix(replaceWithNew(dim), matrix, dim);
    }
}

void dbm_t::intersectWith(const dbm_t& other)
{
    if (isEmpty()) {
        return;
    }
    if (other.isEmpty()) {
        becomeEmpty();
        return;
    }
    if (intersectRaw(other.getMatrix(), getDimension())) {
        *this = other;
    }
}

void dbm_t::convexUnionWithRaw(const RawBound* matrix, uint32_t dim)
{
    VESKAR_ASSERT(!isEmpty());
    if (block()->refcount <= 1) {
        convexUnionCore(setMutable(), matrix, dim);
        return;
    }
    // Skips the entries that are already at least as large as the argument's. Both scan and write
    // leave out the first and last words, which are diagonal: for dim 3 they cover words 1 to 7.
    // With dim 1 there is nothing to do.
    const RawBound* m = getMatrix();
    const size_t last = size_t(dim) * dim - 1;
    size_t x = 1;
    while (x < last && m[x] >= matrix[x]) {
        ++x;
    }
    if (x >= last) {
        return;
    }
    RawBound* w = setMutable();
    // The entrywise maximum of two closed matrices is closed again, so no closure follows.
    for (; x < last; ++x) {
        w[x] = std::max(w[x], matrix[x]);
    }
}

void dbm_t::convexUnionRaw(const RawBound* matrix)
{
    const uint32_t dim = getDimension();
    if (isEmpty()) {
        assignRaw(matrix, dim);
    } else {
        convexUnionWithRaw(matrix, dim);
    }
}

void dbm_t::convexUnion(const dbm_t& other)
{
    // Testing the argument first also settles the case where both are empty: this zone then stays
    // as it is.
    if (other.isEmpty()) {
        return;
    }
    if (isEmpty()) {
        *this = other;
        return;
    }
    convexUnionWithRaw(other.getMatrix(), other.getDimension());
}

// ---------------------------------------------------------------------------
// Assignment and creation

void dbm_t::setInit()
{
    const uint32_t dim = getDimension();
    if (isEmpty()) {
        if (dim == 1) {
            *this = sharedUnitDbm();
        } else {
            setInitRaw(replaceWithNew(dim), dim);
        }
        return;
    }
    if (block()->refcount <= 1) {
        setInitRaw(setMutable(), dim);
    } else if (!isInit(getMatrix(), dim)) {
        // replaceWithNew rather than setMutable, because every entry is overwritten and the old
        // contents are not needed.
        setInitRaw(replaceWithNew(dim), dim);
    }
}

void dbm_t::setZero()
{
    const uint32_t dim = getDimension();
    const uint32_t n = dim * dim;
    if (isEmpty()) {
        if (dim == 1) {
            *this = sharedUnitDbm();
        } else {
            // With all differences bounded by <= 0, the diagonal included, every clock equals
            // clock 0; the matrix is closed as it stands.
            base::fillWords(replaceWithNew(dim), n, RAW_LE_ZERO);
        }
        return;
    }
    if (block()->refcount <= 1) {
        base::fillWords(setMutable(), n, RAW_LE_ZERO);
    } else if (base::differsFromValue(reinterpret_cast<const uint32_t*>(getMatrix()), n,
                                      RAW_LE_ZERO) != 0) {
        base::fillWords(replaceWithNew(dim), n, RAW_LE_ZERO);
    }
}

// The matrix must be closed and non-empty, as nothing here closes it. If it equals the present
// contents, the block and its sharing are kept; a sole holder of the same dimension reuses its
// block.
void dbm_t::assignRaw(const RawBound* matrix, uint32_t dim)
{
    VESKAR_ASSERT(dim >= 1 && isClosed(matrix, dim) && !isEmptyRaw(matrix, dim));
    if (!isEmpty() && getDimension() == dim) {
        if (base::equalWords(getMatrix(), matrix, dim * dim)) {
            return;
        }
        RawBound* w = block()->refcount > 1 ? replaceWithNew(dim) : setMutable();
        copyMatrix(w, matrix, dim);
        return;
    }
    copyMatrix(replaceWithNew(dim), matrix, dim);
}

// Builds the zone where each clock i is strictly above lower[i], or merely >= 0 for
// MINUS_INFINITY, without upper bounds. For lower = {0, 3, MINUS_INFINITY} that is clock 1 > 3 and
// clock 2 >= 0. lower[0] is not read. No closure is needed, since rows 1 on have no finite bound
// off the diagonal and so no path leads on from them.
dbm_t dbm_t::fromLowerBounds(const int32_t* lower, uint32_t dim)
{
    dbm_t d;
    RawBound* m = d.replaceWithNew(dim);
    base::fillWords(m, dim * dim, RAW_INFINITY);
    m[0] = RAW_LE_ZERO;
    for (uint32_t i = 1; i < dim; ++i) {
        m[i] = lower[i] == MINUS_INFINITY ? RAW_LE_ZERO : rawBoundSaturated(-int64_t(lower[i]), true);
        m[size_t(i) * dim + i] = RAW_LE_ZERO;
    }
    return d;
}

// ---------------------------------------------------------------------------
// Clock sets

void dbm_t::changeClocks(const int32_t* newToOld, uint32_t newDim)
{
    if (isEmpty()) {
        setEmpty(newDim);
        return;
    }
    if (newDim <= 1) {
        *this = sharedUnitDbm();
        return;
    }
    // The new matrix is built in a separate object because copyMapped still reads the old one; the
    // move afterwards replaces it.
    dbm_t fresh;
    copyMapped(fresh.replaceWithNew(newDim), getMatrix(), newDim, getDimension(), newToOld);
    *this = std::move(fresh);
}

void dbm_t::changeClockSet(const uint32_t* oldBits, const uint32_t* newBits, uint32_t nWords,
                           int32_t* posToNew)
{
    // For equal sets posToNew is left unwritten, so a caller cannot rely on it in that case.
    if (nWords == 0 || base::equalWords(oldBits, newBits, nWords)) {
        return;
    }
    uint32_t newDim = 0;
    for (uint32_t w = 0; w < nWords; ++w) {
        newDim += uint32_t(__builtin_popcount(newBits[w]));
    }
    if (isEmpty()) {
        // Even an empty zone has to deliver the mapping: each set position gets the number of set
        // bits below it. For new bits at 0, 1 and 3, these map to 0, 1 and 2, and newDim is 3.
        // Other positions are not written.
        int32_t index = 0;
        for (uint32_t p = 0; p < 32 * nWords; ++p) {
            if (testBit(newBits, p)) {
                posToNew[p] = index++;
            }
        }
        setEmpty(newDim);
        return;
    }
    if (newDim <= 1) {
        *this = sharedUnitDbm();
        posToNew[0] = 0;
        return;
    }
    dbm_t fresh;
    copyMappedBits(getMatrix(), fresh.replaceWithNew(newDim), getDimension(), oldBits, newBits,
                   nWords, posToNew);
    *this = std::move(fresh);
}

} // namespace dbm
