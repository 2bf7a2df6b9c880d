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
using oracle::box;
using oracle::box2;
using oracle::fedOf;
using oracle::Matrix;
using oracle::Point;
using oracle::zoneOf;

// Whether some delay from p reaches good without meeting bad on the way,
// the point reached included.  The delay line is sampled at every half
// step of the grid: zones with integer bounds change membership only at
// whole steps, so the samples meet every piece of the line.  Beyond the
// horizon (whole units) every clock is above every constant.
// The clocks whose bits are set in `stopped` keep their values while the
// others run.
bool reachesAvoiding(const fed_t& good, const fed_t& bad, const Point& p, int64_t scale,
                     int64_t horizon, uint32_t stopped = 0)
{
    const int64_t fine = 2 * scale;
    Point q(p.size(), 0);
    for (int64_t t = 0; t <= horizon * fine; ++t) {
        for (size_t i = 1; i < p.size(); ++i) {
            q[i] = 2 * p[i] + ((stopped >> i) & 1 ? 0 : t);
        }
        if (oracle::fedContains(bad, q, fine)) {
            return false;
        }
        if (oracle::fedContains(good, q, fine)) {
            return true;
        }
    }
    return false;
}

std::vector<bool> predecessorSet(const fed_t& good, const fed_t& bad, const oracle::Grid& grid,
                                 uint32_t stopped = 0)
{
    std::vector<bool> set;
    oracle::forEachPoint(grid.dim, grid.scale, grid.range, [&](const Point& p) {
        set.push_back(reachesAvoiding(good, bad, p, grid.scale, grid.range + 1, stopped));
    });
    return set;
}

// A zone closed under delay: a random DBM let go upwards.
dbm_t upwardZone(std::mt19937& rng, uint32_t dim, int32_t maxC)
{
    dbm_t r = oracle::randomHandle(rng, dim, maxC);
    r.up();
    return r;
}

// ---------------------------------------------------------------------
// Delay predecessors against the delay-line oracle

class FedPredecessorOracle : public ::testing::TestWithParam<uint32_t> {};

