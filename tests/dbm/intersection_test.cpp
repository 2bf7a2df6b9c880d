// Whether two zones, or a zone and a federation, or two federations share a
// point: every such query is exact, also where the zones are disjoint only
// through a cycle of constraints over three clocks or more.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "dbm/fed.h"
#include "dbm/raw.h"
#include "fed_support.h"

namespace {

using namespace dbm;
using oracle::Matrix;

struct Answers {
    std::vector<std::string> wrong;

    void expect(const char* query, bool answer, bool meet)
    {
        if (answer != meet) {
            wrong.push_back(query);
        }
    }
};

// Every query about zones a and b, and about a federation holding a after
// a zone apart from b (or nothing), against the expected answer.
Answers askEveryQuery(const dbm_t& a, const dbm_t& b, const dbm_t& apart, bool meet)
{
    const uint32_t dim = a.getDimension();
    Answers answers;
    answers.expect("raw intersects", intersects(a.getMatrix(), b.getMatrix(), dim), meet);
    answers.expect("raw intersects, swapped", intersects(b.getMatrix(), a.getMatrix(), dim), meet);
    answers.expect("dbm_t::intersects", a.intersects(b), meet);
    answers.expect("dbm_t::intersectsRaw", a.intersectsRaw(b.getMatrix(), dim), meet);
    const fed_t fa = oracle::fedOf({apart, a});
    answers.expect("dbm_t::intersectsFed", b.intersectsFed(fa), meet);
    answers.expect("fed_t::intersectsDbm", fa.intersectsDbm(b), meet);
    answers.expect("fed_t::intersectsRaw", fa.intersectsRaw(b.getMatrix(), dim), meet);
    answers.expect("fed_t::intersects", fa.intersects(fed_t(b)), meet);
    answers.expect("fed_t::intersects, swapped", fed_t(b).intersects(fa), meet);
    // The fast test never says no to zones that meet.
    if (meet) {
        answers.expect("mayIntersect", mayIntersect(a.getMatrix(), b.getMatrix(), dim), true);
    }
    return answers;
}

TEST(Intersection, CyclesOfConstraintsAcrossBothZones)
{
    const struct Case {
        const char* name;
        uint32_t dim;
        std::vector<ClockConstraint> a, b;
        bool meet;
    } cases[] = {
        // x1 - x3 <= -4, x3 - x2 <= 4, x2 <= 0, -x1 <= -2: the cycle sums to -2.
        {"four clocks' cycle", 4, {{2, 0, rawLE(0)}, {1, 3, rawLE(-4)}},
         {{0, 1, rawLE(-2)}, {3, 2, rawLE(4)}}, false},
        // The same cycle summing to 0 leaves one face in common...
        {"cycle summing to <= 0", 4, {{2, 0, rawLE(0)}, {1, 3, rawLE(-4)}},
         {{0, 1, rawLE(-4)}, {3, 2, rawLE(8)}}, true},
        // ... which one strict bound removes.
        {"cycle summing to < 0", 4, {{2, 0, rawLE(0)}, {1, 3, rawLT(-4)}},
         {{0, 1, rawLE(-4)}, {3, 2, rawLE(8)}}, false},
        // A cycle that leaves out the reference clock.
        {"cycle among clocks only", 5, {{1, 2, rawLE(0)}, {3, 4, rawLE(0)}},
         {{2, 3, rawLE(0)}, {4, 1, rawLT(0)}}, false},
        {"cycle among clocks only, closed", 5, {{1, 2, rawLE(0)}, {3, 4, rawLE(0)}},
         {{2, 3, rawLE(0)}, {4, 1, rawLE(0)}}, true},
        // Two clocks: a pair of opposite bounds is all it takes.
        {"two clocks", 3, {{1, 2, rawLE(-1)}, {2, 0, rawLE(3)}}, {{2, 1, rawLE(0)}}, false},
        {"two clocks, meeting", 3, {{1, 2, rawLE(-1)}, {2, 0, rawLE(3)}}, {{1, 0, rawLE(2)}}, true},
    };
    for (const Case& c : cases) {
        const dbm_t a = oracle::zoneOf(c.dim, {});
        dbm_t za = a, zb = a;
        ASSERT_TRUE(za.constrainAll(c.a.data(), uint32_t(c.a.size()))) << c.name;
        ASSERT_TRUE(zb.constrainAll(c.b.data(), uint32_t(c.b.size()))) << c.name;
        Matrix meet = oracle::matrixOf(za);
        const Matrix other = oracle::matrixOf(zb);
        for (size_t x = 0; x < meet.size(); ++x) {
            meet[x] = std::min(meet[x], other[x]);
        }
        ASSERT_EQ(oracle::referenceClose(meet, c.dim), c.meet) << c.name;
        EXPECT_EQ(askEveryQuery(za, zb, dbm_t(c.dim), c.meet).wrong, std::vector<std::string>()) << c.name;
    }
}

// Two zones built on one alternating cycle of constraints through every
// clock (x_p0 - x_p1 and x_p2 - x_p3 in the first, x_p1 - x_p2 and x_p3 -
// x_p0 in the second), each with one more random constraint; the cycle
// decides whether they meet more often than not.
void alternatingPair(std::mt19937& rng, uint32_t dim, int32_t maxC, Matrix& a, Matrix& b)
{
    for (;;) {
        std::vector<uint32_t> p(dim);
        for (uint32_t k = 0; k < dim; ++k) {
            p[k] = k;
        }
        std::shuffle(p.begin(), p.end(), rng);
        a = oracle::initMatrix(dim);
        b = oracle::initMatrix(dim);
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t i = p[k % dim], j = p[(k + 1) % dim];
            if (i == j) {
                continue;
            }
            const int32_t c = int32_t(rng() % uint32_t(2 * maxC + 1)) - maxC;
            RawBound& e = oracle::at(k % 2 == 0 ? a : b, dim, i, j);
            e = std::min(e, rawBound(c, rng() % 4 == 0));
        }
        for (Matrix* m : {&a, &b}) {
            const ClockConstraint extra = oracle::randomConstraint(rng, dim, maxC);
            RawBound& e = oracle::at(*m, dim, uint32_t(extra.i), uint32_t(extra.j));
            e = std::min(e, extra.value);
        }
        if (oracle::referenceClose(a, dim) && oracle::referenceClose(b, dim)) {
            return;
        }
    }
}

