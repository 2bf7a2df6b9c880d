/*
 * Checks that the handle dbm_t shares, copies and releases its matrix blocks correctly and that
 * its operations give the right matrices. A handle's word identifies its block, so comparing
 * getWord() and refCount() before and after a call shows whether it worked in place, made a copy
 * or did nothing, while matrixOf() shows the content. The random tests run the same operation on
 * private and shared handles and compare with the raw algorithms or with a separate reference
 * closure, from fixed seeds so that failures repeat. The block tests read counters shared by the
 * whole process, so they work from starting values taken first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>

#include "base/words.h"
#include "dbm/dbm.h"
#include "dbm/raw.h"
#include "fed_support.h"

namespace {

using namespace dbm;
using oracle::Matrix;

// Names go by clock index and entry 0 is the reference clock, so X serves DBMs of dimension 2 and
// XY those of dimension 3.
const ClockNameList X({"0", "x"});
const ClockNameList XY({"0", "x", "y"});

// One clock: lo <= x <= hi (hi < 0: no upper bound).
const auto interval = oracle::box;

// ---------------------------------------------------------------------
// Empty markers and relations

TEST(DbmHandle, EmptyMarkersAndRelations)
{
    // Constructing from a dimension alone gives the empty DBM. Its word is a fixed small number
    // instead of the address of a block, yet the dimension is kept, so empty DBMs of different
    // dimensions are DIFFERENT and not EQUAL.
    dbm_t a(3), b(3), c(4);
    EXPECT_EQ(a.getWord(), uintptr_t(7));
    EXPECT_EQ(a.relation(b), EQUAL);
    EXPECT_TRUE(a.isSubsetEq(b));
    EXPECT_EQ(a.relation(c), DIFFERENT);
    EXPECT_EQ(dbm_t().getDimension(), 1u);

    dbm_t d = interval(1, false, 4, false);
    dbm_t e(2);
    EXPECT_EQ(e.relation(d), SUBSET);
    EXPECT_EQ(d.relation(e), SUPERSET);
    EXPECT_TRUE(e.isSubsetEq(d));
    EXPECT_FALSE(d.isSubsetEq(e));
    EXPECT_FALSE(d.equals(e));
    EXPECT_FALSE(e.intersects(d));
    EXPECT_EQ(e.relationRaw(d.getMatrix(), 2), SUBSET);
    // The matrix has only four entries, so with dimension 3 the answer has to come from the
    // dimensions alone, before any entry is read.
    EXPECT_EQ(e.relationRaw(d.getMatrix(), 3), DIFFERENT);
    EXPECT_TRUE(e.isStrictSubsetRaw(d.getMatrix()));
    EXPECT_FALSE(e.isStrictSupersetRaw(d.getMatrix()));

    // Filled with 5 so that a write shows. An empty DBM has no matrix to copy, and copyTo puts -1
    // in the first diagonal entry instead.
    RawBound out[4] = {5, 5, 5, 5};
    e.copyTo(out, 2);
    EXPECT_EQ(out[0], -1);
}

// ---------------------------------------------------------------------
// Copy-on-write, observed through block identities

TEST(DbmHandle, ChangingACopyLeavesTheOriginal)
{
    dbm_t a = interval(1, false, 4, false);
    const Matrix before = oracle::matrixOf(a);
    const uintptr_t block = a.getWord();
    dbm_t b = a;
    EXPECT_EQ(b.getWord(), block);
    EXPECT_EQ(a.refCount(), 2u);

    // Dropping the upper bound of x needs a write, and the block has two holders. So b moves to a
    // block of its own and gives up its share, which leaves a as the only holder.
    b.up();
    EXPECT_NE(b.getWord(), block);
    EXPECT_EQ(a.getWord(), block);
    EXPECT_EQ(oracle::matrixOf(a), before);
    EXPECT_EQ(a.refCount(), 1u);
    EXPECT_EQ(b(1, 0), RAW_INFINITY);

    // A private block is changed in place.
    const uintptr_t own = b.getWord();
    b.updateValue(1, 2);
    EXPECT_EQ(b.getWord(), own);
}

TEST(DbmHandle, ConstrainIntoEmptyLeavesTheOtherHolder)
{
    dbm_t a = interval(3, false, 10, false);  // x >= 3
    dbm_t b = a;
    // x <= 2 contradicts x >= 3. The handle b turns into the empty marker of dimension 2 and
    // releases its share without writing to the block that a still reads.
    EXPECT_FALSE(b.constrain(1, 0, rawLE(2)));
    EXPECT_TRUE(b.isEmpty());
    EXPECT_EQ(b.getDimension(), 2u);
    EXPECT_EQ(a.refCount(), 1u);
    EXPECT_EQ(a(0, 1), rawLE(-3));

    // Two constraints compatible one by one, not together.
    Matrix m = oracle::initMatrix(3);
    dbm_t c(m.data(), 3);
    dbm_t d = c;
    // x - y < 0 and y - x < 0 add up to 0 < 0. Each alone leaves solutions, so the conflict
    // appears only once the bounds are combined.
    const ClockConstraint both[2] = {{1, 2, rawLT(0)}, {2, 1, rawLT(0)}};
    EXPECT_FALSE(d.constrainAll(both, 2));
    EXPECT_TRUE(d.isEmpty());
    EXPECT_EQ(oracle::matrixOf(c), m);
}

// Operations that change nothing keep a shared block shared.
TEST(DbmHandle, LazyOperationsMakeNoCopyWhenNothingChanges)
{
    Matrix m = oracle::initMatrix(3);
    oracle::at(m, 3, 0, 1) = rawLE(-2);  // x >= 2, y >= 0, nothing else
    ASSERT_TRUE(oracle::referenceClose(m, 3));
    const dbm_t base(m.data(), 3);
    Matrix eq = oracle::initMatrix(3);
    // With this entry and the next, x - y <= 0 and y - x <= 0 hold together, so both clocks are
    // equal.
    oracle::at(eq, 3, 1, 2) = 1;
    oracle::at(eq, 3, 2, 1) = 1;
    ASSERT_TRUE(oracle::referenceClose(eq, 3));
    const dbm_t equalClocks(eq.data(), 3);

    struct Case {
        const char* name;
        // A pointer and not a handle: a copy stored in the table would hold one more reference,
        // and the count checked below would no longer be 2.
        const dbm_t* start;
        std::function<void(dbm_t&)> op;
    };
    const Case cases[] = {
        {"up of an unbounded DBM", &base, [](dbm_t& d) { d.up(); }},
        {"freeUp of a clock without upper bound", &base, [](dbm_t& d) { d.freeUp(1); }},
        {"freeClock of an unconstrained clock", &base, [](dbm_t& d) { d.freeClock(2); }},
        {"constrain not tighter", &base,
         [](dbm_t& d) { EXPECT_TRUE(d.constrain(0, 1, rawLE(-1))); }},
        {"constrainAll not tighter", &base,
         [](dbm_t& d) {
             // The base already has x >= 2, so x >= 1 adds nothing, and an infinite bound is never
             // tighter than what is there.
             const ClockConstraint c[2] = {{0, 1, rawLE(-1)}, {1, 0, RAW_INFINITY}};
             EXPECT_TRUE(d.constrainAll(c, 2));
         }},
        {"constrain x - y <= 0 on equal clocks", &equalClocks,
         [](dbm_t& d) { EXPECT_TRUE(d.constrain(1, 2, rawLE(0))); }},
        {"freeAllUp when free", &base, [](dbm_t& d) { d.freeAllUp(); }},
        {"swapClocks of equal clocks", &equalClocks, [](dbm_t& d) { d.swapClocks(1, 2); }},
        {"relaxAll without strict bounds", &base, [](dbm_t& d) { d.relaxAll(); }},
        {"convexUnion with itself", &base, [&](dbm_t& d) { d.convexUnion(base); }},
        {"intersectWith a superset", &base,
         [](dbm_t& d) {
             // The initial matrix only asks for clocks that are not negative, so it includes every
             // base used here and the intersection is the base itself.
             Matrix init = oracle::initMatrix(3);
             d.intersectWithRaw(init.data());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dbm_t d = *c.start;
        c.op(d);
        // The same word shows that no copy was made. The count of 2 stands for the table's handle
        // and d, so no reference was lost or left over either.
        EXPECT_EQ(d.getWord(), c.start->getWord());
        EXPECT_EQ(c.start->refCount(), 2u);
    }
}

// The shared (lazy) paths give what the raw algorithm gives on a copy.
TEST(DbmHandle, SharedAndPrivatePathsAgreeWithTheRawAlgorithms)
{
    std::mt19937 rng(11);
    typedef std::function<void(dbm_t&)> HandleOp;
    typedef std::function<bool(RawBound*, uint32_t)> RawOp;
    // The raw form returns whether the result is non-empty. Operations that cannot empty a DBM
    // return true, and the handle's side is judged through isEmpty() afterwards.
    struct Case {
        const char* name;
        HandleOp handle;
        RawOp raw;
    };
    const Case cases[] = {
        {"up", [](dbm_t& d) { d.up(); }, [](RawBound* m, uint32_t n) { dbm::up(m, n); return true; }},
        {"down", [](dbm_t& d) { d.down(); },
         [](RawBound* m, uint32_t n) { dbm::down(m, n); return true; }},
        {"freeClock", [](dbm_t& d) { d.freeClock(1); },
         [](RawBound* m, uint32_t n) { freeClockRaw(m, n, 1); return true; }},
        {"freeDown", [](dbm_t& d) { d.freeDown(2); },
         [](RawBound* m, uint32_t n) { freeDownRaw(m, n, 2); return true; }},
        {"updateValue", [](dbm_t& d) { d.updateValue(1, 3); },
         [](RawBound* m, uint32_t n) { updateValueRaw(m, n, 1, 3); return true; }},
        {"updateClock", [](dbm_t& d) { d.updateClock(1, 2); },
         [](RawBound* m, uint32_t n) { updateClockRaw(m, n, 1, 2); return true; }},
        {"update", [](dbm_t& d) { d.update(2, 1, 2); },
         [](RawBound* m, uint32_t n) { updateRaw(m, n, 2, 1, 2); return true; }},
        {"freeAllDown", [](dbm_t& d) { d.freeAllDown(); },
         [](RawBound* m, uint32_t n) { freeAllDownRaw(m, n); return true; }},
        {"swapClocks", [](dbm_t& d) { d.swapClocks(1, 2); },
         [](RawBound* m, uint32_t n) { swapClocksRaw(m, n, 1, 2); return true; }},
        {"relaxUpClock", [](dbm_t& d) { d.relaxUpClock(1); },
         [](RawBound* m, uint32_t n) { relaxUpClockRaw(m, n, 1); return true; }},
        {"constrain", [](dbm_t& d) { d.constrain(1, 2, rawLT(1)); },
         [](RawBound* m, uint32_t n) { return constrainOne(m, n, 1, 2, rawLT(1)); }},
        {"constrainAll",
         [](dbm_t& d) {
             const ClockConstraint c[2] = {{1, 0, rawLE(3)}, {0, 2, rawLT(-1)}};
             d.constrainAll(c, 2);
         },
         [](RawBound* m, uint32_t n) {
             const ClockConstraint c[2] = {{1, 0, rawLE(3)}, {0, 2, rawLT(-1)}};
             return constrainList(m, n, c, 2);
         }},
        {"constrainClockValue", [](dbm_t& d) { d.constrainClockValue(2, 2); },
         [](RawBound* m, uint32_t n) { return constrainClockValueRaw(m, n, 2, 2); }},
    };
    for (int trial = 0; trial < 60; ++trial) {
        // The dimension alternates between 3 and 4. The operations above use clocks 1 and 2, so it
        // must not be less than 3.
        const uint32_t dim = 3 + trial % 2;
        const Matrix start = oracle::randomDbm(rng, dim, 4, 1 + rng() % 6);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + "\n" + oracle::show(start, dim));
            Matrix expected = start;
            // When the raw form returns false the contents of expected are not used. Only the
            // emptiness of the handle is compared then.
            const bool nonEmpty = c.raw(expected.data(), dim);
            for (bool shared : {false, true}) {
                dbm_t d(start.data(), dim);
                // In the shared run other is a second holder of d's block, which forces the
                // copy-on-write path. Otherwise it is an unrelated empty DBM and d stays private.
                dbm_t other = shared ? d : dbm_t(dim);
                c.handle(d);
                if (!nonEmpty) {
                    EXPECT_TRUE(d.isEmpty());
                } else {
                    ASSERT_FALSE(d.isEmpty());
                    EXPECT_EQ(oracle::matrixOf(d), expected);
                }
                if (shared) {
                    // The operation on d must not have written through the block that both handles
                    // held.
                    EXPECT_EQ(oracle::matrixOf(other), start);
                }
            }
        }
    }
}

// Lists of constraints on private and shared blocks and on bare matrices
// (directly and through an index table), against the reference closure:
// lists that tighten one entry, a few (closed one at a time) and many
// (closed through their clocks), then at the limits, where a step's sums
// leave the range and the exact closure takes over (once a bound has
// saturated, the lists are closed through their clocks again).
TEST(DbmHandle, ConstraintListsAgreeWithTheReferenceClosure)
{
    std::mt19937 rng(53);
    int nonEmptyCount = 0;
    for (int round = 0; round < 1600; ++round) {
        // The first 1200 rounds use small constants, and the last 400 mix in constraints at the
        // limits, about half of each list.
        const bool limits = round >= 1200;
        // Dimensions run from 3 to 13.
        const uint32_t dim = 3 + uint32_t(round) % 11;
        Matrix start = limits ? oracle::randomDbm(rng, dim, 4, 1 + rng() % dim)
                              : oracle::randomDbm(rng, dim, 6, 1 + rng() % (2 * dim));
        if (round % 3 == 0) {
            dbm::up(start.data(), dim);
        }
        std::vector<ClockConstraint> list;
        const uint32_t n = 1 + rng() % 11;
        for (uint32_t c = 0; c < n; ++c) {
            list.push_back(limits && rng() % 2 ? oracle::randomLimitConstraint(rng, dim)
                                               : oracle::randomConstraint(rng, dim, 8));
        }
        Matrix expected = start;
        for (const ClockConstraint& k : list) {
            // A list means the conjunction of its constraints, so the smallest bound wins for each
            // pair of clocks, whatever the order or repetition. One full closure afterwards gives
            // the tight matrix.
            oracle::at(expected, dim, k.i, k.j) = std::min(oracle::at(expected, dim, k.i, k.j), k.value);
        }
        const bool nonEmpty = oracle::referenceClose(expected, dim);
        nonEmptyCount += nonEmpty;
        SCOPED_TRACE(oracle::show(start, dim) + "list of " + std::to_string(n));

        Matrix raw = start;
        EXPECT_EQ(constrainList(raw.data(), dim, list.data(), n), nonEmpty);
        if (nonEmpty) {
            // The matrix is compared only after success, since a list without solutions may leave
            // it partly closed.
            EXPECT_EQ(raw, expected);
        }
        // Mapping each clock to itself makes the indexed call mean the same as the direct one, so
        // both can be held against one expected matrix.
        std::vector<uint32_t> identity(dim);
        for (uint32_t c = 0; c < dim; ++c) {
            identity[c] = c;
        }
        // Form 0 is a private block, form 1 a private block through the index table, and form 2 a
        // block shared with other.
        for (int form = 0; form < 3; ++form) {
            dbm_t d(start.data(), dim);
            dbm_t other = form == 2 ? d : dbm_t(dim);
            const bool ok = form == 1 ? d.constrainIndexed(identity.data(), list.data(), n)
                                      : d.constrainAll(list.data(), n);
            EXPECT_EQ(ok, nonEmpty) << "form " << form;
            EXPECT_EQ(d.isEmpty(), !nonEmpty);
            if (nonEmpty && !d.isEmpty()) {
                EXPECT_EQ(oracle::matrixOf(d), expected) << "form " << form;
            }
            if (form == 2) {
                EXPECT_EQ(oracle::matrixOf(other), start);
            }
        }
    }
    // Guards against random lists that nearly all contradict themselves, which would leave the
    // matrix comparisons above with little to check.
    EXPECT_GT(nonEmptyCount, 200);
}

// A reset of a shared block: the raw algorithm's result, the other holder
// untouched, and a copy whenever the result differs.
TEST(DbmHandle, ResetOfASharedBlockCopiesOnlyWhenItChanges)
{
    std::mt19937 rng(29);
    // The last two values lie just below 2^30 and bring the sums of bounds near the ends of the
    // range.
    const int32_t values[] = {0, 1, 3, 7, 1073741822, 1073741821};
    for (int trial = 0; trial < 400; ++trial) {
        const uint32_t dim = 2 + uint32_t(trial) % 5;
        // Once a bound has saturated anywhere in the process, the change test
        // may answer true for safety: results are compared, not sharing.
        const int32_t maxC = trial % 4 == 3 ? 1073741822 : 6;
        const Matrix start = oracle::randomDbm(rng, dim, maxC, 1 + rng() % (2 * dim));
        // Gives 1 to dim - 1, so the reference clock is never reset. Dimensions start at 2, which
        // keeps the modulus above zero.
        const uint32_t k = 1 + rng() % (dim - 1);
        const int32_t v = values[rng() % (sizeof values / sizeof values[0])];
        SCOPED_TRACE(oracle::show(start, dim) + " x" + std::to_string(k) + " := " + std::to_string(v));
        Matrix expected = start;
        updateValueRaw(expected.data(), dim, k, v);
        // One direction only: the change test may answer true for a reset that changes nothing,
        // costing a needless copy, but a false answer for a real change would leave the old bounds
        // in place.
        EXPECT_TRUE(expected == start || updateValueChanges(start.data(), dim, k, v));

        dbm_t d(start.data(), dim);
        const dbm_t other = d;
        d.updateValue(k, v);
        EXPECT_EQ(oracle::matrixOf(d), expected);
        EXPECT_EQ(oracle::matrixOf(other), start);

        // Shares the block again and repeats the same reset. Its result is already there, so both
        // handles must still show expected.
        const dbm_t again = d;
        d.updateValue(k, v);
        EXPECT_EQ(oracle::matrixOf(d), expected);
        EXPECT_EQ(oracle::matrixOf(again), expected);
    }
}

TEST(DbmHandle, IntersectRawOnSharedAndPrivateBlocks)
{
    dbm_t big = interval(0, false, 10, false);
    dbm_t small = interval(2, false, 5, false);
    dbm_t holder = big;
    // For a shared block the call only reports the inclusion and writes nothing: big still has its
    // old block and its bounds 0 to 10.
    EXPECT_TRUE(big.intersectRaw(small.getMatrix(), 2));  // shared, strictly includes
    EXPECT_EQ(big.getWord(), holder.getWord());
    // Lets go of the second reference, so big's block is private for the next call.
    holder = dbm_t(2);
    EXPECT_FALSE(big.intersectRaw(small.getMatrix(), 2));  // private: in place
    EXPECT_TRUE(big.equals(small));

    dbm_t shared = interval(0, false, 10, false);
    dbm_t keep = shared;
    // The intersection of 0..10 with 2..5 is the operand itself, so its block can be shared
    // instead of building a new one.
    shared.intersectWith(small);
    EXPECT_EQ(shared.getWord(), small.getWord());  // takes the operand's block
}

TEST(DbmHandle, AssignmentAndCreation)
{
    dbm_t unitHolder(1);
    // Read after unitHolder is made, which is still empty and holds no share. Afterwards setInit
    // must add exactly one.
    const uint32_t before = sharedUnitDbm().refCount();
    unitHolder.setInit();
    EXPECT_EQ(unitHolder.getWord(), sharedUnitDbm().getWord());
    EXPECT_EQ(sharedUnitDbm().refCount(), before + 1);

    // Entry 0 belongs to the reference clock. The bound 5 becomes the strict x > 5, stored as 0 -
    // x < -5, while minus infinity leaves only the general y >= 0.
    const int32_t lower[3] = {0, 5, MINUS_INFINITY};
    dbm_t lb = dbm_t::fromLowerBounds(lower, 3);
    EXPECT_EQ(lb(0, 1), rawLT(-5));
    EXPECT_EQ(lb(0, 2), RAW_LE_ZERO);
    EXPECT_EQ(lb(1, 0), RAW_INFINITY);
    EXPECT_EQ(lb(1, 2), RAW_INFINITY);
    EXPECT_EQ(lb(2, 2), RAW_LE_ZERO);

    dbm_t init(3);
    init.setInit();
    dbm_t copy = init;
    copy.setInit();  // already init: nothing
    EXPECT_EQ(copy.getWord(), init.getWord());
    copy.setZero();
    EXPECT_NE(copy.getWord(), init.getWord());
    EXPECT_TRUE(copy.containsZero());
    EXPECT_EQ(copy(1, 0), RAW_LE_ZERO);

    dbm_t same = copy;
    // The source is the very matrix that same already shares, so the comparison must come before
    // any write.
    same.assignRaw(copy.getMatrix(), 3);  // equal content: nothing
    EXPECT_EQ(same.getWord(), copy.getWord());
}

TEST(DbmHandle, ClockSetChanges)
{
    dbm_t d = interval(1, false, 4, false);
    // Bit k stands for clock k, with bit 0 for the reference clock, so 0b11 describes the two rows
    // of d.
    const uint32_t bits = 0b11;
    int32_t table[32];
    // The value -7 marks entries the call has not written. One word of bits can name up to 32
    // clocks, hence the size of the table.
    std::fill(table, table + 32, -7);
    d.changeClockSet(&bits, &bits, 1, table);
    EXPECT_EQ(table[0], -7);  // equal sets: not written
    EXPECT_EQ(d.getDimension(), 2u);

    const uint32_t grown = 0b101;  // clock 1 dropped, a new clock at position 2
    d.changeClockSet(&bits, &grown, 1, table);
    EXPECT_EQ(d.getDimension(), 2u);
    // The table leads from a clock's bit position to its row in the new matrix: clock 2 is the
    // second one kept and gets row 1. Being new, it has no upper bound, although row 1 held x <= 4
    // before.
    EXPECT_EQ(table[2], 1);
    EXPECT_EQ(d(1, 0), RAW_INFINITY);

    const uint32_t only = 1;
    d.changeClockSet(&grown, &only, 1, table);
    // With only the reference clock left the dimension is 1, and the handle takes the block shared
    // by all such DBMs.
    EXPECT_EQ(d.getWord(), sharedUnitDbm().getWord());
    EXPECT_EQ(table[0], 0);
}

// ---------------------------------------------------------------------
// Blocks, free lists and the hash-consing table

TEST(DbmBlocks, FreeListArrayGrowsAndBlocksComeBack)
{
    initLibrary();
    ASSERT_GE(freeListLength(), 16u);
    // Dimension 40 needs an array of at least 41 lists. A shorter one must grow to 48, while one
    // that is already long enough, perhaps from an earlier test, keeps its length.
    const uint32_t grownTo = freeListLength() < 41 ? 48 : freeListLength();
    DbmBlock* b = allocDbmBlock(40);
    // The block is used without a handle, so the test fills in the dimension and the count itself
    // before giving it back.
    b->info = 40;
    b->refcount = 1;
    freeDbmBlock(b);
    EXPECT_EQ(freeListLength(), grownTo);
    // The block freed last must be handed out first for its dimension.
    EXPECT_EQ(allocDbmBlock(40), b);
    b->info = 40;
    freeDbmBlock(b);
}

TEST(DbmBlocks, InterningSharesEqualBlocksAndUnlinksThem)
{
    const uint32_t interned = internedCount();
    dbm_t a = interval(1, false, 7, true);
    dbm_t b = interval(1, false, 7, true);
    const uintptr_t blockB = b.getWord();
    ASSERT_NE(a.getWord(), blockB);
    // Taken while a and b still hold separate blocks of equal content, so the block given up by b
    // shows as one more free block.
    const uint32_t freeBefore = freeBlocksOfDimension(2);

    a.intern();
    EXPECT_EQ(internedCount(), interned + 1);
    EXPECT_TRUE(a.block()->isInterned());
    b.intern();
    EXPECT_EQ(b.getWord(), a.getWord());
    EXPECT_EQ(a.refCount(), 2u);
    EXPECT_EQ(internedCount(), interned + 1);
    EXPECT_EQ(freeBlocksOfDimension(2), freeBefore + 1);  // b's old block

    // Becoming writable copies a shared interned block again.
    b.updateValue(1, 3);
    EXPECT_NE(b.getWord(), a.getWord());
    EXPECT_EQ(a.refCount(), 1u);
    EXPECT_EQ(b.refCount(), 1u);
    EXPECT_FALSE(b.block()->isInterned());

    // A private interned block leaves the table when it becomes writable.
    a.updateValue(1, 2);
    EXPECT_FALSE(a.block()->isInterned());
    // An entry left in the table after its matrix changed would be filed under the old content, so
    // the count has to fall back to its start.
    EXPECT_EQ(internedCount(), interned);

    // ... and when it is released.
    dbm_t c = interval(2, true, 9, false);
    c.intern();
    EXPECT_EQ(internedCount(), interned + 1);
    c.setEmpty();
    EXPECT_EQ(internedCount(), interned);
    dbm_t d = interval(2, true, 9, false);
    d.intern();  // no stale entry is found
    // The content equals that of c, which was released. A count of 1 shows that d entered its own
    // block instead of joining the old one.
    EXPECT_EQ(d.refCount(), 1u);
}

TEST(DbmBlocks, TableDoublesAndEntriesStayFindable)
{
    const uint32_t mask = hashTableMask();
    const uint32_t start = internedCount();
    // The count ends at mask + 2. With a mask of 255 and an empty table, for example, 257 blocks
    // are interned and the mask becomes 511.
    const uint32_t n = mask + 2 - start;  // one more than the mask allows
    std::vector<dbm_t> held;
    held.reserve(n);
    for (uint32_t k = 0; k < n; ++k) {
        Matrix m = oracle::initMatrix(3);
        // Entries 3 and 6 are the upper bounds of x and y in a 3 by 3 matrix stored by rows. The
        // pair differs for every k, so no two blocks merge: k = 50001 gives x <= 2 and y <= 2.
        m[3] = rawLE(int32_t(k % 50000) + 1);
        m[6] = rawLE(int32_t(k / 50000) + 1);
        oracle::referenceClose(m, 3);
        held.emplace_back(m.data(), 3);
        held.back().intern();
    }
    EXPECT_EQ(internedCount(), start + n);
    EXPECT_EQ(hashTableMask(), 2 * mask + 1);
    // Every entry is still found through its new bucket.
    for (uint32_t k = 0; k < n; k += 997) {
        dbm_t again(held[k].getMatrix(), 3);
        again.intern();
        EXPECT_EQ(again.getWord(), held[k].getWord());
    }
    held.clear();
    // The vector held the last reference to each block, so clearing it must take every one of them
    // out of the doubled table.
    EXPECT_EQ(internedCount(), start);
}

// ---------------------------------------------------------------------
// Delays, valuations and text

TEST(DbmQueries, DelayBounds)
{
    dbm_t d = interval(2, true, -1, false);  // x > 2
    double p[2] = {0, 1};
    double delay = 0, exact = 0;
    bool strict = false;
    EXPECT_TRUE(d.getDelayBounds(p, 2, delay, &exact, &strict));
    // From x = 1 a delay of exactly 1 only reaches the excluded bound 2. The returned delay is
    // therefore a little larger, while exact and strict describe the bound itself.
    EXPECT_EQ(delay, base::nextDoubleUp(1, 2e-6));
    EXPECT_EQ(exact, 1.0);
    EXPECT_TRUE(strict);
    EXPECT_EQ(p[0], 0.0);

    // The point already satisfies x > 2, so no delay is needed. The two pointers for the exact
    // bound may be left out.
    double inside[2] = {0, 3};
    EXPECT_TRUE(d.getDelayBounds(inside, 2, delay));
    EXPECT_EQ(delay, 0.0);

    dbm_t upper = interval(0, false, 3, false);
    double above[2] = {0, 4};
    // Delay only increases clocks, so from x = 4 the zone x <= 3 is out of reach. The call returns
    // false and sets the delay to infinity.
    EXPECT_FALSE(upper.getDelayBounds(above, 2, delay));
    EXPECT_TRUE(std::isinf(delay));
}

TEST(DbmQueries, Valuations)
{
    Valuation v(2);
    // Strictly between 2 and 3 there is no integer, so the middle is taken. A closed lower bound
    // is used as it is, and an open one without upper bound gives the next integer, 3.
    EXPECT_EQ(interval(2, true, 3, true).getValuation(v)[1], 2.5);
    EXPECT_EQ(interval(2, false, 3, false).getValuation(v)[1], 2.0);
    dbm_t open = interval(2, true, -1, false);
    EXPECT_EQ(open.getValuation(v)[1], 3.0);
    EXPECT_THROW(dbm_t(2).getValuation(v), std::out_of_range);
}

TEST(DbmQueries, TextualForms)
{
    dbm_t init(3);
    init.setInit();
    struct Case {
        dbm_t d;
        // Refers to the lists at the top, which outlive the table.
        const ClockNames& names;
        const char* text;
    };
    Matrix diff = oracle::initMatrix(3);
    oracle::at(diff, 3, 1, 2) = rawLT(2);
    oracle::at(diff, 3, 2, 1) = rawLE(0);
    oracle::referenceClose(diff, 3);
    // Lower bounds of zero are left out, so the initial DBM prints as true. Equal closed bounds
    // join into ==, and a difference bounded by zero is written as a comparison of two clocks,
    // y<=x.
    const Case cases[] = {
        {dbm_t(2), X, "false"},
        {init, XY, "true"},
        {interval(0, false, 3, false), X, "(x<=3)"},
        {interval(2, false, 3, false), X, "(2<=x && x<=3)"},
        {interval(2, false, 2, false), X, "(x==2)"},
        {interval(2, true, -1, false), X, "(2<x)"},
        {dbm_t(diff.data(), 3), XY, "(x-y<2 && y<=x)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.d.toString(c.names), c.text);
    }
}

} // namespace