TEST_P(FedPredecessorOracle, ExactlyThePointsThatReachTheGoodSetFirst)
{
    const oracle::Grid grid(GetParam(), 2);
    const uint32_t dim = grid.dim;
    const int32_t maxC = grid.maxC;
    std::mt19937 rng(900 + dim);
    const int trials = dim <= 3 ? 60 : 3;
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const fed_t good = oracle::randomFed(rng, dim, 1 + rng() % 3, maxC);
        const fed_t bad = oracle::randomFed(rng, dim, rng() % 4, maxC);
        const std::vector<bool> expected = predecessorSet(good, bad, grid);
        const std::vector<uintptr_t> goodWords = oracle::words(good);

        fed_t f(good);
        EXPECT_EQ(&f.delayPredecessor(bad), &f);
        EXPECT_EQ(oracle::checkInvariants(f), "");
        EXPECT_EQ(grid.points(f), expected);
        EXPECT_EQ(oracle::words(good), goodWords) << "the other holder saw a change";

        if (bad.size() == 1) {
            fed_t viaDbm(good);
            viaDbm.delayPredecessor(bad.first()->dbm);
            EXPECT_EQ(grid.points(viaDbm), expected) << "one bad DBM";
            fed_t viaRaw(good);
            viaRaw.delayPredecessor(bad.first()->dbm.getMatrix());
            EXPECT_EQ(grid.points(viaRaw), expected) << "bad raw matrix";
            EXPECT_EQ(oracle::checkInvariants(viaRaw), "");
        }

        // Restricted to a zone closed under delay, every step stays inside
        // it, so the result is the unrestricted one cut down to it.
        const dbm_t r = upwardZone(rng, dim, maxC);
        const std::vector<bool> restricted =
            oracle::setAnd(expected, grid.points(fed_t(r)));
        fed_t g(good);
        g.delayPredecessor(bad, r.getMatrix());
        EXPECT_EQ(oracle::checkInvariants(g), "");
        EXPECT_EQ(grid.points(g), restricted) << "restricted";
        if (!bad.isEmpty()) {
            fed_t h(good);
            h.delayPredecessor(bad.first()->dbm, r.getMatrix());
            fed_t firstOnly(bad.first()->dbm);
            const std::vector<bool> alone = oracle::setAnd(
                predecessorSet(good, firstOnly, grid),
                grid.points(fed_t(r)));
            EXPECT_EQ(grid.points(h), alone) << "restricted, one bad DBM";
        }

        // Stopwatches.  With every clock stopped nothing moves while time
        // passes: the predecessor is the good set outside the bad one,
        // exactly.  With some stopped and others running the past of a
        // zone is no zone; the least zone holding it stands for it, so
        // without a bad set the result holds every point that reaches
        // the good set.
        const uint32_t everyClock = ((1u << dim) - 1) & ~1u;
        fed_t allStopped(good);
        allStopped.delayPredecessor(bad, nullptr, &everyClock);
        EXPECT_EQ(grid.points(allStopped), predecessorSet(good, bad, grid, everyClock)) << "every clock stopped";
        if (!bad.isEmpty()) {
            fed_t viaDbm(good);
            viaDbm.delayPredecessor(bad.first()->dbm, nullptr, &everyClock);
            EXPECT_EQ(grid.points(viaDbm), predecessorSet(good, fed_t(bad.first()->dbm), grid, everyClock))
                << "every clock stopped, one bad DBM";
        }
        const uint32_t some = (1 + rng() % ((1u << (dim - 1)) - 1)) << 1;
        fed_t pastStopped(good);
        pastStopped.delayPredecessor(fed_t(dim), nullptr, &some);
        EXPECT_EQ(oracle::checkInvariants(pastStopped), "");
        EXPECT_TRUE(oracle::subsetOf(predecessorSet(good, fed_t(dim), grid, some), grid.points(pastStopped)))
            << "clocks " << some << " stopped";

        // Inclusion: the predecessor itself, a DBM of it, and zones that
        // stick out of it.
        std::vector<fed_t> candidates = {f, fed_t(good.first()->dbm),
                                         oracle::randomFed(rng, dim, 1 + rng() % 2, maxC)};
        if (!f.isEmpty()) {
            candidates.push_back(fed_t(f.first()->dbm));
        }
        for (const fed_t& p : candidates) {
            const bool inside = oracle::subsetOf(grid.points(p), expected);
            EXPECT_EQ(p.isInDelayPredecessor(good, bad), inside)
                << "inclusion of a federation of " << p.size() << " DBMs";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Dimensions, FedPredecessorOracle, ::testing::Values(2u, 3u, 4u));

// ---------------------------------------------------------------------
// Edge cases of the predecessors

TEST(FedPredecessor, OneClockExamples)
{
    const fed_t from5(box(5, false, -1, false));  // x >= 5
    struct Case {
        const char* name;
        dbm_t bad;
        dbm_t expected;
    };
    const Case cases[] = {
        // From below 2 the delay meets [2, 3] first.
        {"bad [2,3]", box(2, false, 3, false), box(3, true, -1, false)},
        // Only [5, 6) of the goal lies before the bad zone.
        {"bad x >= 6", box(6, false, -1, false), box(0, false, 6, true)},
        // The goal begins where the bad zone ends: 5 itself is bad.
        {"bad [4,5]", box(4, false, 5, false), box(5, true, -1, false)},
        {"bad [4,5)", box(4, false, 5, true), box(5, false, -1, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fed_t viaDbm(from5);
        viaDbm.delayPredecessor(c.bad);
        fed_t viaRaw(from5);
        viaRaw.delayPredecessor(c.bad.getMatrix());
        fed_t viaFed(from5);
        viaFed.delayPredecessor(fed_t(c.bad));
        fed_t viaTwo(from5);
        viaTwo.delayPredecessor(fedOf({c.bad, c.bad}));
        for (const fed_t* f : {&viaDbm, &viaRaw, &viaFed, &viaTwo}) {
            EXPECT_EQ(f->exactRelation(fed_t(c.expected)), EQUAL)
                << f->toString(ClockNameList({"t0", "x"}));
        }
    }
}

TEST(FedPredecessor, EmptyBadZoneGivesThePastAndTheSelfIsAvoidedEntirely)
{
    const fed_t good = fedOf({box2(2, 3, 4, 5), box2(6, 7, 0, 1)});
    fed_t past(good);
    past.down();
    const Matrix r = oracle::matrixOf(zoneOf(3, {{0, 1, rawLE(-1)}}));  // x >= 1
    fed_t pastRestricted(past);
    pastRestricted.intersectWithRaw(r.data());

    fed_t viaDbm(good);
    viaDbm.delayPredecessor(dbm_t(3));
    EXPECT_EQ(viaDbm.exactRelation(past), EQUAL);
    fed_t viaFed(good);
    viaFed.delayPredecessor(fed_t(3), r.data());
    EXPECT_EQ(viaFed.exactRelation(pastRestricted), EQUAL);

    // The same record as the bad zone: nothing is left.
    fed_t self(good);
    self.delayPredecessor(self);
    EXPECT_TRUE(self.isEmpty());
    EXPECT_EQ(self.getDimension(), 3u);
    EXPECT_EQ(good.size(), 2u);
    EXPECT_FALSE(fed_t(box2(0, 1, 0, 1)).isInDelayPredecessor(good, good));
    EXPECT_TRUE(fed_t(3).isInDelayPredecessor(good, good));
    EXPECT_FALSE(fed_t(box2(0, 1, 0, 1)).isInDelayPredecessor(fed_t(3), fed_t(3)));

    // A bad zone held only by the federation being changed.
    fed_t own(box(5, false, -1, false));
    own.delayPredecessor(own.first()->dbm);
    EXPECT_TRUE(own.isEmpty());
    fed_t ownRaw(fedOf({box(1, false, 2, false), box(5, false, 6, false)}));
    ownRaw.delayPredecessor(ownRaw.first()->dbm.getMatrix());
    EXPECT_EQ(ownRaw.exactRelation(fed_t(box(2, true, 6, false))), EQUAL);
}

TEST(FedPredecessor, InclusionIsExactWhereAZoneStraddlesTwoPasts)
{
    // The goal is two strips 0 <= x - y <= 1 and 1 <= x - y <= 2 between
    // x = 4 and x = 5; their pasts reach down to the axes.  The zone
    // 0 <= x - y <= 2, x <= 3 lies in the union of the pasts but in neither.
    const fed_t goal = fedOf(
        {zoneOf(3, {{2, 1, rawLE(0)}, {1, 2, rawLE(1)}, {0, 1, rawLE(-4)}, {1, 0, rawLE(5)}}),
         zoneOf(3, {{2, 1, rawLE(-1)}, {1, 2, rawLE(2)}, {0, 1, rawLE(-4)}, {1, 0, rawLE(5)}})});
    const fed_t straddling(zoneOf(3, {{2, 1, rawLE(0)}, {1, 2, rawLE(2)}, {1, 0, rawLE(3)}}));
    fed_t past(goal);
    past.down();
    ASSERT_EQ(straddling.relation(past), DIFFERENT);
    ASSERT_TRUE(straddling.isSubsetEq(past));

    EXPECT_TRUE(straddling.isInDelayPredecessor(goal, fed_t(3)));
    // Bad zones the straddling zone never delays into.
    const fed_t farAway = fedOf({box2(10, 11, 0, 20), box2(0, 20, 10, 11)});
    EXPECT_TRUE(straddling.isInDelayPredecessor(goal, farAway));
    // x = 4 bars every delay line from it to the goal.
    const fed_t wall =
        fedOf({box2(10, 11, 0, 20), zoneOf(3, {{1, 0, rawLE(4)}, {0, 1, rawLE(-4)}})});
    EXPECT_FALSE(straddling.isInDelayPredecessor(goal, wall));
}

// ---------------------------------------------------------------------
// Boundary transformations

TEST(FedBoundary, UnboundedPart)
{
    const dbm_t above1 = box(1, false, -1, false);
    const dbm_t above2 = box(2, true, -1, false);
    const fed_t bounded = fedOf({box(0, false, 3, false), box(4, false, 6, true)});
    EXPECT_TRUE(bounded.unboundedPart().isEmpty());
    EXPECT_EQ(bounded.unboundedPart().getDimension(), 2u);

    // Included DBMs go, whichever comes first; the bounded ones never come.
    for (const fed_t& f : {fedOf({above2, box(0, false, 1, false), above1}),
                           fedOf({above1, above2, box(0, false, 1, false)})}) {
        const fed_t u = f.unboundedPart();
        ASSERT_EQ(u.size(), 1u);
        EXPECT_EQ(u.first()->dbm.getWord(), above1.getWord());
    }
    // Two clocks: unbounded in both, and not included in one another.
    const dbm_t xAboveY = zoneOf(3, {{2, 1, rawLE(0)}});
    const dbm_t yAboveX = zoneOf(3, {{1, 2, rawLT(0)}});
    const fed_t u = fedOf({xAboveY, box2(0, 1, 0, 1), yAboveX}).unboundedPart();
    EXPECT_EQ(u.size(), 2u);
    EXPECT_TRUE(u.hasDbmEqualTo(xAboveY));
    EXPECT_TRUE(u.hasDbmEqualTo(yAboveX));
}

// Whether p lies on a lower face of d: some clock at a non-strict lower
// bound of d.
bool onLowerFace(const Matrix& d, uint32_t dim, const Point& p, int64_t scale)
{
    for (uint32_t i = 1; i < dim; ++i) {
        const RawBound lower = d[i];
        if (!rawIsStrict(lower) && p[i] == -int64_t(rawConstant(lower)) * scale) {
            return true;
        }
    }
    return false;
}

TEST(FedBoundary, LowerBoundaryPartOfExamples)
{
    struct Case {
        const char* name;
        fed_t input;
        fed_t expected;
    };
    const Case cases[] = {
        {"[1,2]", fed_t(box(1, false, 2, false)), fed_t(box(1, false, 1, false))},
        {"(1,2]", fed_t(box(1, true, 2, false)), fed_t(2)},
        // x = 1 is on the lower face of [1, 2] but inside [0, 1] above its
        // lower face; [0, 1) leaves it on the boundary.
        {"[0,1] and [1,2]", fedOf({box(0, false, 1, false), box(1, false, 2, false)}),
         fed_t(box(0, false, 0, false))},
        {"[0,1) and [1,2]", fedOf({box(0, false, 1, true), box(1, false, 2, false)}),
         fedOf({box(0, false, 0, false), box(1, false, 1, false)})},
        // Both lower faces of a square, less the corner the other DBM
        // covers above its own lower faces.
        {"square and a diagonal",
         fedOf({box2(1, 2, 1, 2), zoneOf(3, {{1, 2, rawLE(0)}, {2, 1, rawLE(0)}})}),
         fedOf({zoneOf(3, {{0, 1, rawLE(-1)}, {1, 0, rawLE(1)}, {0, 2, rawLT(-1)}, {2, 0, rawLE(2)}}),
                zoneOf(3, {{0, 2, rawLE(-1)}, {2, 0, rawLE(1)}, {0, 1, rawLT(-1)}, {1, 0, rawLE(2)}}),
                zoneOf(3, {{1, 0, rawLE(0)}, {2, 0, rawLE(0)}})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fed_t b = c.input.lowerBoundaryPart();
        EXPECT_EQ(oracle::checkInvariants(b), "");
        EXPECT_EQ(b.exactRelation(c.expected), EQUAL)
            << b.toString(ClockNameList({"t0", "x", "y"}));
    }
    // Nothing to take apart: the same record comes back.
    const fed_t units = fedOf({sharedUnitDbm(), sharedUnitDbm()});
    EXPECT_EQ(units.lowerBoundaryPart().getRecord(), units.getRecord());
    const fed_t empty(3);
    EXPECT_EQ(empty.lowerBoundaryPart().getRecord(), empty.getRecord());
}

TEST(FedBoundary, LowerBoundaryPartAgainstPoints)
{
    // A point is kept when some DBM holds it on a lower face and no other
    // DBM holds it above all of its lower faces.
    for (uint32_t dim : {2u, 3u, 4u}) {
        const oracle::Grid grid(dim);
        const int64_t scale = grid.scale;
        std::mt19937 rng(1100 + dim);
        for (int trial = 0; trial < (dim <= 3 ? 60 : 8); ++trial) {
            SCOPED_TRACE("dim " + std::to_string(dim) + " trial " + std::to_string(trial));
            const fed_t f = oracle::randomFed(rng, dim, 1 + rng() % 4, grid.maxC);
            std::vector<bool> expected;
            oracle::forEachPoint(dim, scale, grid.range, [&](const Point& p) {
                bool kept = false;
                for (const FedNode* d = f.first(); d != nullptr && !kept; d = d->next) {
                    const Matrix md = oracle::matrixOf(d->dbm);
                    if (!oracle::contains(md, dim, p, scale) || !onLowerFace(md, dim, p, scale)) {
                        continue;
                    }
                    kept = true;
                    for (const FedNode* e = f.first(); e != nullptr && kept; e = e->next) {
                        const Matrix me = oracle::matrixOf(e->dbm);
                        kept = e == d || !oracle::contains(me, dim, p, scale) ||
                               onLowerFace(me, dim, p, scale);
                    }
                }
                expected.push_back(kept);
            });
            const fed_t b = f.lowerBoundaryPart();
            EXPECT_EQ(oracle::checkInvariants(b), "");
            EXPECT_EQ(grid.points(b), expected);
        }
    }
}

TEST(FedBoundary, AddStrictCopies)
{
    // Lower bounds become strict, other non-strict bounds c become < c + 1;
    // the originals stay behind the strict forms.
    const dbm_t square = box2(1, 2, 0, 3);
    const dbm_t strictSquare =
        zoneOf(3, {{0, 1, rawLT(-1)}, {1, 0, rawLT(3)}, {0, 2, rawLT(0)}, {2, 0, rawLT(4)},
                   {1, 2, rawLT(3)}, {2, 1, rawLT(3)}});
    const dbm_t line = zoneOf(3, {{1, 2, rawLE(0)}, {2, 1, rawLE(0)}});
    fed_t f = fedOf({square, line});
    const fed_t other(f);
    EXPECT_EQ(&f.addStrictCopies(), &f);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(oracle::checkInvariants(f), "");
    // The changed copy lists its DBMs in reverse order.
    const std::vector<dbm_t> list = f.dbms();
    EXPECT_TRUE(list[0].equals(zoneOf(3, {{1, 2, rawLT(1)}, {2, 1, rawLT(1)}, {0, 1, rawLT(0)},
                                          {0, 2, rawLT(0)}})));
    EXPECT_TRUE(list[1].equals(strictSquare));
    EXPECT_EQ(list[2].getWord(), square.getWord());
    EXPECT_EQ(list[3].getWord(), line.getWord());
    EXPECT_EQ(other.size(), 2u);
    EXPECT_TRUE(other.first()->dbm.equals(square));

    fed_t empty(3);
    empty.addStrictCopies();
    EXPECT_TRUE(empty.isEmpty());

    // The strict forms stay closed and non-empty without a closure.
    std::mt19937 rng(1200);
    for (int trial = 0; trial < 100; ++trial) {
        const uint32_t dim = 2 + trial % 4;
        const fed_t input = oracle::randomFed(rng, dim, 1 + rng() % 3, 4);
        fed_t g(input);
        g.addStrictCopies();
        ASSERT_EQ(oracle::checkInvariants(g), "");
        EXPECT_EQ(g.size(), 2 * input.size());
        EXPECT_TRUE(input.isSubsetEq(g));
    }
}

TEST(RawClosure, CloseThroughBoundedClocks)
{
    const int32_t none = MINUS_INFINITY;
    // x <= 3 and y >= 1 imply x - y <= 2 through the reference clock only.
    Matrix m = oracle::initMatrix(3);
    oracle::at(m, 3, 1, 0) = rawLE(3);
    oracle::at(m, 3, 0, 2) = rawLE(-1);
    Matrix skipped = m;
    const int32_t noneAtZero[3] = {none, 4, none};
    const int32_t alsoNone[3] = {none, none, 2};
    closeThroughBoundedClocks(skipped.data(), 3, noneAtZero, alsoNone);
    EXPECT_EQ(oracle::at(skipped, 3, 1, 2), RAW_INFINITY);
    const int32_t boundAtZero[3] = {0, none, none};
    closeThroughBoundedClocks(m.data(), 3, noneAtZero, boundAtZero);
    EXPECT_EQ(oracle::at(m, 3, 1, 2), rawLE(2));

    // Every clock bounded: the full closure; a contradiction is not
    // reported and leaves the diagonal below zero.
    std::mt19937 rng(1300);
    const int32_t all[5] = {0, 0, 0, 0, 0};
    for (int trial = 0; trial < 200; ++trial) {
        const uint32_t dim = 2 + rng() % 4;
        Matrix raw = oracle::initMatrix(dim);
        for (int c = 0; c < 6; ++c) {
            const ClockConstraint k = oracle::randomConstraint(rng, dim, 4);
            RawBound& e = oracle::at(raw, dim, k.i, k.j);
            e = std::min(e, k.value);
        }
        Matrix closed = raw;
        const bool nonEmpty = oracle::referenceClose(closed, dim);
        closeThroughBoundedClocks(raw.data(), dim, all, all);
        if (nonEmpty) {
            EXPECT_EQ(raw, closed) << oracle::show(raw, dim);
        } else {
            bool negativeCycle = false;
            for (uint32_t i = 0; i < dim; ++i) {
                negativeCycle = negativeCycle || oracle::at(raw, dim, i, i) < RAW_LE_ZERO;
            }
            EXPECT_TRUE(negativeCycle) << oracle::show(raw, dim);
        }
    }
}

} // namespace
