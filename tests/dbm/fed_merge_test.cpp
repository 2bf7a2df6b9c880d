#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dbm/fed.h"
#include "fed_support.h"

namespace {

using namespace dbm;
using oracle::box;
using oracle::box2;
using oracle::fedOf;
using oracle::zoneOf;

struct Reduction {
    const char* name;
    std::function<fed_t&(fed_t&)> apply;
};

const Reduction REDUCTIONS[] = {
    {"reduceByHullDifference", [](fed_t& f) -> fed_t& { return f.reduceByHullDifference(); }},
    {"reduceByMerging", [](fed_t& f) -> fed_t& { return f.reduceByMerging(); }},
    {"reduceByOverlapGroups", [](fed_t& f) -> fed_t& { return f.reduceByOverlapGroups(); }},
};

// A federation cut into many pieces that fit together again: f minus g,
// followed by f intersected with g, both as lists of their own.
fed_t fragmented(std::mt19937& rng, uint32_t dim, int32_t maxC)
{
    fed_t f = oracle::randomFed(rng, dim, 1 + rng() % 3, maxC);
    const fed_t g = oracle::randomFed(rng, dim, 1 + rng() % 3, maxC);
    fed_t outside(f);
    outside.subtract(g);
    fed_t inside(f);
    inside.intersectWith(g);
    outside.appendAll(inside);
    return outside;
}

// Unit cells [a, a + 1] x [b, b + 1] of a 4 x 4 board, each kept at random.
fed_t cells(std::mt19937& rng)
{
    fed_t f(3);
    for (int32_t a = 0; a < 4; ++a) {
        for (int32_t b = 0; b < 4; ++b) {
            if (rng() % 3 != 0) {
                fed_t one(box2(a, a + 1, b, b + 1));
                f.appendAll(one);
            }
        }
    }
    return f;
}

// ---------------------------------------------------------------------
// Every reduction keeps the exact set of valuations

class FedMergeOracle : public ::testing::TestWithParam<uint32_t> {};

TEST_P(FedMergeOracle, ReductionsKeepThePointSetAndNeverGrow)
{
    const oracle::Grid grid(GetParam());
    const uint32_t dim = grid.dim;
    std::mt19937 rng(700 + dim);
    const int trials = dim <= 3 ? 80 : 12;
    uint32_t shrunk = 0;
    for (int trial = 0; trial < trials; ++trial) {
        fed_t input;
        if (dim == 3 && trial % 4 == 0) {
            input = cells(rng);
        } else if (trial % 2 == 0) {
            input = fragmented(rng, dim, grid.maxC);
        } else {
            input = oracle::randomFed(rng, dim, 1 + rng() % 6, grid.maxC);
        }
        const std::vector<bool> expected = grid.points(input);
        const std::vector<uintptr_t> inputWords = oracle::words(input);
        for (const Reduction& r : REDUCTIONS) {
            SCOPED_TRACE("trial " + std::to_string(trial) + " " + r.name);
            fed_t f(input);  // shares the record: the reduction copies on write
            fed_t& answer = r.apply(f);
            EXPECT_EQ(&answer, &f);
            EXPECT_EQ(oracle::checkInvariants(f), "");
            EXPECT_EQ(f.getDimension(), dim);
            EXPECT_LE(f.size(), input.size());
            EXPECT_EQ(grid.points(f), expected);
            EXPECT_EQ(oracle::words(input), inputWords) << "the other holder saw a change";
            shrunk += f.size() < input.size() ? 1 : 0;
        }
    }
    // The generators must give the reductions something to do.
    EXPECT_GT(shrunk, uint32_t(trials));
}

INSTANTIATE_TEST_SUITE_P(Dimensions, FedMergeOracle, ::testing::Values(2u, 3u, 4u));

// ---------------------------------------------------------------------
// Edge cases

TEST(FedMerge, OneDbmAndDimensionOneAreLeftAsTheyAre)
{
    const fed_t one(box(1, false, 3, true));
    for (const Reduction& r : REDUCTIONS) {
        SCOPED_TRACE(r.name);
        fed_t f(one);
        r.apply(f);
        EXPECT_EQ(f.getRecord(), one.getRecord());
        fed_t empty(3);
        r.apply(empty);
        EXPECT_TRUE(empty.isEmpty());
        EXPECT_EQ(empty.getDimension(), 3u);
    }
    // Every DBM of dimension 1 is the one valuation: one copy stays.
    for (const Reduction& r : REDUCTIONS) {
        SCOPED_TRACE(r.name);
        fed_t units = fedOf({sharedUnitDbm(), sharedUnitDbm(), sharedUnitDbm()});
        r.apply(units);
        EXPECT_EQ(units.size(), 1u);
        EXPECT_EQ(oracle::checkInvariants(units), "");
    }
}

TEST(FedMerge, MergingAcrossBoundaries)
{
    struct Case {
        const char* name;
        fed_t input;
        std::vector<dbm_t> expected;  // the DBMs of the result, in any order
    };
    const Case cases[] = {
        // Both contain x = 1: one convex union.
        {"[0,1] and [1,2]", fedOf({box(0, false, 1, false), box(1, false, 2, false)}),
         {box(0, false, 2, false)}},
        // x = 1 lies in exactly one of them: no gap, and the union is convex.
        {"[0,1] and (1,2]", fedOf({box(0, false, 1, false), box(1, true, 2, false)}),
         {box(0, false, 2, false)}},
        // x = 1 lies in neither: separated, both stay.
        {"[0,1) and (1,2]", fedOf({box(0, false, 1, true), box(1, true, 2, false)}),
         {box(0, false, 1, true), box(1, true, 2, false)}},
        {"[1,2] inside [0,3]", fedOf({box(1, false, 2, false), box(0, false, 3, false)}),
         {box(0, false, 3, false)}},
        {"[0,3] around [1,2]", fedOf({box(0, false, 3, false), box(1, false, 2, false)}),
         {box(0, false, 3, false)}},
        // Three side by side merge one after the other.
        {"three unit squares in a row",
         fedOf({box2(0, 1, 0, 1), box2(2, 3, 0, 1), box2(1, 2, 0, 1)}),
         {box2(0, 3, 0, 1)}},
        // An L of three squares is not convex: two DBMs at least.
        {"an L", fedOf({box2(0, 1, 0, 1), box2(1, 2, 0, 1), box2(0, 1, 1, 2)}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fed_t f(c.input);
        f.reduceByMerging();
        EXPECT_EQ(oracle::checkInvariants(f), "");
        if (c.expected.empty()) {
            EXPECT_EQ(f.size(), 2u);
            EXPECT_EQ(f.exactRelation(c.input), EQUAL);
            continue;
        }
        ASSERT_EQ(f.size(), c.expected.size());
        for (const dbm_t& d : c.expected) {
            EXPECT_TRUE(f.hasDbmEqualTo(d)) << d.toString(ClockNameList({"t0", "x", "y"}));
        }
    }
}

// The eight unit cells around [1, 2] x [1, 2] in [0, 3] x [0, 3].
fed_t ringOfCells()
{
    fed_t ring(3);
    for (int32_t a = 0; a < 3; ++a) {
        for (int32_t b = 0; b < 3; ++b) {
            if (a != 1 || b != 1) {
                fed_t one(box2(a, a + 1, b, b + 1));
                ring.appendAll(one);
            }
        }
    }
    return ring;
}

TEST(FedMerge, HullDifferenceReplacesARingOfCellsByFewerDbms)
{
    // The hull minus its one hole takes four DBMs.
    const fed_t ring = ringOfCells();
    fed_t hole(box2(0, 3, 0, 3));
    hole.subtract(ring);
    ASSERT_EQ(hole.size(), 1u);

    fed_t f(ring);
    f.reduceByHullDifference();
    EXPECT_EQ(oracle::checkInvariants(f), "");
    EXPECT_LE(f.size(), 4u);
    EXPECT_EQ(f.exactRelation(ring), EQUAL);
    EXPECT_FALSE(f.intersectsDbm(hole.first()->dbm));
}

TEST(FedMerge, HullDifferenceGivesUpWhenTheHullLeavesTooManyHoles)
{
    // Two zones of three clocks whose hull minus them falls apart into more
    // than five pieces per DBM.
    const fed_t points = fedOf(
        {zoneOf(4, {{0, 1, rawLT(-1)}, {0, 2, rawLE(-3)}, {0, 3, rawLE(-3)}, {1, 2, rawLE(0)},
                    {1, 3, rawLE(0)}, {3, 2, rawLE(0)}, {3, 1, rawLT(4)}}),
         zoneOf(4, {{1, 0, rawLT(4)}, {0, 2, rawLE(-4)}, {0, 3, rawLT(-2)}, {1, 2, rawLT(-1)},
                    {1, 3, rawLT(1)}, {2, 3, rawLE(4)}})});
    fed_t holes(points.first()->dbm);
    holes.convexHullWithFed(points);
    holes.subtract(points);
    ASSERT_GT(holes.size(), 5 * points.size());

    fed_t f(points);
    f.reduceByHullDifference();
    EXPECT_EQ(f.getRecord(), points.getRecord());
    EXPECT_EQ(oracle::words(f), oracle::words(points));
}

TEST(FedMerge, OverlapGroupsNeverJoinZonesWhoseClosuresDoNotTouch)
{
    // Two clusters of touching squares, far apart.  Reduced as one, the
    // hull of everything would be tried; by groups each cluster stays
    // inside its own hull.
    const dbm_t left = box2(0, 2, 0, 1);
    const dbm_t right = box2(5, 7, 5, 6);
    const fed_t input = fedOf({box2(0, 1, 0, 1), box2(5, 6, 5, 6), box2(1, 2, 0, 1),
                               box2(6, 7, 5, 6), box2(3, 3, 3, 3)});
    fed_t f(input);
    f.reduceByOverlapGroups();
    EXPECT_EQ(oracle::checkInvariants(f), "");
    EXPECT_EQ(f.exactRelation(input), EQUAL);
    EXPECT_EQ(f.size(), 3u);
    for (const FedNode* n = f.first(); n != nullptr; n = n->next) {
        const bool inOne = n->dbm.isSubsetEq(left) || n->dbm.isSubsetEq(right) ||
                           n->dbm.equals(box2(3, 3, 3, 3));
        EXPECT_TRUE(inOne);
    }
    // Cells that touch only at corners still form one group, reduced as
    // a whole: the ring falls to at most four DBMs, the far cell stays.
    fed_t ring = ringOfCells();
    fed_t far(box2(6, 7, 6, 7));
    ring.prependAll(far);
    const fed_t before(ring);
    ring.reduceByOverlapGroups();
    EXPECT_EQ(oracle::checkInvariants(ring), "");
    EXPECT_EQ(ring.exactRelation(before), EQUAL);
    EXPECT_LE(ring.size(), 5u);
    EXPECT_TRUE(ring.hasDbmEqualTo(box2(6, 7, 6, 7)));
}

} // namespace
