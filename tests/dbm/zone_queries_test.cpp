// Queries of DBMs and federations that the engine does not ask today:
// point and matrix tests of a handle, relations of a federation with one
// DBM, the bound differences, and the delay queries, against the point-set
// oracle.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dbm/dbm.h"
#include "dbm/fed.h"
#include "fed_support.h"

namespace {

using namespace dbm;
using oracle::box;
using oracle::box2;
using oracle::fedOf;
using oracle::Grid;
using oracle::Matrix;
using oracle::Point;

// Serves two ends here: as a limit it leaves a past bound uncut, and as a result it is the minimum
// delay expected when no delay reaches the federation.
const double INF_D = std::numeric_limits<double>::infinity();

// The oracle keeps coordinates as integers in units of 1/scale, while the real-valued queries take
// clock values. With scale 2 a coordinate of 3 becomes 1.5.
std::vector<double> realPoint(const Point& p, int64_t scale)
{
    std::vector<double> v(p.size());
    for (size_t i = 0; i < p.size(); ++i) {
        v[i] = double(p[i]) / double(scale);
    }
    return v;
}

// Membership of the grid points in one handle. An empty handle is replaced by an empty federation
// of its dimension instead of being wrapped, so its point set can still be compared with that of
// another zone.
std::vector<bool> pointsOfDbm(const dbm_t& d, const Grid& grid)
{
    return grid.points(d.isEmpty() ? fed_t(d.getDimension()) : fed_t(d));
}

// ---------------------------------------------------------------------
// Point and matrix tests of a handle

class HandleQueries : public ::testing::TestWithParam<uint32_t> {};

// Each zone is also read out as a matrix, and the oracle answers from that matrix, so the handle's
// own tests are not used to check themselves. Relations are then judged by comparing point sets.
TEST_P(HandleQueries, PointAndMatrixTestsAgreeWithTheOracle)
{
    const Grid grid(GetParam());
    const uint32_t dim = grid.dim;
    std::mt19937 rng(oracle::testSeed(3100 + dim));
    // Fewer rounds for dimension 4, because the number of grid points to visit per trial grows
    // with each added clock.
    const int trials = oracle::testRounds(dim <= 3 ? 40 : 8);
    for (int trial = 0; trial < trials; ++trial) {
        // The zones are drawn with the grid's own maxC. The expected relations below are right
        // only if two different zones also differ in some grid point, so constants and grid have
        // to fit each other.
        const dbm_t a = oracle::randomHandle(rng, dim, grid.maxC);
        const dbm_t b = oracle::randomHandle(rng, dim, grid.maxC);
        const Matrix ma = oracle::matrixOf(a);
        const Matrix mb = oracle::matrixOf(b);
        SCOPED_TRACE("trial " + std::to_string(trial) + "\n" + oracle::show(ma, dim));

        // Real points on the grid, integer points where the grid meets them.
        oracle::forEachPoint(dim, grid.scale, grid.range, [&](const Point& p) {
            const bool in = oracle::contains(ma, dim, p, grid.scale);
            const std::vector<double> real = realPoint(p, grid.scale);
            ASSERT_EQ(a.containsReal(real.data(), dim), in) << oracle::show(p);
            ASSERT_EQ(a.containsReal(real), in) << oracle::show(p);
            // Integer division truncates, so whole stands for the point only if each coordinate is
            // a multiple of the scale. With scale 2 a coordinate of 3 would turn into 1 instead of
            // 1.5; such points skip the integer tests.
            bool integral = true;
            std::vector<int32_t> whole(dim);
            for (uint32_t i = 0; i < dim; ++i) {
                integral = integral && p[i] % grid.scale == 0;
                whole[i] = int32_t(p[i] / grid.scale);
            }
            if (integral) {
                ASSERT_EQ(a.containsInt(whole.data(), dim), in) << oracle::show(p);
                ASSERT_EQ(a.containsInt(whole), in) << oracle::show(p);
            }
        });

        // Relation and equality with a matrix, by the point sets.
        const std::vector<bool> A = pointsOfDbm(a, grid);
        const std::vector<bool> B = pointsOfDbm(b, grid);
        // The two inclusions are separate bits: equal sets set both, which is the value EQUAL, and
        // sets of which neither holds the other give 0.
        const uint32_t expected =
            (oracle::subsetOf(A, B) ? SUBSET : 0) | (oracle::subsetOf(B, A) ? SUPERSET : 0);
        EXPECT_EQ(uint32_t(a.relationRaw(mb.data(), dim)), expected);
        EXPECT_EQ(a.equalsRaw(mb.data()), A == B);
        // The handle against the matrix read from itself, so that equality is exercised in each
        // trial even when b differs from a.
        EXPECT_TRUE(a.equalsRaw(ma.data()));
    }
}

INSTANTIATE_TEST_SUITE_P(Dims, HandleQueries, ::testing::Values(1u, 2u, 3u, 4u));

// An empty handle still has a dimension. Against a matrix of dimension 3 it is a SUBSET like any
// empty set, but against one of dimension 2 the mismatch decides and the result is DIFFERENT.
TEST(HandleQueries, EmptyHandlesAndOtherDimensions)
{
    const dbm_t empty(3);
    const dbm_t z = box2(0, 2, 0, 2);
    const Matrix mz = oracle::matrixOf(z);
    const double real[] = {0, 1, 1};
    const int32_t whole[] = {0, 1, 1};
    EXPECT_FALSE(empty.containsReal(real, 3));
    EXPECT_FALSE(empty.containsReal(std::vector<double>(3, 0.0)));
    EXPECT_FALSE(empty.containsInt(whole, 3));
    EXPECT_FALSE(empty.containsInt(std::vector<int32_t>(3, 0)));
    EXPECT_FALSE(empty.equalsRaw(mz.data()));
    EXPECT_EQ(empty.relationRaw(mz.data(), 3), SUBSET);
    EXPECT_EQ(empty.relationRaw(mz.data(), 2), DIFFERENT);
    EXPECT_EQ(z.relationRaw(oracle::matrixOf(box(0, false, 2, false)).data(), 2), DIFFERENT);
    EXPECT_EQ(z.relationRaw(mz.data(), 3), EQUAL);
}

// ---------------------------------------------------------------------
// Federations against one DBM

class FedWithDbm : public ::testing::TestWithParam<uint32_t> {};

// Two notions of inclusion are checked side by side. The plain relations look at the DBMs of f one
// at a time; the exact ones look at their union, which may cover d although no single DBM does.
TEST_P(FedWithDbm, RelationsAndInclusionsAgreeWithPointSets)
{
    const Grid grid(GetParam());
    const uint32_t dim = grid.dim;
    std::mt19937 rng(oracle::testSeed(3200 + dim));
    const int trials = oracle::testRounds(dim <= 3 ? 120 : 12);
    for (int trial = 0; trial < trials; ++trial) {
        const fed_t f = oracle::randomFed(rng, dim, rng() % 4, grid.maxC);
        // Sometimes one of f's own DBMs, or one inside one of them, so that
        // the inclusions and equalities hold now and then.
        dbm_t d = oracle::randomHandle(rng, dim, grid.maxC);
        // The emptiness test has to come first: with an empty list, the modulo by list.size()
        // would divide by zero.
        if (!f.isEmpty() && rng() % 3 == 0) {
            const std::vector<dbm_t> list = f.dbms();
            d = list[rng() % list.size()];
            if (rng() % 2 == 0) {
                Matrix copy = oracle::matrixOf(d);
                d = dbm_t(copy.data(), dim);  // equal, in a block of its own
                // The extra constraint can leave d smaller than the DBM it came from, or empty;
                // the branch on d.isEmpty() below takes the latter case.
                d.constrain(oracle::randomConstraint(rng, dim, grid.maxC));
            }
        }
        SCOPED_TRACE("trial " + std::to_string(trial));
        const std::vector<bool> F = grid.points(f);
        const std::vector<bool> D = pointsOfDbm(d, grid);

        // By single DBMs: every DBM inside d, some DBM around d.
        bool everyInside = true;
        bool someAround = false;
        bool someInside = false;
        bool someEqual = false;
        for (const dbm_t& e : f.dbms()) {
            const std::vector<bool> E = pointsOfDbm(e, grid);
            everyInside = everyInside && oracle::subsetOf(E, D);
            someAround = someAround || oracle::subsetOf(D, E);
            someInside = someInside || oracle::subsetOf(E, D);
            someEqual = someEqual || E == D;
        }
        // For f = [0, 2] or [2, 3] and d = [0, 3], both DBMs lie inside d but neither contains it,
        // so bySingles is SUBSET. The union does contain d, so exact has both bits set.
        const uint32_t bySingles = (everyInside ? SUBSET : 0) | (someAround ? SUPERSET : 0);
        const uint32_t exact =
            (oracle::subsetOf(F, D) ? SUBSET : 0) | (oracle::subsetOf(D, F) ? SUPERSET : 0);

        // An empty d is settled apart from the flags above. With f empty as well, someAround stays
        // false and bySingles would say SUBSET, while the relation expected is EQUAL. The continue
        // also skips the remaining checks of this trial.
        if (d.isEmpty()) {
            EXPECT_EQ(f.relationWithDbm(d), f.isEmpty() ? EQUAL : SUPERSET);
            continue;
        }
        const Matrix md = oracle::matrixOf(d);
        EXPECT_EQ(uint32_t(f.relationWithDbm(d)), bySingles);
        EXPECT_EQ(uint32_t(f.relationWithRaw(md.data(), dim)), bySingles);
        EXPECT_EQ(uint32_t(f.relationWithRawUnchecked(md.data(), dim)), bySingles);
        EXPECT_EQ(uint32_t(f.relationWithRawExact(md.data(), dim)), exact);
        EXPECT_EQ(uint32_t(f.relationWithDbmExact(d)), exact);
        EXPECT_EQ(f.noDbmWithinRaw(md.data(), dim), !someInside);
        EXPECT_EQ(f.hasDbmEqualToRaw(md.data(), dim), someEqual);
        // Here the matrix is the inner set and the union of f the outer one, so several DBMs may
        // cover it together. someDbmContainsRaw below asks for one DBM that does so alone.
        EXPECT_EQ(fed_t::coversRaw(md.data(), dim, f), oracle::subsetOf(D, F));
        EXPECT_EQ(f.someDbmContainsRaw(md.data(), dim), someAround);

        // Points, the origin, and zones that delay keeps.
        size_t index = 0;
        oracle::forEachPoint(dim, grid.scale, grid.range, [&](const Point& p) {
            const std::vector<double> real = realPoint(p, grid.scale);
            ASSERT_EQ(f.containsReal(real.data(), dim), bool(F[index])) << oracle::show(p);
            if (index == 0) {
                ASSERT_EQ(f.containsZero(), bool(F[0]));
            }
            ++index;
        });
        // A DBM that up() leaves unchanged already holds whatever its points reach by delay. One
        // such DBM is enough for the federation to count as unbounded. The delay is applied to a
        // copy, as the original is needed for the comparison.
        bool someKept = false;
        for (const dbm_t& e : f.dbms()) {
            dbm_t later = e;
            later.up();
            someKept = someKept || later.equals(e);
        }
        EXPECT_EQ(f.isUnbounded(), someKept);

        // removeIncludedIn(g): exactly the DBMs inside a single DBM of g go.
        const fed_t g = oracle::randomFed(rng, dim, 1 + rng() % 3, grid.maxC);
        fed_t h = f;
        // In about half of the trials h receives a DBM of g itself, so that there is something to
        // remove even if the random zones do not nest.
        if (rng() % 2 == 0) {
            h.unionWithDbm(g.dbms().front());
        }
        // removeIncludedIn changes h in place, so the DBMs to judge are taken from this copy.
        const fed_t before = h;
        h.removeIncludedIn(g);
        EXPECT_EQ(oracle::checkInvariants(h), "");
        uint32_t kept = 0;
        for (const dbm_t& e : before.dbms()) {
            const std::vector<bool> E = pointsOfDbm(e, grid);
            bool inside = false;
            for (const dbm_t& x : g.dbms()) {
                inside = inside || oracle::subsetOf(E, pointsOfDbm(x, grid));
            }
            EXPECT_EQ(h.holdsDbm(e), !inside);
            kept += inside ? 0 : 1;
        }
        // The lookups above confirm which of the old DBMs stayed; the count also catches a DBM in
        // h that was not there before.
        EXPECT_EQ(h.size(), kept);
    }
}

INSTANTIATE_TEST_SUITE_P(Dims, FedWithDbm, ::testing::Values(2u, 3u, 4u));

TEST(FedWithDbm, EmptyOperandsAndOtherDimensions)
{
    const fed_t none(3);
    const fed_t f = fedOf({box2(0, 2, 0, 2), box2(1, 3, 1, 3)});
    const dbm_t empty(3);
    const dbm_t d = box2(0, 1, 0, 1);
    const Matrix md = oracle::matrixOf(d);
    const dbm_t other = box(0, false, 1, false);
    const Matrix mo = oracle::matrixOf(other);

    struct Case {
        const char* name;
        Relation got;
        Relation expected;
    };
    // The relations are computed while the table is built. The loop afterwards just compares them,
    // and the name tells which row failed.
    const Case cases[] = {
        {"empty fed, empty DBM", none.relationWithDbm(empty), EQUAL},
        {"empty fed, DBM", none.relationWithDbm(d), SUBSET},
        {"fed, empty DBM", f.relationWithDbm(empty), SUPERSET},
        {"fed, DBM of another dimension", f.relationWithDbm(other), DIFFERENT},
        {"empty fed, raw", none.relationWithRaw(md.data(), 3), SUBSET},
        {"raw of another dimension", f.relationWithRaw(mo.data(), 2), DIFFERENT},
        {"empty fed, raw unchecked", none.relationWithRawUnchecked(md.data(), 3), SUBSET},
        {"exact, another dimension", f.relationWithRawExact(mo.data(), 2), DIFFERENT},
        {"exact, empty fed", none.relationWithRawExact(md.data(), 3), SUBSET},
        {"exact DBM, another dimension", f.relationWithDbmExact(other), DIFFERENT},
        {"exact DBM, empty fed", none.relationWithDbmExact(d), SUBSET},
        {"exact DBM, empty DBM", f.relationWithDbmExact(empty), SUPERSET},
        {"exact DBM, both empty", none.relationWithDbmExact(empty), EQUAL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.expected) << c.name;
    }
    EXPECT_TRUE(none.noDbmWithinRaw(md.data(), 3));
    EXPECT_FALSE(f.hasDbmEqualToRaw(mo.data(), 2));
    EXPECT_FALSE(none.hasDbmEqualToRaw(md.data(), 3));

    // The federation is its own argument here. Each DBM lies inside itself, so the result must be
    // empty even though the operand being read is also the one being changed.
    fed_t same = f;
    same.removeIncludedIn(same);
    EXPECT_TRUE(same.isEmpty());
    // An empty argument has no DBM that could contain another, so both stay.
    fed_t kept = f;
    kept.removeIncludedIn(none);
    EXPECT_EQ(kept.size(), 2u);
    // A DBM inside the union of g but in no single DBM of it stays.
    fed_t spanning = fedOf({box2(0, 3, 0, 1)});
    // The strip reaches from x = 0 to x = 3. The first box ends at x = 2 and the second begins
    // there, so neither contains it alone.
    spanning.removeIncludedIn(fedOf({box2(0, 2, 0, 1), box2(2, 3, 0, 1)}));
    EXPECT_EQ(spanning.size(), 1u);
}

// ---------------------------------------------------------------------
// Largest bound difference

TEST(MaxBoundDifference, UpperBoundsLessTheBoundsTowardsTheClock)
{
    // x in [1, 4], y in [0, 6], x - y <= 2: for k = y the rows give
    // 4 - 2 (x) and 6 - 0 (y itself).
    const dbm_t d = oracle::zoneOf(3, {{1, 0, rawLE(4)},
                                       {0, 1, rawLE(-1)},
                                       {2, 0, rawLT(6)},
                                       {1, 2, rawLE(2)}});
    // Only x bounded: y unbounded contributes nothing.
    const dbm_t onlyX = oracle::zoneOf(3, {{1, 0, rawLE(4)}, {1, 2, rawLT(1)}});
    // With x >= 2 as the sole constraint no clock has an upper bound, so no row contributes and
    // the result is plus infinity rather than 0.
    const dbm_t unbounded = oracle::zoneOf(3, {{0, 1, rawLE(-2)}});
    // Constants at the limit: the difference lies above 0x3ffffffe.
    const dbm_t far = oracle::zoneOf(2, {{1, 0, rawLE(LARGEST_BOUND_CONSTANT)},
                                         {0, 1, rawLE(-LARGEST_BOUND_CONSTANT)}});
    struct Case {
        const char* name;
        dbm_t d;
        uint32_t k;
        int32_t expected;
    };
    // Towards x, the row of y gives 6 - 5 = 1, since y < 6 and x >= 1 imply y - x < 5, and the row
    // of x wins with 4 - 0. Towards the reference clock a row subtracts its upper bound from
    // itself, hence 0. Strictness does not show in the result: x - y < 1 counts as 1 in 4 - 1.
    const Case cases[] = {
        {"towards y", d, 2, 6},
        {"towards x", d, 1, 4},
        {"towards the reference clock", d, 0, 0},
        {"one bounded clock", onlyX, 2, 4 - 1},
        {"one bounded clock towards itself", onlyX, 1, 4},
        {"no upper bound", unbounded, 1, PLUS_INFINITY},
        {"empty", dbm_t(3), 1, MINUS_INFINITY},
        {"dimension 1", sharedUnitDbm(), 0, PLUS_INFINITY},
        {"limit constant", far, 1, LARGEST_BOUND_CONSTANT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.d.maxBoundDifference(c.k), c.expected) << c.name;
    }

    // The federation's: the largest value within the range, empty gives
    // minus infinity, none within the range plus infinity.
    EXPECT_EQ(fedOf({d, onlyX}).maxBoundDifference(2), 6);
    // onlyX gives 4 - 1 = 3 and unbounded gives plus infinity. A plain maximum would return the
    // infinity, so a DBM without a finite value has to be passed over while another has one.
    EXPECT_EQ(fedOf({onlyX, unbounded}).maxBoundDifference(2), 3);
    EXPECT_EQ(fedOf({unbounded}).maxBoundDifference(2), PLUS_INFINITY);
    EXPECT_EQ(fed_t(3).maxBoundDifference(1), MINUS_INFINITY);
}

// ---------------------------------------------------------------------
// Delays: the earliest delay into, and the longest step back inside, a
// federation

struct Window {
    // While this is false no DBM has supplied an end, and value and strict mean nothing;
    // keepBetter then takes the first reached window whatever its value.
    bool reached = false;
    int64_t value = 0;  // in units of 1/scale
    bool strict = false;
};

// The better of two ends: the smaller (lower) or larger (upper) value, at a
// tie the non-strict one.
void keepBetter(Window& best, const Window& w, bool smaller)
{
    if (!w.reached) {
        return;
    }
    // A union attains an end as soon as one of its DBMs does. If best is 2 and strict, a
    // non-strict 2 replaces it; the other way round best stays. The tie rule is the same for lower
    // and upper ends.
    const bool better = !best.reached ||
                        (smaller ? w.value < best.value : w.value > best.value) ||
                        (w.value == best.value && best.strict && !w.strict);
    if (better) {
        best = w;
    }
}

class DelayQueries : public ::testing::TestWithParam<uint32_t> {};

// For each grid point the expected answers are gathered DBM by DBM with the oracle's shift
// intervals, then compared with the federation's queries. The past bound is checked on the single
// DBMs along the way.
TEST_P(DelayQueries, MinimumDelayAndPastBoundAgreeWithTheOracle)
{
    const Grid grid(GetParam());
    const uint32_t dim = grid.dim;
    const double scale = double(grid.scale);
    std::mt19937 rng(oracle::testSeed(3300 + dim));
    const int trials = oracle::testRounds(dim <= 3 ? 60 : 6);
    // The reference clock has rate 0 and the others rate 1, so a shift models the passing of time
    // and leaves index 0 where it is.
    const std::vector<int> rate = [dim] {
        std::vector<int> r(dim, 1);
        r[0] = 0;
        return r;
    }();
    const double limits[] = {INF_D, 1.0, 0.25};
    for (int trial = 0; trial < trials; ++trial) {
        const fed_t f = oracle::randomFed(rng, dim, rng() % 4, grid.maxC);
        const double limit = limits[trial % 3];
        SCOPED_TRACE("trial " + std::to_string(trial) + " limit " + std::to_string(limit));
        oracle::forEachPoint(dim, grid.scale, grid.range, [&](const Point& p) {
            Window earliest;
            Window latest;
            for (const dbm_t& e : f.dbms()) {
                const Matrix m = oracle::matrixOf(e);
                // The shifts by which p comes to lie in e: forwards the lower end is the earliest
                // delay into it, and backwards, below, the upper end is the longest step back.
                const oracle::Interval up = oracle::shiftInterval(m, dim, p, grid.scale, rate, 1);
                if (up.nonEmpty()) {
                    keepBetter(earliest, {true, up.lower, up.lowerStrict}, true);
                }
                const oracle::Interval back =
                    oracle::shiftInterval(m, dim, p, grid.scale, rate, -1);
                if (back.nonEmpty()) {
                    keepBetter(latest, {true, back.upper, back.upperStrict}, false);
                }
                // The single DBM's past bound.
                std::vector<double> point = realPoint(p, grid.scale);
                // Starts at -1, a value no branch below accepts, so a query that leaves its output
                // unwritten fails.
                double out = -1;
                const bool got = e.getPastDelayBound(point.data(), dim, out, limit);
                const double v = back.nonEmpty() ? double(back.upper) / scale : 0;
                // A strict end cannot be returned itself. With a strict end at 1.5 and no limit,
                // out must lie just below 1.5, by less than 1e-5. With limit 1 the cut comes
                // before the end and out is 1. If limit and strict end coincide, the end still has
                // to be avoided.
                if (!back.nonEmpty() || !back.upperStrict || v > limit) {
                    ASSERT_NEAR(out, std::min(v, limit), 1e-12) << oracle::show(p);
                } else {
                    ASSERT_LT(out, v) << oracle::show(p);
                    ASSERT_GT(out, v - 1e-5) << oracle::show(p);
                }
                // The return value says whether a positive step back exists; a bound of 0 is
                // written to out but reported as false.
                ASSERT_EQ(got, out > 0) << oracle::show(p);
                // The query gets a pointer to writable data, so the point is compared exactly to
                // make sure it comes back unchanged.
                ASSERT_EQ(point, realPoint(p, grid.scale));
            }

            std::vector<double> point = realPoint(p, grid.scale);
            double minDelay = -1;
            double lowerValue = -1;
            bool lowerStrict = false;
            const bool reached =
                f.getMinDelay(point.data(), dim, minDelay, &lowerValue, &lowerStrict);
            ASSERT_EQ(reached, earliest.reached) << oracle::show(p);
            if (reached) {
                const double a = double(earliest.value) / scale;
                ASSERT_NEAR(lowerValue, a, 1e-9) << oracle::show(p);
                ASSERT_EQ(lowerStrict, earliest.strict) << oracle::show(p);
                // lowerValue is the end itself, while minDelay must be a delay that really enters
                // the federation. For a strict end at 2, lowerValue is 2 and minDelay lies
                // slightly above it.
                if (earliest.strict) {
                    ASSERT_GT(minDelay, a) << oracle::show(p);
                    ASSERT_LT(minDelay, a + 1e-5) << oracle::show(p);
                } else {
                    ASSERT_NEAR(minDelay, a, 1e-9) << oracle::show(p);
                }
            } else {
                ASSERT_EQ(minDelay, INF_D);
            }
            // The same as the first half of the delay window, bit for bit.
            double windowMin = -1;
            double windowMax = -1;
            double windowLower = -1;
            bool windowStrict = false;
            f.getDelayBounds(point.data(), dim, windowMin, windowMax, &windowLower,
                             &windowStrict);
            ASSERT_EQ(minDelay, windowMin);
            // Without a reachable DBM there is no lower end, so its value and strictness are
            // compared only when one was found.
            if (reached) {
                ASSERT_EQ(lowerValue, windowLower);
                ASSERT_EQ(lowerStrict, windowStrict);
            }
            // The two pointers for the lower end are optional; leaving them out must not change
            // the answer or the delay.
            double plain = -1;
            ASSERT_EQ(f.getMinDelay(point.data(), dim, plain), reached);
            ASSERT_EQ(plain, minDelay);

            double out = -1;
            const bool back = f.getPastDelayBound(point.data(), dim, out, limit);
            // latest holds the largest end over the DBMs of f, and at equal values a non-strict
            // one. If it is still strict, no DBM attains v and the result has to stay below it.
            const double v = latest.reached ? double(latest.value) / scale : 0;
            if (!latest.reached || !latest.strict || v > limit) {
                ASSERT_NEAR(out, std::min(v, limit), 1e-12) << oracle::show(p);
            } else {
                ASSERT_LT(out, v) << oracle::show(p);
                ASSERT_GT(out, v - 1e-5) << oracle::show(p);
            }
            ASSERT_EQ(back, out > 0);
            ASSERT_EQ(point, realPoint(p, grid.scale));
        });
    }
}

INSTANTIATE_TEST_SUITE_P(Dims, DelayQueries, ::testing::Values(2u, 3u, 4u));

// The empty handle and the empty federation both return false but write different values:
// infinity, even under a limit of 5, and 0. The return value therefore has to be read before out.
// In dimension 1 there is no clock to leave a bound, so the step back is the limit itself.
TEST(DelayQueries, EmptyAndUnitFederations)
{
    double point[] = {0, 1};
    double out = -1;
    EXPECT_FALSE(fed_t(2).getPastDelayBound(point, 2, out, INF_D));
    EXPECT_EQ(out, 0);
    EXPECT_FALSE(dbm_t(2).getPastDelayBound(point, 2, out, 5));
    EXPECT_EQ(out, INF_D);
    double unit[] = {0};
    EXPECT_TRUE(sharedUnitDbm().getPastDelayBound(unit, 1, out, 5));
    EXPECT_EQ(out, 5);
    EXPECT_TRUE(fed_t(sharedUnitDbm()).getPastDelayBound(unit, 1, out, 5));
    EXPECT_EQ(out, 5);
    double minDelay = -1;
    EXPECT_TRUE(fed_t(sharedUnitDbm()).getMinDelay(unit, 1, minDelay));
    EXPECT_EQ(minDelay, 0);
    EXPECT_FALSE(fed_t(2).getMinDelay(point, 2, minDelay));
    EXPECT_EQ(minDelay, INF_D);
}

// ---------------------------------------------------------------------
// Backward margin

TEST(BackwardMargin, DistanceToTheLowerBoundsOfTheZoneHoldingThePoint)
{
    struct Case {
        const char* name;
        fed_t f;
        std::vector<double> point;
        double expected;
    };
    // The margin is the smallest distance from a clock to its lower bound. In the last row [5, 6]
    // does not hold (3, 2), so the second box decides: min(3 - 1, 2 - 0) = 2. A result of 0 does
    // not tell a point on a lower bound from one outside the federation.
    const Case cases[] = {
        {"x in [1, 5] at 3", fedOf({box(1, false, 5, false)}), {0, 3}, 2},
        {"x in (1, 5] at 3: half a unit kept from a strict bound",
         fedOf({box(1, true, 5, false)}), {0, 3}, 1.5},
        {"at the lower bound", fedOf({box(1, false, 5, false)}), {0, 1}, 0},
        {"outside every DBM", fedOf({box(1, false, 5, false)}), {0, 6}, 0},
        {"empty", fed_t(2), {0, 3}, 0},
        {"dimension 1", fed_t(sharedUnitDbm()), {0}, 0},
        {"the smallest clock decides", fedOf({box2(1, 4, 0, 4)}), {0, 3, 1.5}, 1.5},
        {"the first DBM holding the point counts",
         fedOf({box2(5, 6, 5, 6), box2(1, 4, 0, 4)}), {0, 3, 2}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.f.getBackwardMargin(c.point.data(), uint32_t(c.point.size())), c.expected)
            << c.name;
    }
}

// The point moved back by the margin stays in the zone that holds it.
TEST(BackwardMargin, StepsBackInsideOneZone)
{
    const Grid grid(3);
    std::mt19937 rng(oracle::testSeed(3400));
    for (int trial = 0; trial < oracle::testRounds(60); ++trial) {
        const dbm_t d = oracle::randomHandle(rng, 3, grid.maxC);
        // The margin refers to the DBM that holds the point. With d as the one DBM put into f, the
        // stepped-back point can be tested against d directly.
        const fed_t f(d);
        const Matrix m = oracle::matrixOf(d);
        oracle::forEachPoint(3, grid.scale, grid.range, [&](const Point& p) {
            // A point outside d has no zone to stay in. The return leaves just the lambda, and the
            // walk goes on with the next point.
            if (!oracle::contains(m, 3, p, grid.scale)) {
                return;
            }
            const std::vector<double> point = realPoint(p, grid.scale);
            const double r = f.getBackwardMargin(point.data(), 3);
            ASSERT_GE(r, 0);
            std::vector<double> back = point;
            // Only the two real clocks step back; the reference clock at index 0 stays at 0.
            back[1] -= r;
            back[2] -= r;
            ASSERT_TRUE(d.containsReal(back)) << oracle::show(p) << " margin " << r;
        });
    }
}

// ---------------------------------------------------------------------
// Interning and the marker check

TEST(FedIntern, EqualDbmsShareOneBlockAfterInterning)
{
    // b is rebuilt from the matrix of a, which gives an equal zone held separately from a.
    const dbm_t a = box2(0, 2, 1, 3);
    const Matrix m = oracle::matrixOf(a);
    const dbm_t b(m.data(), 3);
    fed_t f = fedOf({a, box2(4, 5, 4, 5)});
    fed_t g = fedOf({b});
    // A precondition of the test: if both handles shared a block from the start, their equal words
    // after interning would show nothing.
    ASSERT_NE(a.getWord(), b.getWord());
    f.intern();
    g.intern();
    // The lists are read after intern(), since interning may replace the blocks that the
    // federations refer to.
    const std::vector<dbm_t> fs = f.dbms();
    const std::vector<dbm_t> gs = g.dbms();
    EXPECT_TRUE(fs[0].block()->isInterned());
    EXPECT_EQ(fs[0].getWord(), gs[0].getWord());
    // Interning joins equal zones only; the box [4, 5] must keep a word different from that of the
    // shared block.
    EXPECT_NE(fs[1].getWord(), gs[0].getWord());
    EXPECT_TRUE(f.hasDbmEqualToRaw(m.data(), 3));
    EXPECT_FALSE(f.hasEmptyMarker());
    // Interning a federation without DBMs has nothing to share and must simply return.
    fed_t(3).intern();
}

} // namespace
