/*
 * Checks the raw matrix operations in three ways: fixed matrices with results worked out by hand,
 * random systems against the 64-bit reference closure, and, in small dimensions, the points of a
 * grid. A typical random test draws a closed zone, runs the operation on a copy, and builds the
 * expected result from the same zone by another route. The fixtures hold the dimension, the grid
 * and the generators that their tests share. Seeds are constants, plus the dimension in
 * parameterised tests, so a failure can be repeated. Where a zone turns out empty, the tests look
 * at the returned answer and at most the mark, not at the other bounds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>

#include "dbm/extrapolation.h"
#include "dbm/raw.h"
#include "dbm/scratch.h"
#include "oracle.h"

namespace {

using namespace dbm;
using oracle::at;
using oracle::INF;
using oracle::Matrix;
using oracle::Point;

// ---------------------------------------------------------------------
// Hand-made cases

TEST(RawBounds, ArithmeticAndEncoding)
{
    // A raw bound is twice the constant, plus 1 when it is not strict: 3 is <= 1 and 4 is < 2. The
    // sum drops one when either operand is odd, 3 + 4 - 1 = 6 and 3 + 5 - 1 = 7, so one strict
    // operand is enough to make the sum strict.
    EXPECT_EQ(rawAdd(3, 4), 6);  // <= 1 plus < 2 is < 3
    EXPECT_EQ(rawAdd(3, 5), 7);  // <= 1 plus <= 2 is <= 3
    EXPECT_EQ(rawLE(3), 7);
    EXPECT_EQ(rawLT(-2), -4);
    // Negative values have to round down: -3 is <= -2 and -4 is < -2, so both give -2, where a
    // division towards zero would turn -3 into -1.
    EXPECT_EQ(rawConstant(-3), -2);
    EXPECT_EQ(rawConstant(-4), -2);
    // The negation is the complement read from the other side: if x - y <= 2 does not hold, then y
    // - x < -2. In numbers it is 1 - r, so 5 becomes -4 and 4 becomes -3.
    EXPECT_EQ(rawNegate(rawLE(2)), rawLT(-2));
    EXPECT_EQ(rawNegate(rawLT(2)), rawLE(-2));
    EXPECT_EQ(rawConstant(RAW_INFINITY), PLUS_INFINITY);
    EXPECT_STREQ(relationName(DIFFERENT), "Different");
    EXPECT_STREQ(relationName(SUPERSET), "Superset");
    EXPECT_STREQ(relationName(SUBSET), "Subset");
    EXPECT_STREQ(relationName(EQUAL), "Equal");
    EXPECT_STREQ(relationName(7), "Error");
}

// Raw 7 is x1 <= 3 and raw -7 is x0 - x1 <= -4. Around the cycle they add up to 7 - 7 - 1 = -1,
// below the 1 that a non-empty zone has on its diagonal. close and closeClock leave -1 in entry 0,
// so the matrix itself tells later that it is empty. After closeClocks only the return value does.
TEST(RawClosure, NegativeCycleMarksTheMatrix)
{
    RawBound m[4] = {1, -7, 7, 1};  // x1 <= 3 and x1 >= 4
    EXPECT_FALSE(dbm::close(m, 2));
    EXPECT_EQ(m[0], -1);
    EXPECT_EQ(m[3], -1);
    EXPECT_TRUE(isEmptyRaw(m, 2));

    RawBound n[4] = {1, -7, 7, 1};
    EXPECT_FALSE(closeClock(n, 2, 0));
    EXPECT_EQ(n[0], -1);

    RawBound o[4] = {1, -7, 7, 1};
    // Bit 0 selects the reference clock as the only pivot; the path from x1 through it and back
    // already exposes the contradiction.
    const uint32_t bits = 1;
    EXPECT_FALSE(closeClocks(o, 2, &bits));
    EXPECT_EQ(o[0], 1);  // not marked
}

// With the reference clock alone the matrix is one diagonal entry and there is no bound to change.
// The operations have to leave that entry at 1, which guards loops that start at clock 1 or look
// at a neighbouring entry.
TEST(RawClosure, DimensionOneIsLeftAlone)
{
    RawBound a[1] = {1};
    RawBound b[1] = {1};
    const uint32_t bits = 1;
    up(a, 1);
    convexUnionCore(a, b, 1);
    EXPECT_TRUE(closeClocks(a, 1, &bits));
    EXPECT_TRUE(intersectionCore(a, b, 1));
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(relation(a, b, 1), EQUAL);
    EXPECT_TRUE(containsZero(a, 1));
}

TEST(RawConstrain, EntryNotTightenedWritesNothing)
{
    Matrix m = oracle::initMatrix(3);
    at(m, 3, 1, 0) = rawLE(5);
    Matrix before = m;
    // x1 <= 6 is weaker than the stored x1 <= 5, raw 13 against 11, so the zone is reported as
    // non-empty and stays the same in all entries.
    EXPECT_TRUE(constrainOne(m.data(), 3, 1, 0, rawLE(6)));
    EXPECT_EQ(m, before);
    // dim 2: tightened without any closure step.
    Matrix two = oracle::initMatrix(2);
    EXPECT_TRUE(constrainOne(two.data(), 2, 1, 0, rawLT(4)));
    EXPECT_EQ(two, (Matrix{1, 1, rawLT(4), 1}));
    // x1 >= 4 against x1 < 4 adds up to 8 - 7 - 1 = 0, the raw form of < 0, so the zone is empty.
    // The entry must still read -1: the mark is a fixed value and not the sum of the cycle.
    EXPECT_FALSE(constrainOne(two.data(), 2, 0, 1, rawLE(-4)));
    EXPECT_EQ(two[0], -1);
}

TEST(RawConstrain, ListContradictions)
{
    // The second constraint contradicts the first directly: marked.
    Matrix m = oracle::initMatrix(3);
    // x1 <= 2 and x1 >= 3 are raw 5 and -5 in opposite entries, and 5 - 5 - 1 = -1 shows the clash
    // without a third clock.
    ClockConstraint direct[] = {{1, 0, rawLE(2)}, {0, 1, rawLE(-3)}};
    EXPECT_FALSE(constrainList(m.data(), 3, direct, 2));
    EXPECT_EQ(m[0], -1);
    // Only the closure through the marked clocks sees it: not marked.
    Matrix n = oracle::initMatrix(3);
    // No two of these bounds oppose each other over the same pair of clocks; only the round trip
    // from x1 over x2 and x0 back to x1 gives -1 + 1 - 1 = -1. The returned false is then the only
    // sign of the empty zone, and a caller that looks at entry 0 instead would miss it.
    ClockConstraint cycle[] = {{1, 2, rawLE(-1)}, {2, 0, rawLE(1)}, {0, 1, rawLE(-1)}};
    EXPECT_FALSE(constrainList(n.data(), 3, cycle, 3));
    EXPECT_EQ(n[0], 1);
    // An empty list changes nothing.
    Matrix o = oracle::initMatrix(3);
    EXPECT_TRUE(constrainList(o.data(), 3, cycle, 0));
    EXPECT_EQ(o, oracle::initMatrix(3));
}

TEST(RawRelation, FirstDifferenceDecidesTheCandidate)
{
    // x1 <= 3, x2 <= 3 against x1 <= 2, x2 <= 4 (no diagonal bounds).
    Matrix a = oracle::initMatrix(3), b = oracle::initMatrix(3);
    at(a, 3, 1, 0) = rawLE(3);
    at(a, 3, 2, 0) = rawLE(3);
    at(b, 3, 1, 0) = rawLE(2);
    at(b, 3, 2, 0) = rawLE(4);
    EXPECT_EQ(relation(a.data(), b.data(), 3), DIFFERENT);
    // With the x2 bounds equal, x1 <= 3 against x1 <= 2 is the one difference left, so a is
    // strictly larger. Swapping the operands has to swap the answer.
    at(b, 3, 2, 0) = rawLE(3);
    EXPECT_EQ(relation(a.data(), b.data(), 3), SUPERSET);
    EXPECT_EQ(relation(b.data(), a.data(), 3), SUBSET);
    EXPECT_TRUE(isSubsetEq(b.data(), a.data(), 3));
    EXPECT_FALSE(isSubsetEq(a.data(), b.data(), 3));
    EXPECT_EQ(relation(a.data(), a.data(), 3), EQUAL);
}

// The walk goes through the matrix several entries at a time, with an
// overlapping last group: a difference in any off-diagonal entry, at every
// dimension and place, has to count, and differences both ways make the
// matrices unrelated.  The reference compares entry by entry.
TEST(RawRelation, EveryEntryCountsAtEveryDimension)
{
    std::mt19937 rng(97);
    for (uint32_t dim = 2; dim <= 13; ++dim) {
        const size_t size = size_t(dim) * dim;
        for (int round = 0; round < 300; ++round) {
            Matrix a(size);
            for (uint32_t i = 0; i < dim; ++i) {
                for (uint32_t j = 0; j < dim; ++j) {
                    // The diagonal stays at <= 0, because relation has a precondition against
                    // empty operands. The other entries run from <= -5 to <= 14 and are not
                    // closed, which is enough here as the comparison goes by entry.
                    at(a, dim, i, j) = i == j ? RAW_LE_ZERO : rawLE(int32_t(rng() % 20) - 5);
                }
            }
            Matrix b = a;
            // Up to three entries moved, each up or down.
            const uint32_t changes = rng() % 4;
            // One raw step is the smallest difference there is: <= 3 (7) raised by one is < 4 (8).
            // Two moves can hit the same entry and cancel out, so the expected relation is
            // computed from the finished matrices and not from the moves.
            for (uint32_t c = 0; c < changes; ++c) {
                uint32_t i = rng() % dim;
                uint32_t j = rng() % dim;
                // A pick on the diagonal goes to the next column, wrapping at the end, so that
                // neither matrix gets an empty diagonal.
                if (i == j) {
                    j = (j + 1) % dim;
                }
                at(b, dim, i, j) += (rng() % 2 == 0) ? 1 : -1;
            }
            bool larger = false;
            bool smaller = false;
            for (size_t x = 0; x < size; ++x) {
                larger = larger || a[x] > b[x];
                smaller = smaller || a[x] < b[x];
            }
            const Relation expected =
                larger ? (smaller ? DIFFERENT : SUPERSET) : (smaller ? SUBSET : EQUAL);
            ASSERT_EQ(expected, relation(a.data(), b.data(), dim)) << "dimension " << dim;
            ASSERT_EQ(expected == SUBSET || expected == EQUAL,
                      isSubsetEq(a.data(), b.data(), dim))
                << "dimension " << dim;
        }
    }
}

TEST(RawPoints, RealPointTolerance)
{
    Matrix m = oracle::initMatrix(2);
    at(m, 2, 1, 0) = rawLE(3);
    // Adding 1e-15 to 3 gives a double that really differs from 3, as its neighbours are about
    // 4.4e-16 away, so accepting it shows a tolerance for rounding; an excess of 0.001 lies well
    // outside. Under the strict bound further down, 3 itself has to be refused: the tolerance must
    // not turn < into <=.
    double p[2] = {0, 3};
    EXPECT_TRUE(containsRealPoint(p, m.data(), 2));
    p[1] = 3 + 1e-15;
    EXPECT_TRUE(containsRealPoint(p, m.data(), 2));
    p[1] = 3.001;
    EXPECT_FALSE(containsRealPoint(p, m.data(), 2));
    at(m, 2, 1, 0) = rawLT(3);
    p[1] = 3;
    EXPECT_FALSE(containsRealPoint(p, m.data(), 2));
    p[1] = 2.999;
    EXPECT_TRUE(containsRealPoint(p, m.data(), 2));
}

TEST(RawDelay, DownWithoutLowerBoundsChangesNothing)
{
    // Only an upper bound and a difference are set, so after the closure row 0 still says no more
    // than x1 >= 0 and x2 >= 0. The past of the zone has no lower bound to drop, and differences
    // do not change while the clocks move together.
    Matrix m = oracle::initMatrix(3);
    at(m, 3, 1, 0) = rawLE(4);
    at(m, 3, 1, 2) = rawLE(2);
    ASSERT_TRUE(oracle::referenceClose(m, 3));
    Matrix before = m;
    down(m.data(), 3);
    EXPECT_EQ(m, before);
}

TEST(RawReset, ResetToZeroAfterInit)
{
    Matrix m(16);
    setInitRaw(m.data(), 4);
    EXPECT_TRUE(isInit(m.data(), 4));
    // Setting x2 to 0 makes its whole row <= 0, because 0 - xi is at most 0 for clocks that are
    // not negative. Its column stays unbounded for the other clocks, since xi - 0 has no upper
    // limit. The origin remains in the zone, but with x2 fixed it is neither the initial zone nor
    // an unbounded one.
    updateValueRaw(m.data(), 4, 2, 0);
    EXPECT_EQ(at(m, 4, 2, 0), RAW_LE_ZERO);
    EXPECT_EQ(at(m, 4, 0, 2), RAW_LE_ZERO);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(at(m, 4, 2, i), RAW_LE_ZERO);
        if (i != 0 && i != 2) {
            EXPECT_EQ(at(m, 4, i, 2), RAW_INFINITY);
        }
    }
    EXPECT_TRUE(containsZero(m.data(), 4));
    EXPECT_FALSE(isInit(m.data(), 4));
    EXPECT_FALSE(isUnboundedRaw(m.data(), 4));
}

TEST(RawForms, ShapesAndMagnitudes)
{
    Matrix m = oracle::initMatrix(3);
    EXPECT_TRUE(isAllUpFreed(m.data(), 3));
    EXPECT_TRUE(isUnboundedRaw(m.data(), 3));
    // The answer packs a place in the matrix as row | column << 16, with 0 for nothing to change.
    // The bound x2 >= 1 set below sits at (0, 2) and so gives 2 << 16.
    EXPECT_EQ(findFreeAllDownChange(m.data(), 3), 0u);
    at(m, 3, 0, 2) = rawLE(-1);  // x2 >= 1: only row 0 differs from column 0
    EXPECT_TRUE(isAllUpFreed(m.data(), 3));
    EXPECT_FALSE(isInit(m.data(), 3));
    EXPECT_EQ(findFreeAllDownChange(m.data(), 3), 0u | (2u << 16));
    EXPECT_TRUE(isDiagonalAtMostZero(m.data(), 3));
    EXPECT_TRUE(isValidRaw(m.data(), 3));
    // Raw 3 is x1 - x1 <= 1, which is true but larger than the 1 that the check allows on the
    // diagonal.
    at(m, 3, 1, 1) = 3;
    EXPECT_FALSE(isDiagonalAtMostZero(m.data(), 3));

    // Magnitudes: OR of v and of -v - 1; infinity and an odd dimension's
    // last diagonal entry are left out.
    Matrix n = oracle::initMatrix(2);
    // 16384 is 0x4000, and -16384 counts as 16383 or 0x3fff, so the OR is 0x7fff, the largest
    // 16-bit magnitude. Using -v - 1 and not -v lets -32768 count as 32767, so that the whole
    // signed 16-bit range is treated alike.
    at(n, 2, 1, 0) = 16384;
    at(n, 2, 0, 1) = -16384;  // -v - 1 = 16383
    EXPECT_EQ(fitsInt16(n.data(), 2), 32767u);
    Matrix o(9, 1);
    // This is the ninth entry, the diagonal one of the last clock. Its 40000 must not show, which
    // leaves the OR of eight ones.
    o[8] = 40000;
    EXPECT_EQ(fitsInt16(o.data(), 3), 1u);
}

// The magnitudes entry by entry: the OR of v and of -v - 1 over entries
// below infinity.
uint32_t referenceMagnitudes(const Matrix& m, size_t n)
{
    // In 64 bits -v - 1 is defined for the lowest value as well: INT32_MIN gives 2147483647. The
    // OR is at least the largest magnitude and can exceed it: 0x20000000 and 0x1fffffff together
    // give 0x3fffffff.
    uint32_t bits = 0;
    for (size_t k = 0; k < n; ++k) {
        const int64_t v = m[k];
        if (v < RAW_INFINITY) {
            bits |= static_cast<uint32_t>(v < 0 ? -v - 1 : v);
        }
    }
    return bits;
}

// Large matrices are scanned several entries at a time (eight where the
// processor can), with a tail read twice: every position must count, and
// infinity, the values next to it and the lowest ones must not be taken
// for one another.
TEST(RawForms, MagnitudesOfLargeMatricesAgreeWithEntryByEntry)
{
    // Several values lie on the two sides of a power of two, also after the mapping of negative
    // ones: -0x20000000 counts as 0x1fffffff and -0x20000001 as 0x20000000. 0x7fffffff is above
    // infinity and must be left out with it, while 0x7ffffffd, one below infinity, must count.
    const RawBound special[] = {0,           1,           -1,          RAW_LE_ZERO,
                                0x1fffffff,  0x20000000,  -0x20000000, -0x20000001,
                                0x3ffffffb,  0x3ffffffc,  0x40000000,  -0x40000001,
                                0x7ffffffd,  RAW_INFINITY, 0x7fffffff, RAW_LOWEST,
                                INT32_MIN,   INT32_MIN + 1};
    std::mt19937 rng(77);
    for (uint32_t dim : {2u, 3u, 9u, 15u, 16u, 17u, 23u, 40u}) {
        SCOPED_TRACE(dim);
        const size_t n = size_t(dim) * dim;
        // One finite entry among infinite ones, at every position.
        for (size_t k = 0; k < n; ++k) {
            // Two small values of either sign, and 0x3ffffffd, which is exactly RAW_INFINITY / 2 -
            // 2. The limit itself has to answer true below, so a comparison with > in place of >=
            // would fail here.
            for (RawBound v : {RawBound(0x155), RawBound(-0x2aa), RawBound(0x3ffffffd)}) {
                Matrix m(n, RAW_INFINITY);
                m[k] = v;
                // fitsInt16 covers an even number of entries, hence the cleared lowest bit: 8 of
                // the 9 entries in dimension 3. The next check takes in all n, the last diagonal
                // entry included.
                ASSERT_EQ(fitsInt16(m.data(), dim), referenceMagnitudes(m, n & ~size_t(1)))
                    << "entry " << k << " = " << v;
                // The limit is compared with the OR and not with the largest entry. So the answer
                // can be true although no single entry reaches it, but an entry that does reach it
                // cannot be missed.
                ASSERT_EQ(mayHoldSaturatedBounds(m.data(), dim),
                          referenceMagnitudes(m, n) >= uint32_t(RAW_INFINITY / 2 - 2))
                    << "entry " << k << " = " << v;
            }
        }
        // Entries drawn among the special values (often, or now and then),
        // small values, infinity and any 32 bits.
        for (int trial = 0; trial < 300; ++trial) {
            Matrix m(n);
            // Of 64 equally likely picks, 16 or 1 give a special value, at most one gives
            // arbitrary bits, the rest below 48 give -1000 to 999, and the last 16 give infinity.
            // Rounds with rare special values are needed too: where many are present the OR fills
            // up, and a position that was skipped would not be noticed.
            const uint32_t specials = trial % 2 == 0 ? 16 : 1;
            const uint32_t anyBits = trial % 3 == 0 ? 1 : 0;
            for (RawBound& e : m) {
                const uint32_t pick = rng() % 64;
                e = pick < specials ? special[rng() % (sizeof special / sizeof special[0])]
                    : pick < specials + anyBits ? static_cast<RawBound>(rng())
                    : pick < 48                 ? RawBound(rng() % 2000) - 1000
                                                : RAW_INFINITY;
            }
            ASSERT_EQ(fitsInt16(m.data(), dim), referenceMagnitudes(m, n & ~size_t(1)));
            ASSERT_EQ(mayHoldSaturatedBounds(m.data(), dim),
                      referenceMagnitudes(m, n) >= uint32_t(RAW_INFINITY / 2 - 2));
        }
    }
}

// ---------------------------------------------------------------------
// Oracle tests: random systems against the reference closure and against
// the points of a grid that meets every region.

const int32_t MAX_C = 2;

// Both intersections of two closed zones against the reference closure of
// their entrywise minimum.
void expectIntersection(const Matrix& d, const Matrix& e, uint32_t dim)
{
    // The smaller of two entries describes the right points, but the matrix is not closed, and a
    // contradiction over three clocks shows only in the closure. When the zones do not meet there
    // is no matrix to compare, so only the two answers are checked.
    Matrix meet = d;
    for (size_t x = 0; x < meet.size(); ++x) {
        meet[x] = std::min(meet[x], e[x]);
    }
    const bool meets = oracle::referenceClose(meet, dim);
    Matrix inter = d;
    EXPECT_EQ(intersectionCore(inter.data(), e.data(), dim), meets);
    EXPECT_EQ(intersects(d.data(), e.data(), dim), meets);
    if (meets) {
        EXPECT_EQ(inter, meet);
    }
}

// Common ground for tests that take the dimension as parameter. Constants stay within MAX_C so
// that a finite grid can stand in for real clock values, and expectPoints turns a statement about
// single points into a check of a whole result matrix.
class RawOracle : public ::testing::TestWithParam<uint32_t> {
protected:
    uint32_t dim() const { return GetParam(); }
    int64_t scale() const { return oracle::gridScale(dim()); }
    // The grid has to reach beyond the largest finite bound of a closed zone. A path takes at most
    // dim - 1 steps of MAX_C, so in dimension 3 such a bound is at most 4, and the range is 2 * 3
    // + 1 = 7. The formula follows MAX_C when that is changed.
    int64_t range() const { return int64_t(dim() - 1) * (MAX_C + 1) + 1; }
    // Cost sets these numbers: one walk over the grid visits 43 * 43 = 1849 points in dimension 3,
    // but 81 * 81 * 81 = 531441 in dimension 4.
    int cases() const { return dim() <= 3 ? 40 : 5; }
    Matrix randomDbm(std::mt19937& rng) const
    {
        return oracle::randomDbm(rng, dim(), MAX_C, 1 + rng() % (2 * dim()));
    }
    // Every grid point: expected(p) == contains(actual, p), or only
    // expected(p) implies it for an over-approximation.
    void expectPoints(const Matrix& actual, const std::function<bool(const Point&)>& expected,
                      const std::string& what, bool overApproximation = false) const
    {
        int failures = 0;
        oracle::forEachPoint(dim(), scale(), range(), [&](const Point& p) {
            bool want = expected(p);
            bool got = oracle::contains(actual, dim(), p, scale());
            // A mismatch is forgiven only if the result may be too large and holds the extra
            // point; a missing point fails in both modes. The counter comes last in the condition,
            // so it counts real failures only and stops the printing after three, as one bad bound
            // can spoil thousands of points.
            if (want != got && !(overApproximation && got) && failures++ < 3) {
                ADD_FAILURE() << what << " at " << oracle::show(p) << " (scale " << scale()
                              << "): expected " << want << "\n"
                              << oracle::show(actual, dim());
            }
        });
    }
};

// A fixture of its own, because its tests run in larger dimensions than a grid walk allows. They
// compare with the reference closure, and the one walk among them is guarded by the dimension.
class RawReference : public RawOracle {};

TEST_P(RawReference, CloseAgreesWithTheReferenceAndThePoints)
{
    std::mt19937 rng(11 + dim());
    for (int round = 0; round < 200; ++round) {
        Matrix raw = oracle::initMatrix(dim());
        // Dimension 1 has no pair of clocks, and randomConstraint would take a remainder by dim -
        // 1 = 0. When two draws hit the same entry the smaller bound stays, since both constraints
        // have to hold.
        for (uint32_t c = 0; dim() >= 2 && c < 1 + rng() % (2 * dim()); ++c) {
            ClockConstraint k = oracle::randomConstraint(rng, dim(), MAX_C);
            at(raw, dim(), k.i, k.j) = std::min(at(raw, dim(), k.i, k.j), k.value);
        }
        Matrix expected = raw;
        bool nonEmpty = oracle::referenceClose(expected, dim());
        Matrix m = raw;
        ASSERT_EQ(dbm::close(m.data(), dim()), nonEmpty) << oracle::show(raw, dim());
        // For an empty system the reference gives no closed matrix, so the mark is all there is to
        // check.
        if (!nonEmpty) {
            EXPECT_EQ(m[0], -1);
            EXPECT_TRUE(isEmptyRaw(m.data(), dim()));
            continue;
        }
        EXPECT_EQ(m, expected) << oracle::show(raw, dim());
        EXPECT_TRUE(isClosed(m.data(), dim()));
        EXPECT_TRUE(isValidRaw(m.data(), dim()));
        // This check does not lean on the reference closure: the unclosed system and the result
        // must hold the same points. In dimension 5 a walk would take 131 to the fourth, about 294
        // million points, hence the limit at 4.
        if (dim() <= 4 && round < cases()) {
            expectPoints(m, [&](const Point& p) { return oracle::contains(raw, dim(), p, scale()); },
                         "close");
        }
    }
}

TEST_P(RawReference, IncrementalClosuresAgreeWithFullClosure)
{
    std::mt19937 rng(23 + dim());
    if (dim() < 2) {
        return;
    }
    for (int round = 0; round < 300; ++round) {
        const Matrix d = randomDbm(rng);
        const uint32_t n = 1 + rng() % 3;
        std::vector<ClockConstraint> list;
        for (uint32_t c = 0; c < n; ++c) {
            list.push_back(oracle::randomConstraint(rng, dim(), MAX_C));
        }
        // d is the closed starting point shared by the routes below. They work on copies, and all
        // have to agree with this one full closure: on emptiness in any case, on the matrix only
        // when the zone is not empty.
        Matrix expected = d;
        for (const auto& k : list) {
            at(expected, dim(), k.i, k.j) = std::min(at(expected, dim(), k.i, k.j), k.value);
        }
        const bool nonEmpty = oracle::referenceClose(expected, dim());

        Matrix byList = d;
        EXPECT_EQ(constrainList(byList.data(), dim(), list.data(), n), nonEmpty);
        if (nonEmpty) {
            EXPECT_EQ(byList, expected);
        }

        // The same list over a clock renaming.
        std::vector<uint32_t> table(dim());
        std::iota(table.begin(), table.end(), 0);
        std::shuffle(table.begin(), table.end(), rng);
        // The table leads from an index used in a constraint to the clock it means. Writing the
        // constraints through the inverse cancels that lookup: with table[0] = 2, a bound on clock
        // 2 is written with index 0 and ends up at clock 2 again. The result must therefore equal
        // the one without renaming.
        std::vector<uint32_t> inverse(dim());
        for (uint32_t c = 0; c < dim(); ++c) {
            inverse[table[c]] = c;
        }
        std::vector<ClockConstraint> renamed = list;
        for (auto& k : renamed) {
            k.i = int32_t(inverse[k.i]);
            k.j = int32_t(inverse[k.j]);
        }
        Matrix byIndex = d;
        EXPECT_EQ(constrainIndexed(byIndex.data(), dim(), table.data(), renamed.data(), n),
                  nonEmpty);
        if (nonEmpty) {
            EXPECT_EQ(byIndex, expected);
        }

        // One constraint at a time.
        Matrix byOne = d;
        bool ok = true;
        for (const auto& k : list) {
            // The && ends the calls at the first contradiction, because the matrix is then no
            // longer a closed zone that another step could build on.
            ok = ok && constrainOne(byOne.data(), dim(), k.i, k.j, k.value);
        }
        EXPECT_EQ(ok, nonEmpty);
        if (nonEmpty) {
            EXPECT_EQ(byOne, expected);
        }

        // Marking and closing through the marked clocks.
        Matrix marked = d;
        uint32_t bits[1] = {0};
        ok = true;
        for (const auto& k : list) {
            // This step leaves the matrix open and notes both clocks in bits. Closing through them
            // is enough: d was closed, so a path that became shorter uses a new bound, and its
            // remaining pieces join at the ends of new bounds. One word holds 32 clocks, and the
            // dimensions here go up to 7.
            ok = ok && tightenAndMark(marked.data(), dim(), k.i, k.j, k.value, bits);
        }
        ok = ok && closeClocks(marked.data(), dim(), bits);
        EXPECT_EQ(ok, nonEmpty);
        if (nonEmpty) {
            EXPECT_EQ(marked, expected);
        }

        // Intersection with a second zone.
        expectIntersection(d, randomDbm(rng), dim());
    }
}

TEST_P(RawReference, ClosingThroughEachClockInTurnIsTheFullClosure)
{
    std::mt19937 rng(31 + dim());
    for (int round = 0; round < 300; ++round) {
        Matrix raw = oracle::initMatrix(dim());
        for (uint32_t c = 0; dim() >= 2 && c < 1 + rng() % (2 * dim()); ++c) {
            ClockConstraint k = oracle::randomConstraint(rng, dim(), MAX_C);
            at(raw, dim(), k.i, k.j) = std::min(at(raw, dim(), k.i, k.j), k.value);
        }
        Matrix expected = raw;
        const bool nonEmpty = oracle::referenceClose(expected, dim());
        Matrix m = raw;
        bool ok = true;
        // One call takes in the paths through clock k, so after the last clock the matrix is
        // closed, as in Floyd-Warshall. The loop ends at a negative cycle, and closeClock, unlike
        // closeClocks further down, has then set the mark.
        for (uint32_t k = 0; k < dim() && ok; ++k) {
            ok = closeClock(m.data(), dim(), k);
        }
        EXPECT_EQ(ok, nonEmpty);
        if (nonEmpty) {
            EXPECT_EQ(m, expected);
        } else {
            EXPECT_EQ(m[0], -1);
        }
        // The same through a bit vector of every clock (no mark).
        Matrix viaBits = raw;
        // One bit per clock, binary 111 in dimension 3. The shift and the single word limit this
        // to dimensions below 32.
        uint32_t bits[1] = {(1u << dim()) - 1};
        EXPECT_EQ(closeClocks(viaBits.data(), dim(), bits), nonEmpty);
        if (nonEmpty) {
            EXPECT_EQ(viaBits, expected);
        }
    }
}

TEST_P(RawReference, TightenDownMakesLowerBoundsStrict)
{
    std::mt19937 rng(37 + dim());
    for (int round = 0; round < 300; ++round) {
        Matrix d = randomDbm(rng);
        Matrix expected = d;
        // Clearing the lowest bit turns <= into <: x1 >= 2 is raw -3 in row 0 and becomes -4, x1 >
        // 2. Entry 0 is left out, since < 0 on the diagonal would empty any zone. A zone with x1
        // fixed at 2 does become empty, and tightenDown has to report it.
        for (uint32_t j = 1; j < dim(); ++j) {
            expected[j] &= ~1;
        }
        const bool nonEmpty = oracle::referenceClose(expected, dim());
        Matrix m = d;
        EXPECT_EQ(tightenDown(m.data(), dim()), nonEmpty) << oracle::show(d, dim());
        if (nonEmpty) {
            EXPECT_EQ(m, expected);
        }
    }
}

TEST_P(RawReference, RelaxingBoundsStaysBetweenTheZoneAndItsClosure)
{
    std::mt19937 rng(41 + dim());
    for (int round = 0; round < 300; ++round) {
        const Matrix d = randomDbm(rng);
        Matrix all = d;
        relaxAll(all.data(), dim());
        Matrix expected = d;
        // Setting the lowest bit turns < into <= and keeps <= as it is. Infinity has to be
        // skipped: it is even, and with the bit set it would lie above the value that stands for
        // no bound.
        for (size_t x = 1; x < expected.size(); ++x) {
            if (expected[x] < INF) {
                expected[x] |= 1;
            }
        }
        ASSERT_TRUE(oracle::referenceClose(expected, dim()));
        EXPECT_EQ(all, expected);
        for (uint32_t k = 0; k < dim(); ++k) {
            // Row k holds the bounds on x_k minus another clock and column k those on another
            // clock minus x_k; upper selects the row. k starts at 0, so the reference clock is
            // relaxed as well.
            for (bool upper : {true, false}) {
                Matrix m = d;
                if (upper) {
                    relaxUpClockRaw(m.data(), dim(), k);
                } else {
                    relaxDownClockRaw(m.data(), dim(), k);
                }
                Matrix closed = m;
                ASSERT_TRUE(oracle::referenceClose(closed, dim()));
                EXPECT_EQ(closed, m) << "not closed, k=" << k << "\n" << oracle::show(d, dim());
                EXPECT_TRUE(isSubsetEq(d.data(), m.data(), dim()));
                EXPECT_TRUE(isSubsetEq(m.data(), all.data(), dim()));
                // Only the bounds of clock k's side were relaxed.
                for (uint32_t i = 0; i < dim(); ++i) {
                    for (uint32_t j = 0; j < dim(); ++j) {
                        if ((upper ? i : j) != k) {
                            EXPECT_EQ(at(m, dim(), i, j), at(d, dim(), i, j));
                        } else if (at(d, dim(), i, j) < INF) {
                            // An entry may have to stay strict. From x1 - x2 <= 1 (3) and x2 < 2
                            // (4) follows x1 < 3, as 3 + 4 - 1 = 6. Relaxing row 1 to x1 <= 3 (7)
                            // would not be closed, because row 2 keeps its strict bound. So only
                            // an upper limit for the new entry is tested here, and the closure
                            // check above covers the rest.
                            EXPECT_LE(at(m, dim(), i, j), at(d, dim(), i, j) | 1);
                        }
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Dims, RawReference, ::testing::Values(1u, 2u, 3u, 4u, 5u, 7u));

// Closures of systems with few bounds, where most rows of the pivots are
// unbounded, in the dimensions of models and beyond the pivots' column
// lists: the full closure and the closure through the clocks of the bounds,
// against the reference.
TEST(RawClosure, SparseSystemsAgreeWithTheReference)
{
    std::mt19937 rng(223);
    // The rounds go down as the dimension goes up, because the reference takes dim cubed steps,
    // 287496 of them in dimension 66.
    const struct {
        uint32_t dim;
        int rounds;
    } sizes[] = {{5, 300}, {8, 300}, {12, 200}, {20, 60}, {66, 3}};
    for (const auto& size : sizes) {
        const uint32_t dim = size.dim;
        SCOPED_TRACE("dim " + std::to_string(dim));
        int nonEmpty = 0;
        for (int round = 0; round < size.rounds; ++round) {
            Matrix raw = oracle::initMatrix(dim);
            std::vector<uint32_t> bits(bitWords(dim), 0);
            for (uint32_t c = 0; c < 1 + rng() % dim; ++c) {
                const ClockConstraint k = oracle::randomConstraint(rng, dim, 6);
                at(raw, dim, k.i, k.j) = std::min(at(raw, dim, k.i, k.j), k.value);
                // Marking the two ends of the drawn bounds is enough, although row 0 also bounds
                // the unmarked clocks by x >= 0. From an unmarked clock no finite bound leads on
                // to another clock, and if clock 0 itself is unmarked, none leads into it. So no
                // path runs through an unmarked clock.
                setBit(bits.data(), uint32_t(k.i));
                setBit(bits.data(), uint32_t(k.j));
            }
            Matrix expected = raw;
            const bool closed = oracle::referenceClose(expected, dim);
            nonEmpty += closed;
            Matrix full = raw;
            ASSERT_EQ(dbm::close(full.data(), dim), closed) << oracle::show(raw, dim);
            Matrix through = raw;
            ASSERT_EQ(closeClocks(through.data(), dim, bits.data()), closed);
            if (closed) {
                EXPECT_EQ(full, expected) << oracle::show(raw, dim);
                EXPECT_EQ(through, expected) << oracle::show(raw, dim);
            }
        }
        // If all the systems were empty, only return values would have been compared and no closed
        // matrix.
        EXPECT_GT(nonEmpty, 0);
    }
}

// One bound tightened after a delay (no upper bounds: every row may
// tighten) or in a zone with many, in the dimensions of models and beyond
// the column list's 64 clocks; one at a time and as lists of two or three,
// against the reference closure.
TEST(RawClosure, SingleTighteningsAfterADelayAgreeWithTheReference)
{
    std::mt19937 rng(211);
    const struct {
        uint32_t dim;
        int rounds;
    } sizes[] = {{3, 400}, {6, 400}, {9, 300}, {13, 150}, {66, 4}};
    for (const auto& size : sizes) {
        const uint32_t dim = size.dim;
        SCOPED_TRACE("dim " + std::to_string(dim));
        for (int round = 0; round < size.rounds; ++round) {
            Matrix d = oracle::randomDbm(rng, dim, 6, 1 + rng() % (2 * dim));
            // After a delay the upper bounds are gone, so one new bound on x_i can reach the other
            // clocks through their differences and tighten many rows at once. The odd rounds keep
            // the upper bounds that were drawn.
            if (round % 2 == 0) {
                dbm::up(d.data(), dim);
            }
            std::vector<ClockConstraint> list;
            for (uint32_t c = 0; c < 1 + rng() % 3; ++c) {
                ClockConstraint k = oracle::randomConstraint(rng, dim, 8);
                // The reference clock is left out, since i = 0 with j = 0 would be a constraint of
                // a clock on itself.
                if (rng() % 2 == 0 && k.i != 0) {  // an invariant or a guard on one clock
                    k.j = 0;
                }
                list.push_back(k);
            }
            Matrix expected = d;
            bool nonEmpty = true;
            Matrix byOne = d;
            bool ok = true;
            for (const auto& k : list) {
                at(expected, dim, k.i, k.j) = std::min(at(expected, dim, k.i, k.j), k.value);
                // The reference is closed after each constraint, so a deviation is caught at the
                // step that causes it. The loop ends at the first contradiction. Further
                // constraints cannot bring points back, so nonEmpty is also the right answer for
                // the whole list given to constrainList below.
                nonEmpty = oracle::referenceClose(expected, dim);
                ok = constrainOne(byOne.data(), dim, k.i, k.j, k.value);
                ASSERT_EQ(ok, nonEmpty) << oracle::show(d, dim);
                if (!nonEmpty) {
                    break;
                }
                ASSERT_EQ(byOne, expected) << oracle::show(d, dim);
            }
            Matrix byList = d;
            EXPECT_EQ(constrainList(byList.data(), dim, list.data(), uint32_t(list.size())),
                      nonEmpty);
            if (nonEmpty) {
                EXPECT_EQ(byList, expected) << oracle::show(d, dim);
            }
        }
    }
}

// The delay cut at once by invariants the zone already satisfies, against
// the delay and the reference closure of the constraints; in sparse zones
// (unbounded entries) and full ones, strict and non-strict bounds, with
// upper bounds alone, repeated, and mixed with other constraints.  Where a
// constraint does not hold before the delay, upWithin must refuse.
TEST(RawDelay, DelayWithinSatisfiedInvariantsAgreesWithTheReference)
{
    std::mt19937 rng(307);
    int refused = 0;
    int cut = 0;
    for (uint32_t dim = 2; dim <= 16; ++dim) {
        SCOPED_TRACE("dim " + std::to_string(dim));
        for (int round = 0; round < 150; ++round) {
            // In every third round at most dim bounds are drawn, which leaves many entries
            // unbounded; the others draw up to 3 * dim.
            const uint32_t bounds = round % 3 == 0 ? 1 + rng() % dim : 1 + rng() % (3 * dim);
            Matrix d = oracle::randomDbm(rng, dim, 6, bounds);
            std::vector<ClockConstraint> list;
            for (uint32_t c = 0; c < 1 + rng() % 4; ++c) {
                ClockConstraint k = oracle::randomConstraint(rng, dim, 8);
                if (rng() % 4 != 0 && k.i != 0) {
                    k.j = 0;
                }
                list.push_back(k);
            }
            // Usually the zone satisfies the list: conjoin it first.
            if (round % 5 != 0) {
                Matrix within = d;
                for (const ClockConstraint& k : list) {
                    at(within, dim, k.i, k.j) = std::min(at(within, dim, k.i, k.j), k.value);
                }
                // A list that contradicts the zone leaves nothing to delay, so the round is
                // dropped.
                if (!oracle::referenceClose(within, dim)) {
                    continue;
                }
                d = within;
            }
            bool holds = true;
            for (const ClockConstraint& k : list) {
                // An entry of a closed matrix is the tightest bound that the zone implies, so a
                // constraint holds in the whole zone exactly when the entry is not larger. The raw
                // order takes care of strictness: < 3 (6) fulfils <= 3 (7), but not the reverse.
                holds = holds && at(d, dim, k.i, k.j) <= k.value;
            }
            Matrix actual = d;
            std::vector<RawBound> column(dim, 0);
            ASSERT_EQ(upWithin(d.data(), dim, list.data(), uint32_t(list.size()), column.data()),
                      holds)
                << oracle::show(d, dim);
            if (!holds) {
                ++refused;
                continue;
            }
            Matrix expected = d;
            up(expected.data(), dim);
            for (const ClockConstraint& k : list) {
                at(expected, dim, k.i, k.j) = std::min(at(expected, dim, k.i, k.j), k.value);
            }
            // This cannot be empty: the points of d satisfy the list, and they belong to their own
            // delay with a waiting time of 0.
            ASSERT_TRUE(oracle::referenceClose(expected, dim));
            // upWithin delivers only the new upper bounds, one per row, for column 0. The other
            // entries come from d, so the comparison also demands that delay and cut leave the
            // differences and lower bounds alone. column[0] is not looked at.
            for (uint32_t r = 1; r < dim; ++r) {
                at(actual, dim, r, 0) = column[r];
            }
            ASSERT_EQ(actual, expected) << oracle::show(d, dim);
            ++cut;
        }
    }
    // Both outcomes have to occur often enough to mean something. Four rounds in five conjoin the
    // list first, so fewer refusals than cuts are asked for.
    EXPECT_GT(refused, 100);
    EXPECT_GT(cut, 400);
}

// Sums of a bound and a cut beyond the range: the closure would saturate
// them (and note it), so the cut refuses; with bounds below half the range
// (which no saturation noted before can hide) it gives the exact bound.
TEST(RawDelay, DelayWithinRefusesSumsBeyondTheRange)
{
    const uint32_t dim = 3;
    const int32_t limit = 1073741822;
    const struct {
        int32_t diagonal;  // x2 - x1 <= diagonal
        int32_t cut;       // x1 <= cut
        bool cuts;
    } cases[] = {{limit, limit, false}, {limit / 4, limit / 4, true}, {limit / 4, 3, true},
                 {limit - 1, 2, false}};
    for (const auto& k : cases) {
        Matrix d = oracle::initMatrix(dim);
        // x1 is fixed at 0, so the cut already holds before the delay and only the size of the sum
        // can be a reason to refuse. The new bound would be x2 <= diagonal + cut: limit - 1 and 2
        // give 1073741823, one beyond the range, while limit / 4 twice gives 536870910 and fits.
        at(d, dim, 1, 0) = rawBound(0, false);
        at(d, dim, 0, 1) = rawBound(0, false);
        at(d, dim, 2, 1) = rawBound(k.diagonal, false);
        ASSERT_TRUE(oracle::referenceClose(d, dim));
        const ClockConstraint list[] = {{1, 0, rawBound(k.cut, false)}};
        RawBound column[dim];
        ASSERT_EQ(upWithin(d.data(), dim, list, 1, column), k.cuts) << k.diagonal << " " << k.cut;
        if (k.cuts) {
            EXPECT_EQ(column[2], rawBound(k.diagonal + k.cut, false));
        }
    }
}

// Tests what the operations mean for single points. It starts at dimension 2, because picking a
// clock or a pair of clocks takes a remainder by dim - 1.
class RawPoints : public RawOracle {};

TEST_P(RawPoints, DelayAndPast)
{
    std::mt19937 rng(53 + dim());
    const std::vector<int> all(dim(), 1);
    for (int round = 0; round < cases(); ++round) {
        const Matrix d = randomDbm(rng);
        std::vector<int> rate(dim(), 1);
        // The reference clock is the constant 0 and does not advance with time.
        rate[0] = 0;
        Matrix m = d;
        up(m.data(), dim());
        // A point belongs to the delay if going back some time leads into d, hence the sign -1;
        // for the past the way leads forwards. If d is x1 = 2, then x1 = 5 is in the delay through
        // a shift by 3.
        expectPoints(m, [&](const Point& p) {
            return oracle::reachesByShift(d, dim(), p, scale(), rate, -1);
        }, "up");
        m = d;
        down(m.data(), dim());
        expectPoints(m, [&](const Point& p) {
            return oracle::reachesByShift(d, dim(), p, scale(), rate, +1);
        }, "down");

        // Stopped clocks: a random subset stands still.  Delay with
        // stopwatches is not a zone in general; the result must still hold
        // every point the definition gives.
        uint32_t stopped = 0;
        // The bit in stopped tells the library and rate[i] = 0 tells the oracle that clock i
        // stands still, so the two have to be set together. If no bit is set, the last argument of
        // expectPoints is false and the result has to be exact.
        for (uint32_t i = 1; i < dim(); ++i) {
            if (rng() % 2) {
                stopped |= 1u << i;
                rate[i] = 0;
            }
        }
        m = d;
        upStopRaw(m.data(), dim(), &stopped);
        expectPoints(m, [&](const Point& p) {
            return oracle::reachesByShift(d, dim(), p, scale(), rate, -1);
        }, "upStop " + std::to_string(stopped), stopped != 0);
        m = d;
        downStopRaw(m.data(), dim(), &stopped);
        expectPoints(m, [&](const Point& p) {
            return oracle::reachesByShift(d, dim(), p, scale(), rate, +1);
        }, "downStop " + std::to_string(stopped), stopped != 0);
    }
}

TEST_P(RawPoints, FreeResetAndCopyClocks)
{
    std::mt19937 rng(59 + dim());
    const int64_t s = scale();
    for (int round = 0; round < cases(); ++round) {
        const Matrix d = randomDbm(rng);
        // k leaves out the reference clock, whose freeing breaks a precondition. b may be 0, and
        // copying it then sets x_k to 0.
        const uint32_t k = 1 + rng() % (dim() - 1);
        const uint32_t b = rng() % dim();
        const int32_t v = int32_t(rng() % 3);
        Matrix m = d;
        // The oracle asks whether some old value of x_k explains the point. Plain freeing accepts
        // any old value. After freeUp the clock may only have grown, so the old value must not lie
        // above p[k]; after freeDown it must not lie below.
        freeClockRaw(m.data(), dim(), k);
        expectPoints(m, [&](const Point& p) {
            return oracle::reachesByClockValue(d, dim(), p, s, k, oracle::ANY);
        }, "freeClock");
        m = d;
        freeUpRaw(m.data(), dim(), k);
        expectPoints(m, [&](const Point& p) {
            return oracle::reachesByClockValue(d, dim(), p, s, k, oracle::NOT_ABOVE);
        }, "freeUp");
        m = d;
        freeDownRaw(m.data(), dim(), k);
        expectPoints(m, [&](const Point& p) {
            return oracle::reachesByClockValue(d, dim(), p, s, k, oracle::NOT_BELOW);
        }, "freeDown");
        m = d;
        updateValueRaw(m.data(), dim(), k, v);
        expectPoints(m, [&](const Point& p) {
            // v counts whole units and the points count units of 1/s, hence v * s. The second part
            // is needed because the other clocks keep the bounds they had, for at least one former
            // value of x_k.
            return p[k] == v * s && oracle::reachesByClockValue(d, dim(), p, s, k, oracle::ANY);
        }, "updateValue");
        m = d;
        updateClockRaw(m.data(), dim(), k, b);
        expectPoints(m, [&](const Point& p) {
            if (b == k) {
                return oracle::contains(d, dim(), p, s);  // x := x changes nothing
            }
            return p[k] == p[b] && oracle::reachesByClockValue(d, dim(), p, s, k, oracle::ANY);
        }, "updateClock");
        // For b = k the condition below would ask for p[k] == p[k] + v * s, which fails for v
        // above 0. Adding to the clock itself is tested with updateIncrementRaw.
        if (b != k) {
            m = d;
            updateRaw(m.data(), dim(), k, b, v);
            expectPoints(m, [&](const Point& p) {
                return p[k] == p[b] + v * s &&
                       oracle::reachesByClockValue(d, dim(), p, s, k, oracle::ANY);
            }, "update");
        }
        m = d;
        updateIncrementRaw(m.data(), dim(), k, v);
        expectPoints(m, [&](const Point& p) {
            // The point is moved back by v and looked up in the old zone. With p[k] below v there
            // is no origin, since the clock would have been negative: for v = 2, a point at 1 must
            // not be in the result.
            Point q = p;
            q[k] -= v * s;
            return q[k] >= 0 && oracle::contains(d, dim(), q, s);
        }, "updateIncrement");
        m = d;
        // The reference clock cannot change places, so b = 0 is replaced by k. Swapping a clock
        // with itself must change nothing, and the oracle makes the same replacement.
        swapClocksRaw(m.data(), dim(), k, b == 0 ? k : b);
        expectPoints(m, [&](const Point& p) {
            Point q = p;
            std::swap(q[k], q[b == 0 ? k : b]);
            return oracle::contains(d, dim(), q, s);
        }, "swapClocks");

        // Freeing every clock at once is freeing them one by one.
        Matrix allUp = d, oneByOne = d;
        freeAllUpRaw(allUp.data(), dim());
        for (uint32_t c = 1; c < dim(); ++c) {
            freeUpRaw(oneByOne.data(), dim(), c);
        }
        EXPECT_EQ(allUp, oneByOne);
        EXPECT_TRUE(isAllUpFreed(allUp.data(), dim()));
        Matrix allDown = d;
        oneByOne = d;
        // The lambda frees a copy and tells whether it came out the same. The query thus has to
        // answer 0 exactly when freeAllDownRaw would have no effect, so a caller can skip the work
        // on a 0.
        EXPECT_EQ(findFreeAllDownChange(d.data(), dim()) == 0, [&] {
            Matrix t = d;
            freeAllDownRaw(t.data(), dim());
            return t == d;
        }());
        freeAllDownRaw(allDown.data(), dim());
        for (uint32_t c = 1; c < dim(); ++c) {
            freeDownRaw(oneByOne.data(), dim(), c);
        }
        EXPECT_EQ(allDown, oneByOne);
        EXPECT_EQ(findFreeAllDownChange(allDown.data(), dim()), 0u);
    }
}

TEST_P(RawPoints, ValueConstraint)
{
    std::mt19937 rng(61 + dim());
    for (int round = 0; round < cases(); ++round) {
        const Matrix d = randomDbm(rng);
        const uint32_t k = 1 + rng() % (dim() - 1);
        const int32_t v = int32_t(rng() % 4);
        Matrix m = d;
        Matrix expected = d;
        // x_k = v is a pair of bounds: x_k <= v in column 0 and x_k >= v, written as x_0 - x_k <=
        // -v, in row 0. v goes up to 3, one more than MAX_C, which helps to produce empty results
        // too.
        at(expected, dim(), k, 0) = std::min(at(expected, dim(), k, 0), rawLE(v));
        at(expected, dim(), 0, k) = std::min(at(expected, dim(), 0, k), rawLE(-v));
        const bool nonEmpty = oracle::referenceClose(expected, dim());
        EXPECT_EQ(constrainClockValueRaw(m.data(), dim(), k, v), nonEmpty);
        if (nonEmpty) {
            EXPECT_EQ(m, expected);
            expectPoints(m, [&](const Point& p) {
                return p[k] == v * scale() && oracle::contains(d, dim(), p, scale());
            }, "constrainClockValue");
        } else {
            EXPECT_EQ(m[0], -1);
        }
    }
}

TEST_P(RawPoints, RelationsAndValuations)
{
    std::mt19937 rng(67 + dim());
    const int64_t s = scale();
    for (int round = 0; round < cases(); ++round) {
        const Matrix a = randomDbm(rng);
        Matrix b;
        switch (round % 3) {
        case 0: b = randomDbm(rng); break;
        case 1: {  // a tighter copy: often a subset
            b = a;
            ClockConstraint k = oracle::randomConstraint(rng, dim(), MAX_C);
            at(b, dim(), k.i, k.j) = std::min(at(b, dim(), k.i, k.j), k.value);
            // After a contradiction b is tightened but not closed, so it has to go back to a copy
            // of a before it can serve as an operand.
            if (!oracle::referenceClose(b, dim())) {
                b = a;
            }
            break;
        }
        default: b = a; break;
        }
        bool aInB = true, bInA = true, meet = false;
        oracle::forEachPoint(dim(), s, range(), [&](const Point& p) {
            bool inA = oracle::contains(a, dim(), p, s);
            bool inB = oracle::contains(b, dim(), p, s);
            // One point in the first zone and outside the second refutes an inclusion, and one in
            // both proves that they meet. The flags only ever change once, so the order of the
            // walk does not matter.
            aInB = aInB && (!inA || inB);
            bInA = bInA && (!inB || inA);
            meet = meet || (inA && inB);
            // Valuations: the integer and the real tests.
            std::vector<double> real(dim());
            for (uint32_t i = 0; i < dim(); ++i) {
                // In dimension 3 the scale is 6, and 1/6 has no exact double. A difference that
                // should hit an integer bound can come out slightly off, so this also tries the
                // tolerance of containsRealPoint where it is needed.
                real[i] = double(p[i]) / double(s);
            }
            ASSERT_EQ(containsRealPoint(real.data(), a.data(), dim()), inA) << oracle::show(p);
            bool integral = true;
            std::vector<int32_t> ints(dim());
            for (uint32_t i = 0; i < dim(); ++i) {
                // Only points with all coordinates divisible by s are whole valuations; for others
                // the division in the next line cuts off a part, and the ints are not used.
                integral = integral && p[i] % s == 0;
                ints[i] = int32_t(p[i] / s);
            }
            if (integral) {
                ASSERT_EQ(containsIntPoint(ints.data(), a.data(), dim()), inA);
            }
        });
        // The two inclusions are combined as bits: both together have to be EQUAL and neither has
        // to be DIFFERENT. Renumbering the enumerators would break this.
        const int expected = (bInA ? SUPERSET : 0) | (aInB ? SUBSET : 0);
        EXPECT_EQ(relation(a.data(), b.data(), dim()), expected)
            << oracle::show(a, dim()) << "\n" << oracle::show(b, dim());
        EXPECT_EQ(isSubsetEq(a.data(), b.data(), dim()), aInB);
        EXPECT_EQ(intersects(a.data(), b.data(), dim()), meet);
        Point origin(dim(), 0);
        EXPECT_EQ(containsZero(a.data(), dim()), oracle::contains(a, dim(), origin, s));

        // The convex union holds both and is the tightest such DBM.
        Matrix u = a;
        convexUnionCore(u.data(), b.data(), dim());
        // Closing a copy must change nothing: the union is expected to come out closed, with no
        // closure left to the caller.
        Matrix closed = u;
        ASSERT_TRUE(oracle::referenceClose(closed, dim()));
        EXPECT_EQ(closed, u);
        EXPECT_TRUE(isSubsetEq(a.data(), u.data(), dim()));
        EXPECT_TRUE(isSubsetEq(b.data(), u.data(), dim()));
    }
}

INSTANTIATE_TEST_SUITE_P(Dims, RawPoints, ::testing::Values(2u, 3u, 4u));

// ---------------------------------------------------------------------
// Bounds at the limits: constants up to 1073741822, the largest the clock
// constraints admit, alone and next to clock differences.  What lies
// beyond the range saturates: no bound above it, RAW_LOWEST below it.

const int32_t LIMIT = 1073741822;

TEST(RawBounds, SumsSaturateBeyondTheRange)
{
    // The largest finite raw bound is 2 * 1073741822 + 1 = 2147483645, one below infinity.
    // Negation is 1 - r, so the lowest bound is -2147483644, a strict one, and the finite range
    // maps onto itself.
    const RawBound largest = rawLE(LIMIT);
    EXPECT_EQ(largest, INF - 1);
    EXPECT_EQ(RAW_LOWEST, rawLT(-LIMIT));
    EXPECT_EQ(rawNegate(largest), RAW_LOWEST);
    EXPECT_EQ(rawNegate(RAW_LOWEST), largest);
    EXPECT_EQ(rawAdd(largest, rawLE(0)), largest);
    EXPECT_EQ(rawAdd(largest, rawLE(1)), INF);  // <= 1073741823: beyond the range
    EXPECT_EQ(rawAdd(rawLT(LIMIT), rawLE(2)), INF);
    EXPECT_EQ(rawAdd(largest, largest), INF);
    // Opposite limits cancel exactly: 2147483645 - 2147483644 - 1 = 0, which is < 0. Below the
    // range the sum becomes RAW_LOWEST, which is weaker than the true bound, so saturation
    // enlarges a zone and does not cut points off.
    EXPECT_EQ(rawAdd(largest, RAW_LOWEST), rawLT(0));
    EXPECT_EQ(rawAdd(rawLE(-LIMIT), rawLE(-LIMIT)), RAW_LOWEST);
    EXPECT_EQ(rawAdd(RAW_LOWEST, rawLE(-1)), RAW_LOWEST);
    EXPECT_EQ(rawAdd(RAW_LOWEST, rawLE(1)), rawLT(1 - LIMIT));
    // Infinity wins even against the most negative constant: where one part of a path has no
    // bound, the sum has none.
    EXPECT_EQ(rawAdd(INF, rawLE(-LIMIT)), INF);
    EXPECT_EQ(rawAdd(rawLE(-LIMIT), INF), INF);
    EXPECT_EQ(rawShift(rawLE(LIMIT - 1), 1), largest);
    EXPECT_EQ(rawShift(rawLE(LIMIT), 1), INF);
    EXPECT_EQ(rawShift(rawLE(0), INT32_MAX), INF);
    EXPECT_EQ(rawShift(rawLE(0), INT32_MIN), RAW_LOWEST);
    // The sign is changed in 64 bits, because -INT32_MIN does not fit into 32. The shift gives
    // -1073741822 + 2147483648 = 1073741826, above the limit and so infinity.
    EXPECT_EQ(rawShift(RAW_LOWEST, -int64_t(INT32_MIN)), INF);
    EXPECT_EQ(rawBoundSaturated(LIMIT, false), largest);
    EXPECT_EQ(rawBoundSaturated(int64_t(LIMIT) + 1, false), INF);
    EXPECT_EQ(rawBoundSaturated(-int64_t(LIMIT) - 1, false), RAW_LOWEST);
    EXPECT_EQ(rawBoundSaturated(INT32_MIN, true), RAW_LOWEST);
}

// Constraint lists that reach the limits, closed one constraint at a time
// as guards are, then freed clock by clock: every step holds the exact
// closure, saturated (the first one is a guard x < 1073741822 next to a
// guard y - x <= 2, whose sum y < 1073741824 used to wrap around).
TEST(RawClosure, BoundsAtTheLimitNextToDifferences)
{
    // In the first case the last bound brings x - z to 751619274 + 536870911 = 1288490185, out of
    // range, but x - w to 429496728 less, 858993457, which fits. Deriving x - w from an x - z that
    // is already saturated would lose this bound.
    const struct {
        const char* what;
        std::vector<ClockConstraint> list;
    } cases[] = {
        // First here, where nothing has saturated yet: x - z passes the
        // range, x - w does not.
        {"x - y <= 0.7L, z - w <= -0.4L, y - z <= 0.5L",
         {{1, 2, rawLE(LIMIT / 10 * 7)}, {3, 4, rawLE(-(LIMIT / 10 * 4))}, {2, 3, rawLE(LIMIT / 2)}}},
        {"x < L, y - x <= 2", {{1, 0, rawLT(LIMIT)}, {2, 1, rawLE(2)}}},
        {"y - x <= 2, x < L", {{2, 1, rawLE(2)}, {1, 0, rawLT(LIMIT)}}},
        {"x <= L, y - x <= L", {{1, 0, rawLE(LIMIT)}, {2, 1, rawLE(LIMIT)}}},
        {"x >= L, y - x >= L", {{0, 1, rawLE(-LIMIT)}, {1, 2, rawLE(-LIMIT)}}},
        {"x > L, x - y <= -L, z - y <= -L", {{0, 1, rawLT(-LIMIT)}, {1, 2, rawLE(-LIMIT)},
                                             {2, 3, rawLE(-LIMIT)}}},
        {"y - x <= 2, x - z < L, z - w <= -L", {{2, 1, rawLE(2)}, {1, 3, rawLT(LIMIT)},
                                                {3, 4, rawLE(-LIMIT)}}},
        {"x - y <= L, y - x <= -L", {{1, 2, rawLE(LIMIT)}, {2, 1, rawLE(-LIMIT)}}},
        {"x <= L, y - x >= L", {{1, 0, rawLE(LIMIT)}, {1, 2, rawLE(-LIMIT)}, {2, 0, rawLE(LIMIT)}}},
        // Empty only through the sum of two bounds at the limit.
        {"x - y <= -L, y - z <= -L, z - x <= L", {{1, 2, rawLE(-LIMIT)}, {2, 3, rawLE(-LIMIT)},
                                                  {3, 1, rawLE(LIMIT)}}},
        {"y - x <= 2, x - z < L, z - w <= -L, w - y <= -3",
         {{2, 1, rawLE(2)}, {1, 3, rawLT(LIMIT)}, {3, 4, rawLE(-LIMIT)}, {4, 2, rawLE(-3)}}},
    };
    const uint32_t dim = 5;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Matrix m = oracle::initMatrix(dim);
        Matrix expected = m;
        bool nonEmpty = true;
        for (const ClockConstraint& c : k.list) {
            at(expected, dim, c.i, c.j) = std::min(at(expected, dim, c.i, c.j), c.value);
            // The reference goes on from the matrix it saturated in the step before, just as
            // constrainOne does. Both start each step with the same knowledge, so they can be
            // compared entry by entry.
            nonEmpty = oracle::referenceClose(expected, dim);
            ASSERT_EQ(constrainOne(m.data(), dim, c.i, c.j, c.value), nonEmpty);
            if (!nonEmpty) {
                break;
            }
            ASSERT_EQ(m, expected) << oracle::show(m, dim);
            EXPECT_TRUE(isValidRaw(m.data(), dim));
        }
        // Reached only by lists that end non-empty. After the freeing the test asks for a valid
        // matrix and not for particular bounds.
        for (uint32_t c = 1; nonEmpty && c < dim; ++c) {
            freeClockRaw(m.data(), dim, c);
            EXPECT_TRUE(isValidRaw(m.data(), dim)) << oracle::show(m, dim);
        }
    }
}

// Fixture for constants close to the end of the range. A grid over a billion units cannot be
// walked, so it does without RawOracle and rests on closures in 64 bits.
class RawLimits : public ::testing::TestWithParam<uint32_t> {
protected:
    uint32_t dim() const { return GetParam(); }
    Matrix randomSystem(std::mt19937& rng) const
    {
        Matrix raw = oracle::initMatrix(dim());
        for (uint32_t c = 0; c < 1 + rng() % (2 * dim()); ++c) {
            ClockConstraint k = oracle::randomLimitConstraint(rng, dim());
            at(raw, dim(), k.i, k.j) = std::min(at(raw, dim(), k.i, k.j), k.value);
        }
        return raw;
    }
    // A zone closed by the library; exact when no bound of its closure
    // saturated.
    Matrix randomDbm(std::mt19937& rng, bool* exact = nullptr) const
    {
        for (;;) {
            Matrix m = randomSystem(rng);
            // The wide copy has to be taken before close overwrites m. It is closed in 64 bits and
            // sent through the 32-bit range and back: a bound above the range returns as NONE and
            // one below it as LOWEST, so a difference shows that something was saturated.
            oracle::Wide w = oracle::widen(m);
            if (dbm::close(m.data(), dim())) {
                if (exact != nullptr) {
                    oracle::closeWide(w, dim());
                    *exact = oracle::widen(oracle::narrow(w)) == w;
                }
                return m;
            }
        }
    }
    // Closed, and every diagonal entry <= 0 (clocks may be shifted below 0).
    bool closedWithZeroDiagonal(const Matrix& m) const
    {
        for (uint32_t i = 0; i < dim(); ++i) {
            if (at(m, dim(), i, i) != RAW_LE_ZERO) {
                return false;
            }
        }
        return isClosed(m.data(), dim());
    }
    // The exact closure of d and the constraints, saturated.
    bool expectedMeet(Matrix d, const std::vector<ClockConstraint>& list, Matrix& out) const
    {
        // d is passed by value, so the caller's zone stays as it was. On false, out holds the
        // bounds without a closure and is not meant for comparison.
        for (const auto& k : list) {
            at(d, dim(), k.i, k.j) = std::min(at(d, dim(), k.i, k.j), k.value);
        }
        out = d;
        return oracle::referenceClose(out, dim());
    }
};

TEST_P(RawLimits, CloseIsTheExactClosureSaturated)
{
    std::mt19937 rng(101 + dim());
    int empty = 0;
    for (int round = 0; round < 400; ++round) {
        const Matrix raw = randomSystem(rng);
        Matrix expected = raw;
        const bool nonEmpty = oracle::referenceClose(expected, dim());
        Matrix m = raw;
        ASSERT_EQ(dbm::close(m.data(), dim()), nonEmpty) << oracle::show(raw, dim());
        if (!nonEmpty) {
            ++empty;
            EXPECT_EQ(m[0], -1);
            continue;
        }
        EXPECT_EQ(m, expected) << oracle::show(raw, dim());
        EXPECT_TRUE(isValidRaw(m.data(), dim())) << oracle::show(m, dim());
        // Closing again changes nothing.
        Matrix again = m;
        // A saturated matrix has to be a fixed point too. Otherwise closing it once more would
        // change a zone to which no constraint was added.
        EXPECT_TRUE(dbm::close(again.data(), dim()));
        EXPECT_EQ(again, m);
    }
    // The draws must also give contradictions, or the mark would go untested at these sizes.
    EXPECT_GT(empty, 0);
}

TEST_P(RawLimits, IncrementalClosuresAreExactToo)
{
    std::mt19937 rng(103 + dim());
    for (int round = 0; round < 300; ++round) {
        const Matrix d = randomDbm(rng);
        std::vector<ClockConstraint> list;
        for (uint32_t c = 0; c < 1 + rng() % 3; ++c) {
            list.push_back(oracle::randomLimitConstraint(rng, dim()));
        }
        const uint32_t n = uint32_t(list.size());
        Matrix expected;
        const bool nonEmpty = expectedMeet(d, list, expected);
        SCOPED_TRACE(oracle::show(d, dim()));

        // The same routes as with small constants, now with partial sums that can leave the range
        // on the way. Emptiness has to come out right even then, as d itself is already saturated.
        Matrix byList = d;
        EXPECT_EQ(constrainList(byList.data(), dim(), list.data(), n), nonEmpty);
        Matrix byOne = d;
        bool ok = true;
        for (const auto& k : list) {
            ok = ok && constrainOne(byOne.data(), dim(), k.i, k.j, k.value);
        }
        EXPECT_EQ(ok, nonEmpty);
        Matrix marked = d;
        uint32_t bits[1] = {0};
        ok = true;
        for (const auto& k : list) {
            ok = ok && tightenAndMark(marked.data(), dim(), k.i, k.j, k.value, bits);
        }
        EXPECT_EQ(ok && closeClocks(marked.data(), dim(), bits), nonEmpty);
        if (nonEmpty) {
            EXPECT_EQ(byList, expected);
            EXPECT_EQ(byOne, expected);
            EXPECT_EQ(marked, expected);
            EXPECT_TRUE(isValidRaw(byList.data(), dim()));
        }

        // Intersection with a second zone at the limits.
        const Matrix e = randomDbm(rng);
        expectIntersection(d, e, dim());
        // The convex union stays closed.
        Matrix u = d;
        convexUnionCore(u.data(), e.data(), dim());
        EXPECT_TRUE(isValidRaw(u.data(), dim()));
    }
}

// Resets and shifts against the exact result, computed in 64 bits from the
// zone and saturated: equal when the zone itself needed no saturation (a
// saturated bound has lost what the exact result could still use), a
// superset otherwise; closed either way.
TEST_P(RawLimits, ResetsAndShiftsSaturate)
{
    std::mt19937 rng(107 + dim());
    const int32_t values[] = {0, 3, LIMIT - 1, LIMIT, LIMIT + 1, INT32_MAX};
    for (int round = 0; round < 200; ++round) {
        bool exactZone = false;
        const Matrix d = randomDbm(rng, &exactZone);
        const uint32_t k = 1 + rng() % (dim() - 1);
        const uint32_t b = rng() % dim();
        const int32_t v = values[rng() % 6];
        SCOPED_TRACE(oracle::show(d, dim()) + "k " + std::to_string(k) + " b " +
                     std::to_string(b) + " v " + std::to_string(v));
        auto expectResult = [&](const Matrix& m, oracle::Wide w, bool exact, const char* what) {
            // An ASSERT inside a lambda leaves only the lambda, so after a failure here the test
            // goes on with the next operation.
            ASSERT_TRUE(oracle::closeWide(w, dim())) << what;
            const Matrix want = oracle::narrow(w);
            EXPECT_TRUE(closedWithZeroDiagonal(m)) << what << "\n" << oracle::show(m, dim());
            EXPECT_TRUE(isSubsetEq(want.data(), m.data(), dim())) << what << "\n"
                                                                  << oracle::show(m, dim());
            if (exact) {
                EXPECT_EQ(m, want) << what;
            }
        };
        // Forgetting x_k and setting x_k - x_b to s (b = 0 for a value).
        auto assigned = [&](uint32_t from, int64_t s) {
            // Dropping row and column k loses nothing about the other clocks, because d is closed
            // and holds their mutual bounds explicitly. The pair x_k - x_from <= s and x_from -
            // x_k <= -s is 2 * s + 1 and 1 - 2 * s, in 64 bits so that s may exceed the encoding.
            oracle::Wide w = oracle::widen(d);
            for (uint32_t i = 0; i < dim(); ++i) {
                if (i != k) {
                    w[size_t(k) * dim() + i] = oracle::NONE;
                    w[size_t(i) * dim() + k] = oracle::NONE;
                }
            }
            w[size_t(k) * dim() + from] = 2 * s + 1;
            w[size_t(from) * dim() + k] = 1 - 2 * s;
            return w;
        };

        Matrix m = d;
        updateValueRaw(m.data(), dim(), k, v);
        // Beyond the limit only a superset can be asked for. With v = LIMIT + 1 and x_i >= 3 the
        // exact bound x_k - x_i <= LIMIT - 2 would fit, but it cannot be derived once the upper
        // bound of x_k is infinity. What remains of the value is x_k > LIMIT.
        expectResult(m, assigned(0, v), exactZone && v <= LIMIT, "updateValue");
        if (v > LIMIT) {
            EXPECT_EQ(at(m, dim(), k, 0), INF);
            EXPECT_EQ(at(m, dim(), 0, k), RAW_LOWEST);
        }

        // x_k = v as a constraint: the exact closure of the zone and the
        // saturated bounds.
        Matrix constrained = d;
        Matrix expected = d;
        // For v = LIMIT + 1 the upper bound saturates to infinity, and the lower one, 1 - 2 * v =
        // -2147483645, to RAW_LOWEST. The constraint is then x_k > LIMIT, and the library has to
        // give the closure of that.
        at(expected, dim(), k, 0) = std::min(at(expected, dim(), k, 0), oracle::saturate(2 * int64_t(v) + 1));
        at(expected, dim(), 0, k) = std::min(at(expected, dim(), 0, k), oracle::saturate(1 - 2 * int64_t(v)));
        const bool nonEmpty = oracle::referenceClose(expected, dim());
        EXPECT_EQ(constrainClockValueRaw(constrained.data(), dim(), k, v), nonEmpty);
        if (nonEmpty) {
            EXPECT_EQ(constrained, expected);
        }

        for (int32_t shift : {1, -1, LIMIT, -LIMIT, INT32_MAX, INT32_MIN}) {
            SCOPED_TRACE(shift);
            Matrix shifted = d;
            updateIncrementRaw(shifted.data(), dim(), k, shift);
            oracle::Wide w = oracle::widen(d);
            for (uint32_t i = 0; i < dim(); ++i) {
                // Adding 2 * shift moves the constant and keeps the lowest bit, so strict bounds
                // stay strict. Row k goes up and column k goes down by the same amount. NONE has
                // to be skipped, since it would overflow or turn into a finite bound, and the
                // diagonal does not move.
                int64_t& ki = w[size_t(k) * dim() + i];
                int64_t& ik = w[size_t(i) * dim() + k];
                if (i != k && ki != oracle::NONE) {
                    ki += 2 * int64_t(shift);
                }
                if (i != k && ik != oracle::NONE) {
                    ik -= 2 * int64_t(shift);
                }
            }
            expectResult(shifted, w, exactZone, "updateIncrement");
            if (b != k) {
                Matrix copied = d;
                updateRaw(copied.data(), dim(), k, b, shift);
                expectResult(copied, assigned(b, shift), exactZone, "update");
            }
        }
    }
}

// The operations that add bounds outside the closures keep the zone closed
// and its diagonal at <= 0.
TEST_P(RawLimits, DelayRelaxAndExtrapolationStayClosed)
{
    std::mt19937 rng(109 + dim());
    for (int round = 0; round < 200; ++round) {
        const Matrix d = randomDbm(rng);
        SCOPED_TRACE(oracle::show(d, dim()));
        uint32_t stopped = 0;
        for (uint32_t i = 1; i < dim(); ++i) {
            stopped |= (rng() % 2) << i;
        }
        Matrix m = d;
        // With stopped clocks this asks only for a superset of d whose diagonal is at most <= 0,
        // less than the validity demanded of the relaxations and the delay below.
        downStopRaw(m.data(), dim(), &stopped);
        EXPECT_TRUE(isDiagonalAtMostZero(m.data(), dim()));
        EXPECT_TRUE(isSubsetEq(d.data(), m.data(), dim()));
        for (uint32_t k = 0; k < dim(); ++k) {
            Matrix r = d;
            relaxUpClockRaw(r.data(), dim(), k);
            EXPECT_TRUE(isValidRaw(r.data(), dim())) << "relaxUp " << k;
            r = d;
            relaxDownClockRaw(r.data(), dim(), k);
            EXPECT_TRUE(isValidRaw(r.data(), dim())) << "relaxDown " << k;
        }
        Matrix past = d;
        down(past.data(), dim());
        Matrix future = d;
        up(future.data(), dim());
        EXPECT_TRUE(isValidRaw(future.data(), dim()));
        EXPECT_TRUE(isSubsetEq(d.data(), past.data(), dim()));

        // Extrapolation against constants at the limits.
        std::vector<int32_t> bounds(dim());
        for (uint32_t i = 0; i < dim(); ++i) {
            const int32_t choices[] = {MINUS_INFINITY, 2, LIMIT / 2, LIMIT};
            // The reference clock has the constant 0. The others mix no constant, a small one,
            // half the limit and the limit, so that bounds of d fall on either side of them.
            bounds[i] = i == 0 ? 0 : choices[rng() % 4];
        }
        Matrix widened = d;
        extrapolateMaxBounds(widened.data(), dim(), bounds.data());
        EXPECT_TRUE(isValidRaw(widened.data(), dim())) << oracle::show(widened, dim());
        EXPECT_TRUE(isSubsetEq(d.data(), widened.data(), dim()));
        widened = d;
        // The same array serves for both kinds of bounds. Either extrapolation may enlarge the
        // zone, but it has to hand back a valid matrix that still contains d.
        extrapolateLUBoundsBeyond(widened.data(), dim(), bounds.data(), bounds.data());
        EXPECT_TRUE(isValidRaw(widened.data(), dim())) << oracle::show(widened, dim());
        EXPECT_TRUE(isSubsetEq(d.data(), widened.data(), dim()));
    }
}

INSTANTIATE_TEST_SUITE_P(Dims, RawLimits, ::testing::Values(2u, 3u, 4u, 5u, 7u));

} // namespace
