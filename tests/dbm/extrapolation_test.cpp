#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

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

const int32_t NONE = MINUS_INFINITY;

Matrix box(uint32_t dim, const std::vector<std::pair<int32_t, int32_t>>& ranges)
{
    Matrix m = oracle::initMatrix(dim);
    for (uint32_t i = 1; i < dim; ++i) {
        at(m, dim, 0, i) = rawLE(-ranges[i - 1].first);
        at(m, dim, i, 0) = rawLE(ranges[i - 1].second);
    }
    EXPECT_TRUE(oracle::referenceClose(m, dim));
    return m;
}

TEST(Extrapolation, MaxBoundsWidensBeyondTheConstant)
{
    Matrix m = box(2, {{5, 7}});
    const int32_t max[] = {0, 3};
    extrapolateMaxBounds(m.data(), 2, max);
    EXPECT_EQ(at(m, 2, 1, 0), RAW_INFINITY);
    EXPECT_EQ(at(m, 2, 0, 1), -6);  // x1 > 3
}

TEST(Extrapolation, BeyondDropsTheDifferencesAndTheClosureRebuildsThem)
{
    Matrix m = box(3, {{5, 7}, {0, 7}});
    at(m, 3, 2, 1) = rawLE(0);  // x2 <= x1
    ASSERT_TRUE(oracle::referenceClose(m, 3));
    const int32_t max[] = {0, 3, 10};
    extrapolateMaxBoundsBeyond(m.data(), 3, max);
    EXPECT_EQ(at(m, 3, 1, 0), RAW_INFINITY);
    EXPECT_EQ(at(m, 3, 0, 1), -6);
    EXPECT_EQ(at(m, 3, 1, 2), RAW_INFINITY);
    EXPECT_EQ(at(m, 3, 2, 1), rawLT(4));  // x2 <= 7 and x1 > 3 through clock 0
    EXPECT_EQ(at(m, 3, 2, 0), rawLE(7));
}

TEST(Extrapolation, InactiveClockEndsUnconstrainedInAllFour)
{
    for (int variant = 0; variant < 4; ++variant) {
        Matrix m = box(3, {{2, 4}, {1, 3}});
        at(m, 3, 1, 2) = rawLE(1);
        ASSERT_TRUE(oracle::referenceClose(m, 3));
        const int32_t bounds[] = {0, NONE, 5};
        switch (variant) {
        case 0: extrapolateMaxBounds(m.data(), 3, bounds); break;
        case 1: extrapolateMaxBoundsBeyond(m.data(), 3, bounds); break;
        case 2: extrapolateLUBounds(m.data(), 3, bounds, bounds); break;
        default: extrapolateLUBoundsBeyond(m.data(), 3, bounds, bounds); break;
        }
        SCOPED_TRACE(variant);
        EXPECT_EQ(at(m, 3, 0, 1), RAW_LE_ZERO);
        EXPECT_EQ(at(m, 3, 1, 0), RAW_INFINITY);
        EXPECT_EQ(at(m, 3, 1, 2), RAW_INFINITY);
        EXPECT_EQ(at(m, 3, 2, 0), rawLE(3));
        EXPECT_EQ(at(m, 3, 0, 2), rawLE(-1));
    }
}

TEST(Extrapolation, EverythingInactiveGivesTheInitialZone)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 50; ++round) {
        Matrix m = oracle::randomDbm(rng, 4, 3, 6);
        const int32_t max[] = {0, NONE, NONE, NONE};
        extrapolateMaxBounds(m.data(), 4, max);
        EXPECT_TRUE(isInit(m.data(), 4)) << oracle::show(m, 4);
    }
}

TEST(Extrapolation, ConstantsWithinTheBoundsChangeNothing)
{
    std::mt19937 rng(6);
    for (int round = 0; round < 300; ++round) {
        const Matrix d = oracle::randomDbm(rng, 4, 2, 6);
        bool within = true;
        for (RawBound r : d) {
            within = within && (r == INF || std::abs(rawConstant(r)) <= 2);
        }
        if (!within) {
            continue;  // a closure can sum constants past the bounds
        }
        const int32_t bounds[] = {0, 2, 3, 2};
        for (int variant = 0; variant < 4; ++variant) {
            Matrix m = d;
            switch (variant) {
            case 0: extrapolateMaxBounds(m.data(), 4, bounds); break;
            case 1: extrapolateMaxBoundsBeyond(m.data(), 4, bounds); break;
            case 2: extrapolateLUBounds(m.data(), 4, bounds, bounds); break;
            default: extrapolateLUBoundsBeyond(m.data(), 4, bounds, bounds); break;
            }
            EXPECT_EQ(m, d) << variant << "\n" << oracle::show(d, 4);
        }
    }
}