class IntersectionPoints : public ::testing::TestWithParam<uint32_t> {};

// Whether some grid point lies in both matrices.
bool meetOnGrid(const oracle::Grid& grid, const Matrix& a, const Matrix& b)
{
    bool found = false;
    oracle::forEachPoint(grid.dim, grid.scale, grid.range, [&](const oracle::Point& p) {
        found = found || (oracle::contains(a, grid.dim, p, grid.scale) &&
                          oracle::contains(b, grid.dim, p, grid.scale));
    });
    return found;
}

TEST_P(IntersectionPoints, EveryQueryAgreesWithThePointSets)
{
    const oracle::Grid grid(GetParam(), 2);
    const uint32_t dim = grid.dim;
    std::mt19937 rng(dim);
    int disjoint = 0, fastTestFooled = 0;
    for (int trial = 0; trial < 300; ++trial) {
        Matrix ma, mb, mc, md;
        alternatingPair(rng, dim, grid.maxC, ma, mb);
        alternatingPair(rng, dim, grid.maxC, mc, md);
        const bool meet = meetOnGrid(grid, ma, mb);
        // c stands in front of a in the federation; it counts only when it
        // misses b.
        const dbm_t apart = meetOnGrid(grid, mc, mb) ? dbm_t(dim) : dbm_t(mc.data(), dim);
        disjoint += meet ? 0 : 1;
        fastTestFooled += !meet && mayIntersect(ma.data(), mb.data(), dim) ? 1 : 0;
        EXPECT_EQ(askEveryQuery(dbm_t(ma.data(), dim), dbm_t(mb.data(), dim), apart, meet).wrong,
                  std::vector<std::string>())
            << oracle::show(ma, dim) << "\n" << oracle::show(mb, dim);
    }
    // The pairs exercise both answers, and with three clocks the cases the
    // pairwise test cannot see.
    EXPECT_GT(disjoint, 10);
    if (dim >= 4) {
        EXPECT_GT(fastTestFooled, 0);
    } else {
        EXPECT_EQ(fastTestFooled, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Dimensions, IntersectionPoints, ::testing::Values(3u, 4u));

} // namespace
