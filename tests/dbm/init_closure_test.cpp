// The zone of a list of bounds closed once by shortest paths, against
// the way it was made before and still is where the shortcut declines:
// setInit and one constrain per bound, in order.  Both must give the same
// matrix entry for entry, or both the empty zone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "dbm/dbm.h"
#include "oracle.h"

namespace {

using namespace dbm;

// Setting the zone up one bound at a time; false when it ends empty.
bool oneAtATime(uint32_t dim, const std::vector<ClockConstraint>& list, std::vector<RawBound>& out)
{
    dbm_t z(dim);
    z.setInit();
    for (const ClockConstraint& c : list) {
        if (z.isEmpty()) {
            break;
        }
        z.constrain(uint32_t(c.i), uint32_t(c.j), c.value);
    }
    if (z.isEmpty()) {
        return false;
    }
    out.assign(z.getMatrix(), z.getMatrix() + size_t(dim) * dim);
    return true;
}

// The kinds of lists: bounds as the engine writes a state (classes of
// equal clocks as cycles, lower and upper bounds, a few differences),
// random sparse ones, ones with x_i - x_i, and constants up to and past
// the largest the shortcut takes.
std::vector<ClockConstraint> randomList(std::mt19937& rng, uint32_t dim, int kind)
{
    std::vector<ClockConstraint> list;
    const uint32_t n = rng() % (4 * dim + 1);
    const int32_t edge = int32_t((int64_t(1) << 28) / dim);
    for (uint32_t k = 0; k < n; ++k) {
        ClockConstraint c = oracle::randomConstraint(rng, dim < 2 ? 2 : dim, 6);
        if (dim < 2) {
            c.i = c.j = 0;
        }
        switch (kind) {
        case 0: {
            // A chain through the clocks in index order, closed back.
            const uint32_t i = k % dim;
            const uint32_t j = (i + 1) % dim;
            c = ClockConstraint{int32_t(i), int32_t(j), rawBound(int32_t(rng() % 5) - 2, rng() % 4 == 0)};
            break;
        }
        case 1:
            break;
        case 2:
            if (rng() % 5 == 0) {
                c.j = c.i;
                c.value = rawBound(int32_t(rng() % 3) - 1, rng() % 2 == 0);
            }
            break;
        case 3: {
            // Constants around the largest the shortcut takes for dim.
            const int32_t v = edge - 1 + int32_t(rng() % 3);
            c.value = rawBound(rng() % 2 ? v : -v, rng() % 2 == 0);
            break;
        }
        default:
            if (rng() % 4 == 0) {
                c = oracle::randomLimitConstraint(rng, dim < 2 ? 2 : dim);
                if (dim < 2) {
                    c.i = c.j = 0;
                }
            }
            break;
        }
        list.push_back(c);
    }
    return list;
}

TEST(InitClosure, SameZoneAsOneBoundAtATime)
{
    std::mt19937 rng(424242);
    uint32_t closed = 0, empty = 0, declined = 0;
    for (int round = 0; round < 30000; ++round) {
        const uint32_t dim = 1 + rng() % 20;
        const int kind = int(rng() % 5);
        const std::vector<ClockConstraint> list = randomList(rng, dim, kind);

        std::vector<RawBound> expected;
        const bool nonEmpty = oneAtATime(dim, list, expected);
        std::vector<RawBound> got = {7};
        const InitClosure result =
            closeInitWithBounds(dim, list.data(), uint32_t(list.size()), got);

        SCOPED_TRACE(testing::Message() << "round " << round << " dim " << dim << " kind " << kind);
        int64_t largest = 0;
        for (const ClockConstraint& c : list) {
            largest = std::max(largest, std::abs(int64_t(rawConstant(c.value))));
        }
        // Declined exactly beyond the constants it takes.
        ASSERT_EQ(result == INIT_NOT_EXACT, int64_t(dim) * largest > (int64_t(1) << 28));
        if (result == INIT_NOT_EXACT) {
            ASSERT_EQ(got, std::vector<RawBound>{7});
            ++declined;
            continue;
        }
        ASSERT_EQ(result == INIT_CLOSED, nonEmpty);
        if (nonEmpty) {
            ASSERT_EQ(got, expected);
            ++closed;
        } else {
            ++empty;
        }
    }
    EXPECT_GT(closed, 4000u);
    EXPECT_GT(empty, 8000u);
    EXPECT_GT(declined, 5000u);
}

// Small cases whose zone is known by hand.
TEST(InitClosure, KnownZones)
{
    struct Case {
        const char* name;
        uint32_t dim;
        std::vector<ClockConstraint> list;
        InitClosure result;
        std::vector<RawBound> matrix;  // when closed
    };
    const RawBound INF = RAW_INFINITY;
    const Case cases[] = {
        {"no bound", 2, {}, INIT_CLOSED, {1, 1, INF, 1}},
        {"no clock", 1, {}, INIT_CLOSED, {1}},
        {"x <= 3", 2, {{1, 0, rawLE(3)}}, INIT_CLOSED, {1, 1, rawLE(3), 1}},
        {"x < 3 and x > 1", 2, {{1, 0, rawLT(3)}, {0, 1, rawLT(-1)}}, INIT_CLOSED,
         {1, rawLT(-1), rawLT(3), 1}},
        {"x = y through a cycle", 3, {{1, 2, rawLE(0)}, {2, 1, rawLE(0)}}, INIT_CLOSED,
         {1, 1, 1, INF, 1, 1, INF, 1, 1}},
        {"x - y < 0 and y - x <= 0", 3, {{1, 2, rawLT(0)}, {2, 1, rawLE(0)}}, INIT_EMPTY, {}},
        {"x < 0", 2, {{1, 0, rawLT(0)}}, INIT_EMPTY, {}},
        {"x - x < 0", 2, {{1, 1, rawLT(0)}}, INIT_EMPTY, {}},
        {"x - x <= 0", 2, {{1, 1, rawLE(0)}}, INIT_CLOSED, {1, 1, INF, 1}},
        {"reference clock below itself", 1, {{0, 0, rawLE(-1)}}, INIT_EMPTY, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RawBound> got;
        EXPECT_EQ(closeInitWithBounds(c.dim, c.list.data(), uint32_t(c.list.size()), got),
                  c.result);
        if (c.result == INIT_CLOSED) {
            EXPECT_EQ(got, c.matrix);
        }
    }
}

} // namespace