// The beyond form against its definition: every bound of a clock beyond its
// constant dropped (its lower bound widened), every other bound above its
// row's constant dropped, then the reference closure.  The vectors mix
// inactive clocks, constants above every bound (so that dropping clocks is
// often the only change) and small ones; every other zone is delayed, as
// the successors' zones are, so that rows without an upper bound are
// common too.
TEST(Extrapolation, MaxBoundsBeyondIsTheClosureOfItsWidening)
{
    std::mt19937 rng(43);
    for (int round = 0; round < 4000; ++round) {
        const uint32_t dim = 2 + uint32_t(round) % 8;
        Matrix d = oracle::randomDbm(rng, dim, 6, 1 + rng() % (2 * dim));
        if (round % 2 == 1) {
            dbm::up(d.data(), dim);
        }
        std::vector<int32_t> max(dim, 0);
        for (uint32_t i = 1; i < dim; ++i) {
            const uint32_t r = rng() % 4;
            max[i] = r == 0 ? NONE : r == 1 ? int32_t(rng() % 4) : 100;
        }
        Matrix expected = d;
        for (uint32_t i = 1; i < dim; ++i) {
            if (int64_t(rawConstant(at(expected, dim, 0, i))) < -int64_t(max[i])) {
                for (uint32_t j = 0; j < dim; ++j) {
                    if (j != i) {
                        at(expected, dim, i, j) = INF;
                        at(expected, dim, j, i) = INF;
                    }
                }
                at(expected, dim, 0, i) = max[i] >= 0 ? rawLT(-max[i]) : RAW_LE_ZERO;
                continue;
            }
            for (uint32_t j = 0; j < dim; ++j) {
                RawBound& e = at(expected, dim, i, j);
                if (j != i && e != INF && rawConstant(e) > max[i]) {
                    e = INF;
                }
            }
        }
        ASSERT_TRUE(oracle::referenceClose(expected, dim));
        Matrix m = d;
        extrapolateMaxBoundsBeyond(m.data(), dim, max.data());
        std::string bounds;
        for (int32_t b : max) {
            bounds += " " + (b == NONE ? std::string("-") : std::to_string(b));
        }
        EXPECT_EQ(m, expected) << oracle::show(d, dim) << "bounds" << bounds;
    }
}

// The widenings of the two beyond forms before their closures, by their
// definitions (row 0 read before its own widening).
Matrix maxBeyondWidening(Matrix m, uint32_t dim, const std::vector<int32_t>& max)
{
    for (uint32_t i = 1; i < dim; ++i) {
        if (int64_t(rawConstant(at(m, dim, 0, i))) < -int64_t(max[i])) {
            for (uint32_t j = 0; j < dim; ++j) {
                if (j != i) {
                    at(m, dim, i, j) = INF;
                    at(m, dim, j, i) = INF;
                }
            }
            at(m, dim, 0, i) = max[i] >= 0 ? rawLT(-max[i]) : RAW_LE_ZERO;
            continue;
        }
        for (uint32_t j = 0; j < dim; ++j) {
            RawBound& e = at(m, dim, i, j);
            if (j != i && e != INF && rawConstant(e) > max[i]) {
                e = INF;
            }
        }
    }
    return m;
}

