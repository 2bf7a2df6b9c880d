/*
 * Tests ExtrapolationInfo, a visitor that gathers the largest lower and upper bound of each clock
 * it meets, along with raw triples for constraints between two clocks. The helper collect runs one
 * expression through a new collection, and rangeTerm builds a constraint whose bound may span a
 * range. Further tests merge collections, where the returned flag must say whether the target
 * changed, raise single bounds, and walk a whole system with its invariants and guards.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "model_fixture.h"
#include "runtime/extrapolation_info.h"

namespace {

using namespace fixture;

typedef BoundMap Bounds;
const int32_t INF = ExtrapolationInfo::INFINITE_BOUND;

// x_i - x_j (< or <=) c with c ranging over [lo, hi]; clock 0 is left out
// of the clock sets.
Expr rangeTerm(int32_t i, int32_t j, int32_t lo, int32_t hi, bool strict)
{
    ClockList ci, cj;
    if (i != 0) ci.push_back(i);
    if (j != 0) cj.push_back(j);
    // The bound expression is just the constant lo; the range [lo, hi] is passed separately, and
    // the collected bounds come from it.
    return Expr(new ClockExpr(
        ClockTerm(constant(i), constant(j), constant(lo), strict, ci, cj, lo, hi, VariableSet())));
}

ExtrapolationInfo collect(Expr e)
{
    ExtrapolationInfo info;
    // The collection is itself the visitor, so visiting another expression with the same object
    // adds to what it holds.
    e->accept(info);
    return info;
}

std::vector<DifferenceConstraint> triples(const ExtrapolationInfo& info)
{
    return std::vector<DifferenceConstraint>(info.differenceConstraints.begin(),
                                             info.differenceConstraints.end());
}

TEST(ExtrapolationInfo, FreshCollectionsAreEqual)
{
    ExtrapolationInfo a, b;
    EXPECT_TRUE(a == b);
    // Clock 0 has the bound 0 in both maps from the start, which is why the expected maps below
    // begin with it.
    EXPECT_EQ((Bounds{{0, 0}}), a.maxLowerBounds);
    EXPECT_EQ((Bounds{{0, 0}}), a.maxUpperBounds);
    EXPECT_TRUE(a.differenceConstraints.empty());
}

TEST(ExtrapolationInfo, BoundsAndTriplesOfClockConstraints)
{
    // Clocks: x = 1, y = 2.
    const struct {
        const char* what;
        Expr constraint;
        Bounds lower;
        // A difference x - y with bounds in [lo, hi] counts in both maps: x gets hi if that is at
        // least 0, and y gets -lo if lo is at most 0. For [-1, 1] both get 1.
        Bounds upper;
        // x - y <= 2 is kept as (1, 2, 5), since 2 * 2 + 1 = 5, and x - y < -2 as its complement y
        // - x <= 2, (2, 1, 5). Where the range contains 0, both forms are kept for each value:
        // [-1, 1] gives six triples.
        std::vector<DifferenceConstraint> triples;
    } cases[] = {
        {"x <= 5", le(1, 5), {{0, 0}}, {{0, 0}, {1, 5}}, {}},
        {"x > 3", gt(1, 3), {{0, 0}, {1, 3}}, {{0, 0}}, {}},
        {"x - y <= 2", rangeTerm(1, 2, 2, 2, false), {{0, 0}, {1, 2}}, {{0, 0}, {1, 2}},
         {{1, 2, 5}}},
        {"x - y < -2", rangeTerm(1, 2, -2, -2, true), {{0, 0}, {2, 2}}, {{0, 0}, {2, 2}},
         {{2, 1, 5}}},
        {"x - y <= k, k in [-1, 1]", rangeTerm(1, 2, -1, 1, false),
         {{0, 0}, {1, 1}, {2, 1}},
         {{0, 0}, {1, 1}, {2, 1}},
         {{1, 2, -1}, {1, 2, 1}, {1, 2, 3}, {2, 1, -2}, {2, 1, 0}, {2, 1, 2}}},
        {"x <= k, k in [0, 10]", rangeTerm(1, 0, 0, 10, false), {{0, 0}}, {{0, 0}, {1, 10}}, {}},
        {"x - y <= 0", rangeTerm(1, 2, 0, 0, false), {{0, 0}, {1, 0}, {2, 0}},
         {{0, 0}, {1, 0}, {2, 0}}, {{1, 2, 1}, {2, 1, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExtrapolationInfo info = collect(c.constraint);
        EXPECT_EQ(c.lower, info.maxLowerBounds);
        EXPECT_EQ(c.upper, info.maxUpperBounds);
        EXPECT_EQ(c.triples, triples(info));
        EXPECT_EQ(c.triples.size(), info.differenceConstraints.size());
    }
}

TEST(ExtrapolationInfo, ConstraintsNestedInOtherExpressionsAreFound)
{
    // (x <= 4 and 1) or y >= 6, so the two constraints sit at different depths.
    Expr e(new OrExpr(Expr(new AndExpr(le(1, 4), constant(1))), ge(2, 6)));
    ExtrapolationInfo info = collect(e);
    EXPECT_EQ((Bounds{{0, 0}, {1, 4}}), info.maxUpperBounds);
    EXPECT_EQ((Bounds{{0, 0}, {2, 6}}), info.maxLowerBounds);
}

TEST(ExtrapolationInfo, SupremaFillOnlyMissingBounds)
{
    Expr sup(new ClockSupExpr(constant(3), {3}));
    ExtrapolationInfo fresh = collect(sup);
    // Nothing else bounds clock 3 here, so the supremum sets both of its bounds to infinity.
    EXPECT_EQ(INF, fresh.maxLowerBounds.at(3));
    EXPECT_EQ(INF, fresh.maxUpperBounds.at(3));

    ExtrapolationInfo info = collect(le(3, 7));
    sup->accept(info);
    // The 7 was collected before the supremum was visited and stays; only the absent lower bound
    // becomes infinite.
    EXPECT_EQ(7, info.maxUpperBounds.at(3));
    EXPECT_EQ(INF, info.maxLowerBounds.at(3));
}

TEST(ExtrapolationInfo, MergeReportsExactlyWhenSomethingChanged)
{
    ExtrapolationInfo a = collect(le(1, 5));
    // Adds the triple (1, 2, 3) and the lower bound 1 for x, so that the merge has something to
    // carry over in both maps and in the triples.
    rangeTerm(1, 2, 1, 1, false)->accept(a);
    ExtrapolationInfo target;
    EXPECT_TRUE(target.merge(a));
    EXPECT_FALSE(target.merge(a));
    // Source and target are the same object here, so the merge reads what it is adding to.
    EXPECT_FALSE(target.merge(target));
    EXPECT_TRUE(target == a);

    // Leaving x out: its bounds stay, its triples come along.
    ExtrapolationInfo except;
    // Clock 1 is the only one with bounds of its own in a, so the reported change comes from the
    // triple alone.
    EXPECT_TRUE(except.mergeExcept(a, {1}));
    EXPECT_EQ(0u, except.maxUpperBounds.count(1));
    EXPECT_EQ(0u, except.maxLowerBounds.count(1));
    EXPECT_EQ(triples(a), triples(except));
    EXPECT_FALSE(except.mergeExcept(a, {1}));

    // Lower bounds merged alone also count as a change.
    ExtrapolationInfo lower = collect(gt(1, 9));
    // Raises the lower bound of x from 1 to 9 and leaves the upper bounds and triples as they are.
    EXPECT_TRUE(target.merge(lower));
    EXPECT_EQ(9, target.maxLowerBounds.at(1));
    EXPECT_FALSE(target == a);
}

TEST(ExtrapolationInfo, RaiseUpper)
{
    ExtrapolationInfo info = collect(le(1, 5));
    // An equal or smaller bound changes nothing and reports false.
    EXPECT_FALSE(info.raiseUpper(1, 5));
    EXPECT_FALSE(info.raiseUpper(1, 4));
    EXPECT_TRUE(info.raiseUpper(1, 6));
    // Clock 2 had no entry yet, and raising its bound creates one.
    EXPECT_TRUE(info.raiseUpper(2, INF));
    EXPECT_EQ(INF, info.maxUpperBounds.at(2));
    // Not above minus infinity: no entry is made.
    EXPECT_FALSE(info.raiseUpper(3, ExtrapolationInfo::NO_BOUND));
    EXPECT_EQ(0u, info.maxUpperBounds.count(3));
}

TEST(ExtrapolationInfo, WideBoundRangesStayCompact)
{
    // x - y <= n with n in [-32768, 32767]: one triple per value and
    // direction, two runs of memory.
    ExtrapolationInfo info = collect(rangeTerm(1, 2, -32768, 32767, false));
    EXPECT_EQ(131072u, info.differenceConstraints.size());
    EXPECT_EQ(2u, info.differenceConstraints.runCount());
    // x gets the upper end of the range, and y gets the lower end with its sign changed.
    EXPECT_EQ(32767, info.maxUpperBounds.at(1));
    EXPECT_EQ(32768, info.maxUpperBounds.at(2));
    // For n = 100, x - y <= 100 is 2 * 100 + 1, and its complement y - x < -100 is 2 * -100. The
    // second direction therefore holds even values only, and the odd one asked for last is absent.
    EXPECT_TRUE(info.differenceConstraints.contains({1, 2, 2 * 100 + 1}));
    EXPECT_TRUE(info.differenceConstraints.contains({2, 1, 2 * -100}));
    EXPECT_FALSE(info.differenceConstraints.contains({2, 1, 2 * -100 + 1}));
    ExtrapolationInfo copy;
    EXPECT_TRUE(copy.merge(info));
    EXPECT_TRUE(copy == info);
    EXPECT_FALSE(copy.merge(info));
}

TEST(ExtrapolationInfo, WalkOfLocationsAndEdges)
{
    Builder b(2);
    b.clock("x");
    b.clock("y");
    Process* p = b.process("P", {"A", "B"});
    p->locations[0]->setInvariant(le(1, 4), "x <= 4");
    b.edge(p, 0, 1, gt(2, 2));
    System& sys = b.finish();
    ExtrapolationInfo info;
    // The walk has to reach both places: the bound of x comes from the invariant alone, and that
    // of y from the guard alone.
    sys.accept(info);
    EXPECT_EQ((Bounds{{0, 0}, {1, 4}}), info.maxUpperBounds);
    EXPECT_EQ((Bounds{{0, 0}, {2, 2}}), info.maxLowerBounds);
}

} // namespace