Matrix luBeyondWidening(const Matrix& d, uint32_t dim, const std::vector<int32_t>& lower,
                        const std::vector<int32_t>& upper)
{
    Matrix m = d;
    for (uint32_t i = 1; i < dim; ++i) {
        const bool beyond = int64_t(rawConstant(at(d, dim, 0, i))) < -int64_t(lower[i]);
        for (uint32_t j = 0; j < dim; ++j) {
            if (j != i && (beyond || rawConstant(at(d, dim, i, j)) > lower[i] ||
                           int64_t(rawConstant(at(d, dim, 0, j))) < -int64_t(upper[j]))) {
                at(m, dim, i, j) = INF;
            }
        }
    }
    for (uint32_t i = 1; i < dim; ++i) {
        if (int64_t(rawConstant(at(d, dim, 0, i))) < -int64_t(upper[i])) {
            at(m, dim, 0, i) = upper[i] >= 0 ? rawLT(-upper[i]) : RAW_LE_ZERO;
        }
    }
    return m;
}

// Both beyond forms against the closure of their widenings over the whole
// matrix, where the library closes only the rows they widened: random
// zones of 2 to 16 clocks and a few more, every other one delayed, under
// vectors that mix inactive clocks, constants above every bound and small
// ones; with limits, zones and constants at the limits too.  Without them
// nothing saturates, and the closure is also the reference one.
void checkBeyondForms(uint32_t seed, int rounds, bool limits)
{
    std::mt19937 rng(seed);
    const uint32_t larger[] = {20, 33, 40};
    for (int round = 0; round < rounds; ++round) {
        const uint32_t dim = round % 18 < 15 ? 2 + uint32_t(round) % 18 : larger[round % 18 - 15];
        Matrix d;
        for (;;) {
            d = oracle::randomDbm(rng, dim, 6, 1 + rng() % (2 * dim));
            if (!limits) {
                break;
            }
            // A few bounds at the limits, closed by the library.
            for (int c = 0; c < 2; ++c) {
                const ClockConstraint k = oracle::randomLimitConstraint(rng, dim);
                RawBound& e = at(d, dim, k.i, k.j);
                e = std::min(e, k.value);
            }
            if (dbm::close(d.data(), dim)) {
                break;
            }
        }
        if (round % 2 == 1) {
            dbm::up(d.data(), dim);
        }
        auto constant = [&rng, limits]() {
            const uint32_t r = rng() % 5;
            return r == 0 ? NONE : r == 1 ? int32_t(rng() % 4) : r == 2 ? int32_t(rng() % 8)
                   : limits && r == 3 ? oracle::limitConstant(rng) : 100;
        };
        std::vector<int32_t> lower(dim, 0), upper(dim, 0);
        for (uint32_t i = 1; i < dim; ++i) {
            lower[i] = constant();
            upper[i] = rng() % 3 == 0 ? lower[i] : constant();
        }
        SCOPED_TRACE(oracle::show(d, dim));
        for (int form = 0; form < 2; ++form) {
            Matrix expected = form == 0 ? maxBeyondWidening(d, dim, lower)
                                        : luBeyondWidening(d, dim, lower, upper);
            Matrix reference = expected;
            ASSERT_TRUE(oracle::referenceClose(reference, dim));
            const std::vector<int32_t>& second = form == 0 ? lower : upper;
            closeThroughBoundedClocks(expected.data(), dim, lower.data(), second.data());
            Matrix m = d;
            if (form == 0) {
                extrapolateMaxBoundsBeyond(m.data(), dim, lower.data());
            } else {
                extrapolateLUBoundsBeyond(m.data(), dim, lower.data(), upper.data());
            }
            ASSERT_EQ(m, expected) << (form == 0 ? "max" : "LU") << " dim " << dim;
            if (!limits) {
                ASSERT_EQ(m, reference) << (form == 0 ? "max" : "LU") << " dim " << dim;
            }
        }
    }
}

// Apart, since a bound that saturates turns the exact shortcuts off.
TEST(Extrapolation, BeyondFormsAreTheClosuresOfTheirWidenings)
{
    checkBeyondForms(47, 3600, false);
}

TEST(Extrapolation, BeyondFormsAtTheLimitsAreTheClosuresOfTheirWidenings)
{
    checkBeyondForms(59, 1800, true);
}

// The closure of the widened rows against the closure through the same
// clocks over the whole matrix: entries of random rows widened by a few
// units or dropped, pivots through every clock or some.
TEST(Extrapolation, ClosingTheWidenedRowsIsTheClosureThroughTheSameClocks)
{
    std::mt19937 rng(53);
    for (int round = 0; round < 4000; ++round) {
        const uint32_t dim = round % 20 < 17 ? 2 + uint32_t(round) % 20 : 30 + uint32_t(round) % 7;
        const Matrix d = oracle::randomDbm(rng, dim, 6, 1 + rng() % (2 * dim));
        std::vector<uint32_t> rows(bitWords(dim), 0);
        Matrix m = d;
        for (uint32_t i = 0; i < dim; ++i) {
            if (rng() % 3 != 0) {
                continue;
            }
            setBit(rows.data(), i);
            for (uint32_t j = 0; j < dim; ++j) {
                RawBound& e = at(m, dim, i, j);
                if (j != i && e != INF && rng() % 2 == 0) {
                    e = rng() % 2 == 0 ? INF : rawShift(e, 1 + rng() % 3);
                }
            }
        }
        std::vector<int32_t> first(dim, NONE), second(dim, NONE);
        const bool every = round % 2 == 0;
        for (uint32_t k = 0; k < dim; ++k) {
            if (every || rng() % 3 != 0) {
                (rng() % 2 == 0 ? first : second)[k] = int32_t(rng() % 5);
            }
        }
        Matrix expected = m;
        closeThroughBoundedClocks(expected.data(), dim, first.data(), second.data());
        if (every) {
            Matrix reference = m;
            ASSERT_TRUE(oracle::referenceClose(reference, dim));
            ASSERT_EQ(expected, reference);
        }
        closeWidenedRows(m.data(), dim, rows.data(), first.data(), second.data());
        ASSERT_EQ(m, expected) << oracle::show(d, dim);
    }
}

// The same against the reference closure, pivots through every clock, in
// the dimensions of models and a few larger, with constants small, near
// the largest whose sums stay in range for the dimension (so that the row
// closure and the full one both run), near the largest whose paths the
// 16-bit row closure takes (so that it and the 32-bit one both run), and
// at the limits (a saturated bound, for which the whole matrix is closed).
TEST(Extrapolation, ClosingTheWidenedRowsAgreesWithTheReference)
{
    std::mt19937 rng(61);
    const uint32_t dims[] = {2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                             12, 13, 14, 15, 16, 17, 20, 33, 64, 65};
    for (int round = 0; round < 3000; ++round) {
        const uint32_t dim = dims[uint32_t(round) % (sizeof dims / sizeof dims[0])];
        if (dim > 20 && round % 5 != 0) {
            continue;
        }
        const int kind = round / 20 % 4;
        // Sums of closure paths stay in range up to about 2^30 / (2 dim);
        // paths through every clock stay within 16 bits up to about
        // 2^13 / dim.
        const int32_t near16 = int32_t(8191 / std::max(dim - 1, 1u)) + int32_t(rng() % 9) - 4;
        const int32_t maxC = kind == 0   ? 9
                             : kind == 3 ? near16
                                         : int32_t((1 << 29) / dim) - int32_t(rng() % 64);
        Matrix d = oracle::randomDbm(rng, dim, maxC, 1 + rng() % (2 * dim));
        if (kind == 2 && dim >= 2) {
            const ClockConstraint k = oracle::randomLimitConstraint(rng, dim);
            RawBound& e = at(d, dim, k.i, k.j);
            e = std::min(e, k.value);
            if (!oracle::referenceClose(d, dim)) {
                continue;
            }
        }
        if (round % 2 == 1) {
            dbm::up(d.data(), dim);
        }
        std::vector<uint32_t> rows(bitWords(dim), 0);
        Matrix m = d;
        for (uint32_t i = 1; i < dim; ++i) {
            if (rng() % 2 != 0) {
                continue;
            }
            setBit(rows.data(), i);
            for (uint32_t j = 0; j < dim; ++j) {
                RawBound& e = at(m, dim, i, j);
                if (j != i && e != INF && rng() % 2 == 0) {
                    e = rng() % 3 != 0 ? INF : rawShift(e, 1 + rng() % 3);
                }
            }
        }
        Matrix expected = m;
        ASSERT_TRUE(oracle::referenceClose(expected, dim));
        const std::vector<int32_t> bounded(dim, 0);
        closeWidenedRows(m.data(), dim, rows.data(), bounded.data(), bounded.data());
        ASSERT_EQ(m, expected) << "dim " << dim << " kind " << kind << oracle::show(d, dim);
    }
}

TEST(ClockSets, MapAndCopy)
{
    const uint32_t oldBits = 0b111, newBits = 0b100101;
    int32_t posToNew[32], newToOld[32];
    ASSERT_EQ(mapClockSets(&oldBits, &newBits, 1, posToNew, newToOld), 3u);
    EXPECT_EQ(newToOld[0], 0);
    EXPECT_EQ(newToOld[1], 2);
    EXPECT_EQ(newToOld[2], -1);
    EXPECT_EQ(posToNew[0], 0);
    EXPECT_EQ(posToNew[2], 1);
    EXPECT_EQ(posToNew[5], 2);

    // Old clocks x1, x2 with 1 <= x1 <= 4, 2 <= x2 <= 3, x1 - x2 <= 1.
    Matrix src = box(3, {{1, 4}, {2, 3}});
    at(src, 3, 1, 2) = rawLE(1);
    ASSERT_TRUE(oracle::referenceClose(src, 3));
    Matrix dst(9, 12345);
    ASSERT_EQ(copyMappedBits(src.data(), dst.data(), 3, &oldBits, &newBits, 1, posToNew), 3u);
    // x2 keeps its bounds; the new clock is only >= 0.
    EXPECT_EQ(at(dst, 3, 1, 0), rawLE(3));
    EXPECT_EQ(at(dst, 3, 0, 1), at(src, 3, 0, 2));
    EXPECT_EQ(at(dst, 3, 2, 0), RAW_INFINITY);
    EXPECT_EQ(at(dst, 3, 0, 2), RAW_LE_ZERO);
    EXPECT_EQ(at(dst, 3, 1, 2), rawLE(3));
    EXPECT_EQ(at(dst, 3, 2, 1), RAW_INFINITY);
    Matrix closed = dst;
    ASSERT_TRUE(oracle::referenceClose(closed, 3));
    EXPECT_EQ(closed, dst);

    const uint32_t justZero = 1;
    Matrix one(1, 7);
    EXPECT_EQ(copyMappedBits(src.data(), one.data(), 3, &oldBits, &justZero, 1, posToNew), 1u);
    EXPECT_EQ(one[0], RAW_LE_ZERO);
}

// ---------------------------------------------------------------------
// Oracle: points of a grid.

const int32_t MAX_C = 2;

class ExtrapolationPoints : public ::testing::TestWithParam<uint32_t> {
protected:
    uint32_t dim() const { return GetParam(); }
    int64_t scale() const { return oracle::gridScale(dim()); }
    int64_t range() const { return int64_t(dim() - 1) * (MAX_C + 1) + 1; }
    int cases() const { return dim() <= 3 ? 60 : 3; }

    // The region of a point under the bound vector: integer parts up to the
    // constant (or "beyond"), and the order of the fractional parts of the
    // clocks not beyond.  Inactive clocks do not count.
    std::vector<int64_t> region(const Point& p, const int32_t* max) const
    {
        const int64_t s = scale();
        std::vector<int64_t> fractions{0};
        for (uint32_t i = 1; i < dim(); ++i) {
            if (max[i] != NONE && p[i] <= int64_t(max[i]) * s) {
                fractions.push_back(p[i] % s);
            }
        }
        std::sort(fractions.begin(), fractions.end());
        fractions.erase(std::unique(fractions.begin(), fractions.end()), fractions.end());
        std::vector<int64_t> key;
        for (uint32_t i = 1; i < dim(); ++i) {
            if (max[i] == NONE) {
                key.push_back(-2);
            } else if (p[i] > int64_t(max[i]) * s) {
                key.push_back(-1);
            } else {
                key.push_back(p[i] / s);
                key.push_back(std::lower_bound(fractions.begin(), fractions.end(), p[i] % s) -
                              fractions.begin());
            }
        }
        return key;
    }
};

TEST_P(ExtrapolationPoints, WidenWithinTheRegionClosure)
{
    std::mt19937 rng(71 + dim());
    const int64_t s = scale();
    for (int round = 0; round < cases(); ++round) {
        const Matrix d = oracle::randomDbm(rng, dim(), MAX_C, 1 + rng() % (2 * dim()));
        std::vector<int32_t> max(dim(), 0), lower(dim(), 0), upper(dim(), 0);
        for (uint32_t i = 1; i < dim(); ++i) {
            int r = int(rng() % 5);
            max[i] = r == 4 ? NONE : r - 1;  // -1 .. 2 or inactive
            lower[i] = max[i] == NONE || rng() % 2 ? max[i] : max[i] - 1;
            upper[i] = max[i] == NONE || rng() % 2 ? max[i] : max[i] - 1;
        }
        Matrix plain = d, beyond = d, lu = d, luBeyond = d;
        extrapolateMaxBounds(plain.data(), dim(), max.data());
        extrapolateMaxBoundsBeyond(beyond.data(), dim(), max.data());
        extrapolateLUBounds(lu.data(), dim(), lower.data(), upper.data());
        extrapolateLUBoundsBeyond(luBeyond.data(), dim(), lower.data(), upper.data());
        Matrix same = d;
        extrapolateLUBounds(same.data(), dim(), max.data(), max.data());
        EXPECT_EQ(same, plain);

        for (const Matrix* m : {&plain, &beyond, &lu, &luBeyond}) {
            Matrix closed = *m;
            ASSERT_TRUE(oracle::referenceClose(closed, dim()));
            EXPECT_EQ(closed, *m) << "not closed\n" << oracle::show(d, dim());
            EXPECT_TRUE(isSubsetEq(d.data(), m->data(), dim())) << oracle::show(d, dim());
        }
        // Coarser vectors and the beyond forms only widen further.
        EXPECT_TRUE(isSubsetEq(plain.data(), beyond.data(), dim()));
        EXPECT_TRUE(isSubsetEq(plain.data(), lu.data(), dim()));
        EXPECT_TRUE(isSubsetEq(lu.data(), luBeyond.data(), dim()));

        // Every point of the max-bounds forms shares its region with a
        // point of the zone.
        std::set<std::vector<int64_t>> regions;
        oracle::forEachPoint(dim(), s, range(), [&](const Point& p) {
            if (oracle::contains(d, dim(), p, s)) {
                regions.insert(region(p, max.data()));
            }
        });
        int failures = 0;
        oracle::forEachPoint(dim(), s, range(), [&](const Point& p) {
            for (const Matrix* m : {&plain, &beyond}) {
                if (oracle::contains(*m, dim(), p, s) && !regions.count(region(p, max.data())) &&
                    failures++ < 3) {
                    ADD_FAILURE() << (m == &plain ? "max" : "beyond") << " at " << oracle::show(p)
                                  << "\n" << oracle::show(d, dim()) << "\n"
                                  << oracle::show(*m, dim());
                }
            }
        });
    }
}

TEST_P(ExtrapolationPoints, CopyOntoAnotherClockSet)
{
    std::mt19937 rng(79 + dim());
    const int64_t s = scale();
    for (int round = 0; round < cases(); ++round) {
        const Matrix d = oracle::randomDbm(rng, dim(), MAX_C, 1 + rng() % (2 * dim()));
        // Old clocks at positions 0 .. dim-1; drop one clock, add one at
        // position dim.
        const uint32_t dropped = 1 + rng() % (dim() - 1);
        const uint32_t oldBits = (1u << dim()) - 1;
        const uint32_t newBits = (oldBits & ~(1u << dropped)) | (1u << dim());
        int32_t posToNew[32];
        Matrix m(size_t(dim()) * dim());
        ASSERT_EQ(copyMappedBits(d.data(), m.data(), dim(), &oldBits, &newBits, 1, posToNew),
                  dim());
        // A point of the new matrix: the surviving clocks, then the new one.
        oracle::forEachPoint(dim(), s, range(), [&](const Point& p) {
            Point q(dim(), 0);
            for (uint32_t c = 1; c < dim(); ++c) {
                if (c != dropped) {
                    q[c] = p[posToNew[c]];
                }
            }
            bool expected = oracle::reachesByClockValue(d, dim(), q, s, dropped, oracle::ANY);
            ASSERT_EQ(oracle::contains(m, dim(), p, s), expected) << oracle::show(p);
        });
    }
}

INSTANTIATE_TEST_SUITE_P(Dims, ExtrapolationPoints, ::testing::Values(2u, 3u, 4u));

} // namespace
