/*
 * Exercises federations, lists of DBMs whose union is the set meant, against a grid of sample
 * points and against small cases worked out by hand. The random tests sample the operands, apply
 * an operation to a copy and compare its samples with the same set operation on bit vectors, so a
 * result is judged by its meaning and not by how it is cut into DBMs. The pinned tests also look
 * at record identity, block words and list order, which callers can observe. Random seeds are
 * fixed, so inserting or reordering a draw changes the later inputs. The node pool and the print
 * settings outlive a statement, so call order matters there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "base/words.h"
#include "dbm/fed.h"
#include "dbm/print.h"
#include "dbm/raw.h"
#include "fed_support.h"

namespace {

using namespace dbm;
using oracle::anyPoint;
using oracle::box;
using oracle::box2;
using oracle::fedOf;
using oracle::Matrix;
using oracle::setAnd;
using oracle::setOr;
using oracle::subsetOf;

// ---------------------------------------------------------------------
// Set algebra against the point-set oracle

class FedOracle : public ::testing::TestWithParam<uint32_t> {};

// The expected sets come from A and B alone, never from the library's own algebra, so an error
// shared by two operations cannot hide itself.
TEST_P(FedOracle, AlgebraPreservesTheExactPointSets)
{
    // Constants and range follow from the dimension: two clocks (dim 3) give constants up to 3 and
    // a range of 2 * 3 + 1 = 7, while dim 4 drops to constants up to 1 and a range of 4.
    const oracle::Grid grid(GetParam());
    const uint32_t dim = grid.dim;
    const int32_t maxC = grid.maxC;
    const int64_t scale = grid.scale;
    const int64_t range = grid.range;
    std::mt19937 rng(100 + dim);
    // The grid grows with the power of the clock count, so dimension 4 gets far fewer trials.
    const int trials = dim <= 3 ? 120 : 10;
    for (int trial = 0; trial < trials; ++trial) {
        // The left operand has 1 to 4 DBMs, the right one 0 to 3, so an empty right operand turns
        // up among the trials.
        const fed_t a = oracle::randomFed(rng, dim, 1 + rng() % 4, maxC);
        const fed_t b = oracle::randomFed(rng, dim, rng() % 4, maxC);
        const std::vector<bool> A = oracle::pointSet(a, scale, range);
        const std::vector<bool> B = oracle::pointSet(b, scale, range);
        // Taken before any operation runs; equal words later mean that a still holds the same
        // blocks in the same order.
        const std::vector<uintptr_t> aWords = oracle::words(a);
        SCOPED_TRACE("trial " + std::to_string(trial));

        // The expected vector is computed while the table is built, before the first op runs. The
        // ops capture b by reference and must leave it unchanged for the rows after them.
        struct Case {
            const char* name;
            std::function<void(fed_t&)> op;
            std::vector<bool> expected;
        };
        const Case cases[] = {
            {"unionWith", [&](fed_t& f) { f.unionWith(b); }, setOr(A, B, false)},
            {"subtract", [&](fed_t& f) { f.subtract(b); }, setOr(A, B, true)},
            {"intersectWith", [&](fed_t& f) { f.intersectWith(b); }, setAnd(A, B)},
            {"mergeWith",
             [&](fed_t& f) {
                 // mergeWith empties its argument, so it gets a copy and b stays usable for the
                 // later rows.
                 fed_t g(b);
                 f.mergeWith(g);
                 EXPECT_TRUE(g.isEmpty());
             },
             setOr(A, B, false)},
            {"reduce level 0", [](fed_t& f) { f.setMutable(); f.reduce(0, 0); }, A},
            {"reduce level 1", [](fed_t& f) { f.setMutable(); f.reduce(0, 1); }, A},
            {"reduce level 2", [](fed_t& f) { f.setMutable(); f.reduce(0, 2); }, A},
            {"removeIncluded", [](fed_t& f) { f.setMutable(); f.removeIncluded(); }, A},
            {"union of each DBM",
             [&](fed_t& f) {
                 for (const dbm_t& d : b.dbms()) {
                     f.unionWithDbm(d);
                 }
             },
             setOr(A, B, false)},
            {"subtract each DBM",
             [&](fed_t& f) {
                 // Taking the DBMs away one after another equals taking away their union, hence
                 // the same expected set as for subtract.
                 for (const dbm_t& d : b.dbms()) {
                     f.subtractDbm(d);
                 }
             },
             setOr(A, B, true)},
            {"intersect with each DBM's raw matrix (first only)",
             [&](fed_t& f) {
                 // With b empty there is no first DBM to read; the op then does nothing, which is
                 // why the expected set falls back to A.
                 if (!b.isEmpty()) {
                     f.intersectWithRaw(b.first()->dbm.getMatrix());
                 }
             },
             b.isEmpty() ? A : setAnd(A, oracle::pointSet(fed_t(b.first()->dbm), scale, range))},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The copy starts on the same record as a, so an op that wrote in place would show up
            // in the two checks on a below.
            fed_t f = a;
            c.op(f);
            EXPECT_EQ(oracle::checkInvariants(f), "");
            // Only the points are compared: the number of DBMs and their order may differ between
            // correct results.
            EXPECT_EQ(oracle::pointSet(f, scale, range), c.expected);
            EXPECT_EQ(oracle::words(a), aWords);  // the shared operand is untouched
            EXPECT_EQ(oracle::pointSet(a, scale, range), A);
        }

        // Inclusion and relations.
        EXPECT_EQ(a.isSubsetEq(b), subsetOf(A, B));
        EXPECT_EQ(b.isSubsetEq(a), subsetOf(B, A));
        // The relation is a pair of bits: inclusion one way sets SUBSET, the other way SUPERSET,
        // equal sets give both and unrelated sets give 0.
        const uint32_t exact = (subsetOf(A, B) ? SUBSET : 0) | (subsetOf(B, A) ? SUPERSET : 0);
        EXPECT_EQ(uint32_t(a.exactRelation(b)), exact);
        // The DBM-wise relation may only under-approximate the exact one.
        EXPECT_EQ(uint32_t(a.relation(b)) & ~exact, 0u);
        // The same inclusion is asked through a handle and through a raw matrix. Both must be
        // exact, also when d lies in the union of a but in no single DBM of it.
        for (const dbm_t& d : b.dbms()) {
            const std::vector<bool> D = oracle::pointSet(fed_t(d), scale, range);
            EXPECT_EQ(d.isIncludedInFed(a), subsetOf(D, A));
            EXPECT_EQ(fed_t::coversRaw(d.getMatrix(), dim, a), subsetOf(D, A));
            // An empty sample means an empty intersection, since the grid holds a point of every
            // non-empty zone built from these constants.
            EXPECT_EQ(a.intersectsDbm(d), anyPoint(setAnd(A, D)));
        }
    }
}

// Dimensions count the reference clock, so these are one, two and three real clocks.
INSTANTIATE_TEST_SUITE_P(Dimensions, FedOracle, ::testing::Values(2u, 3u, 4u));

// One DBM minus one matrix: disjoint pieces, outside the matrix, covering
// the difference exactly.
TEST(FedSubtraction, PiecesAreDisjointAndExact)
{
    std::mt19937 rng(7);
    for (int trial = 0; trial < 300; ++trial) {
        const uint32_t dim = 2 + trial % 3;
        const int64_t scale = oracle::gridScale(dim);
        const dbm_t d = oracle::randomHandle(rng, dim, 3);
        const dbm_t s = oracle::randomHandle(rng, dim, 3);
        const fed_t pieces = difference(d, s);
        ASSERT_EQ(oracle::checkInvariants(pieces), "");
        const std::vector<dbm_t> list = pieces.dbms();
        for (size_t x = 0; x < list.size(); ++x) {
            // A piece that touched s would hold points that the subtraction has to remove.
            EXPECT_FALSE(list[x].intersects(s));
            // Intersection is symmetric, so starting at x + 1 visits each pair once.
            for (size_t y = x + 1; y < list.size(); ++y) {
                EXPECT_FALSE(list[x].intersects(list[y])) << "pieces overlap";
            }
        }
        // All three sets are sampled over the same window, clocks up to 4, one more than the
        // largest constant drawn.
        const std::vector<bool> D = oracle::pointSet(fed_t(d), scale, 4);
        const std::vector<bool> S = oracle::pointSet(fed_t(s), scale, 4);
        EXPECT_EQ(oracle::pointSet(pieces, scale, 4), setOr(D, S, true));
    }
}

// Zones at the limits of the bounds: the pieces stay closed (some of
// their bounds saturated), apart from each other and from the subtrahend,
// and with it they cover the zone again.
TEST(FedSubtraction, ZonesAtTheLimits)
{
    std::mt19937 rng(17);
    // Draws matrices until one is consistent, so the caller gets a closed, non-empty DBM.
    auto limitDbm = [&rng](uint32_t dim) {
        for (;;) {
            Matrix m = oracle::initMatrix(dim);
            // The limit is drawn again at each test of the loop. It is at least 1, so the first
            // constraint is certain, and further ones get less likely as c grows.
            for (uint32_t c = 0; c < 1 + rng() % (2 * dim); ++c) {
                const ClockConstraint k = oracle::randomLimitConstraint(rng, dim);
                // A smaller raw value is the tighter bound, so min keeps the stronger of two
                // constraints on the same pair.
                oracle::at(m, dim, k.i, k.j) = std::min(oracle::at(m, dim, k.i, k.j), k.value);
            }
            // close returns false when the constraints contradict each other; the matrix is then
            // thrown away and drawn anew.
            if (dbm::close(m.data(), dim)) {
                return dbm_t(m.data(), dim);
            }
        }
    };
    // No points are sampled here; exactness is shown by relations alone. The pieces miss s, lie in
    // d and do not overlap, and what they leave of d lies in s.
    for (int trial = 0; trial < 300; ++trial) {
        const uint32_t dim = 2 + trial % 4;
        const dbm_t d = limitDbm(dim);
        const dbm_t s = limitDbm(dim);
        const fed_t pieces = difference(d, s);
        ASSERT_EQ(oracle::checkInvariants(pieces), "");
        const std::vector<dbm_t> list = pieces.dbms();
        for (size_t x = 0; x < list.size(); ++x) {
            EXPECT_FALSE(list[x].intersects(s));
            EXPECT_TRUE(fed_t(list[x]).isSubsetOfDbmHandle(d));
            for (size_t y = x + 1; y < list.size(); ++y) {
                EXPECT_FALSE(list[x].intersects(list[y])) << "pieces overlap";
            }
        }
        // If the pieces missed some part of d outside s, that part would survive here and fail the
        // inclusion in s.
        fed_t rest(d);
        rest.subtract(pieces);
        EXPECT_TRUE(rest.isSubsetOfDbmHandle(s));
    }
}

TEST(FedSubtraction, EdgeCases)
{
    const fed_t f = fedOf({box(1, false, 3, false), box(5, false, 8, false)});
    fed_t x = f;
    // The operand is the very object being changed, so the subtraction must cope with its own list
    // disappearing under it.
    x.subtract(x);
    EXPECT_TRUE(x.isEmpty());

    fed_t y = f;
    y.subtract(fed_t(2));
    // Subtracting nothing must not copy: y stays on the record it shares with f.
    EXPECT_EQ(y.getRecord(), f.getRecord());

    // setInit gives the zone of all clocks >= 0, which covers any federation; the result is empty
    // but keeps dimension 2.
    fed_t init(2);
    init.setInit();
    fed_t z = f;
    z.subtract(init);
    EXPECT_TRUE(z.isEmpty());
    EXPECT_EQ(z.getDimension(), 2u);

    // A DBM minus a matrix that misses it is that DBM alone.
    const fed_t apart = difference(box(1, false, 2, false), box(4, false, 6, false));
    ASSERT_EQ(apart.size(), 1u);
    EXPECT_TRUE(apart.first()->dbm.equals(box(1, false, 2, false)));

    // Dimension 1 has only the reference clock and so no bound to cut along; equal unit DBMs must
    // still cancel out.
    fed_t unit(sharedUnitDbm());
    unit.subtractDbm(sharedUnitDbm());
    EXPECT_TRUE(unit.isEmpty());
}

// A DBM that covers a shared list empties the copy (dimension kept) and
// leaves the list alone; one that misses a part of it, by a strict bound
// or by touching it only, leaves exactly that part, as a private list
// does.
TEST(FedSubtraction, SharedListsAgainstCoveringAndTouchingDbms)
{
    // A lambda, so that every row can build a list with no other holder. The boxes [1,3] and (3,5]
    // meet without overlap and together make [1,5].
    const auto list = [] { return fedOf({box(1, false, 3, false), box(3, true, 5, false)}); };
    const fed_t f = list();
    const int64_t scale = oracle::gridScale(2);
    const std::vector<bool> F = oracle::pointSet(f, scale, 8);
    const struct Row {
        // The empty flag is stated by hand beside the sampled set: [1,5] covers the list, while
        // [1,5) leaves the single point 5 and so must not report empty.
        const char* name;
        dbm_t s;
        bool empty;
    } rows[] = {
        {"covers both", box(1, false, 5, false), true},
        {"covers both with room", box(0, false, 6, true), true},
        {"misses 5 by a strict bound", box(1, false, 5, true), false},
        {"misses 1 by a strict bound", box(1, true, 5, false), false},
        {"covers the first only", box(1, false, 3, false), false},
        {"touches at 5", box(5, false, 7, false), false},
        {"apart", box(6, false, 7, false), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uintptr_t> before = oracle::words(f);
        const std::vector<bool> expected = setOr(F, oracle::pointSet(fed_t(row.s), scale, 8), true);
        // f keeps the record alive, so this call takes the shared path; own below takes the
        // private one. Both must give the same points.
        fed_t shared = f;
        shared.subtractDbm(row.s);
        EXPECT_EQ(shared.isEmpty(), row.empty);
        EXPECT_EQ(shared.getDimension(), 2u);
        EXPECT_EQ(oracle::checkInvariants(shared), "");
        EXPECT_EQ(oracle::pointSet(shared, scale, 8), expected);
        EXPECT_EQ(oracle::words(f), before);
        fed_t own = list();
        own.subtractDbm(row.s);
        EXPECT_EQ(oracle::pointSet(own, scale, 8), expected);
    }
}

// ---------------------------------------------------------------------
// Relations and inclusion: pinned cases

TEST(FedRelations, DbmWiseAgainstExact)
{
    const dbm_t A = box2(0, 2, 0, 4);
    const dbm_t B = box2(2, 4, 0, 4);
    const dbm_t C = box2(1, 3, 1, 3);  // inside A u B, in neither
    const dbm_t hull = box2(0, 4, 0, 4);
    // Each of A and B lies in the hull, but the hull lies in neither, so the DBM-wise answer is
    // SUBSET although the union equals the hull.
    EXPECT_EQ(fedOf({A, B}).relation(fed_t(hull)), SUBSET);
    // C reaches from x = 1 to x = 3 across the seam at x = 2. No single DBM holds it, so only the
    // exact tests below see the inclusion.
    EXPECT_EQ(fed_t(C).relation(fedOf({A, B})), DIFFERENT);
    EXPECT_TRUE(fed_t(C).isSubsetEq(fedOf({A, B})));
    EXPECT_TRUE(fedOf({A, B}).isSubsetEq(fed_t(hull)));
    EXPECT_EQ(fed_t(C).exactRelation(fedOf({A, B})), SUBSET);

    // removeIncluded drops exactly the covered DBM.
    fed_t f = fedOf({A, B, C});
    // C is covered by A and B together but by neither alone, so dropping it shows that
    // removeIncluded judges against the union of the others.
    f.setMutable();
    f.removeIncluded();
    EXPECT_EQ(f.size(), 2u);
    EXPECT_FALSE(f.holdsDbm(C));

    fed_t h = fedOf({hull, C});
    // The call does two things: it drops DBMs included in the matrix, equal ones too, and returns
    // false because a DBM that stays behind already covers the matrix.
    EXPECT_FALSE(h.removeIncludedInRaw(C.getMatrix()));  // hull strictly includes C
    EXPECT_EQ(h.size(), 1u);                               // C itself was dropped
}

TEST(FedUnion, EqualDbmIsReplacedAndEmptyTakesTheOtherRecord)
{
    const dbm_t A = box(1, false, 3, false);
    const dbm_t B = box(5, false, 8, false);
    fed_t f = fedOf({A, B});
    // Same bounds as A but a block of its own. The union keeps two DBMs, with the newcomer's block
    // in the place of A's.
    const dbm_t equalToA = box(1, false, 3, false);
    f.unionWith(fed_t(equalToA));
    EXPECT_EQ(f.size(), 2u);
    EXPECT_EQ(f.first()->dbm.getWord(), equalToA.getWord());
    // holdsDbm goes by block and not by bounds: an equal zone is in the list, yet A's own block is
    // gone.
    EXPECT_FALSE(f.holdsDbm(A));

    fed_t empty(2);
    empty.unionWith(f);
    EXPECT_EQ(empty.getRecord(), f.getRecord());
    // The empty federation joined f's record instead of copying it, so the two handles are its
    // only holders.
    EXPECT_EQ(f.getRecord()->refcount, 2);

    fed_t five(5);
    // dbm_t(5) is the empty marker; assigning it gives an empty list, not a list with an empty DBM
    // in it.
    five.assignDbm(dbm_t(5));
    EXPECT_TRUE(five.isEmpty());
    EXPECT_EQ(five.getDimension(), 5u);
}

// ---------------------------------------------------------------------
// Copy-on-write and list order

TEST(FedCopyOnWrite, ChangedCopyReversesItsListAndLeavesTheOriginal)
{
    const dbm_t A = box(1, false, 2, false);
    const dbm_t B = box(4, false, 5, false);
    const dbm_t C = box(7, false, 9, false);
    const fed_t original = fedOf({A, B, C});
    const std::vector<uintptr_t> before = oracle::words(original);

    fed_t copy = original;
    EXPECT_EQ(copy.getRecord(), original.getRecord());
    // up drops the upper bounds, so it has to write. The shared record forces a copy of the list
    // first, and the checks below pin both sides of that copy.
    copy.up();
    EXPECT_NE(copy.getRecord(), original.getRecord());
    EXPECT_EQ(oracle::words(original), before);
    EXPECT_EQ(original.first()->dbm(1, 0), rawLE(2));
    // The copy lists C, B, A: later walks, printing and ties follow it.
    const std::vector<dbm_t> order = copy.dbms();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0](0, 1), rawLE(-7));
    EXPECT_EQ(order[1](0, 1), rawLE(-4));
    EXPECT_EQ(order[2](0, 1), rawLE(-1));
    std::ostringstream os;
    printFederation(os, copy);
    // The first negative bound in the text is the lower bound of C, so printing follows the
    // reversed order as well.
    EXPECT_EQ(os.str().find("<=-7"), os.str().find("<=-"));

    // A shared record whose DBMs do not change still copies the list, but
    // not the blocks.
    fed_t other = original;
    other.relaxAll();
    // before[2] is the block of C: last in the original, first in the reversed copy.
    EXPECT_EQ(other.first()->dbm.getWord(), before[2]);
}

TEST(FedCopyOnWrite, NoOpOperationsKeepARecordShared)
{
    const fed_t f = fedOf({box2(0, 2, 0, 4), box2(3, 4, 1, 2)});
    fed_t g = f;
    // A clock assigned to itself, or moved by 0, leaves every zone as it was.
    g.updateClock(1, 1);
    g.update(2, 2, 0);
    g.updateIncrement(1, 0);
    g.upStop(nullptr);
    EXPECT_NE(g.getRecord(), f.getRecord());  // upStop(null) is up
    fed_t h = f;
    h.updateClock(2, 2);
    h.update(1, 1, 0);
    // Unlike g, h ran only operations without effect, so it must still be on f's record.
    EXPECT_EQ(h.getRecord(), f.getRecord());

    fed_t k = f;
    // Changing the dimension discards the contents of k and leaves f, which shared them, as it
    // was.
    k.setDimension(4);
    EXPECT_EQ(f.getDimension(), 3u);
    EXPECT_EQ(f.size(), 2u);
    EXPECT_EQ(k.getDimension(), 4u);
    EXPECT_TRUE(k.isEmpty());
}

TEST(FedLists, StealSetNodesAndPoolReuse)
{
    fed_t f = fedOf({box(1, false, 2, false), box(4, false, 5, false), box(7, false, 9, false)});
    const std::vector<uintptr_t> before = oracle::words(f);
    // stealNodes fills the caller's array, which needs room for as many nodes as the list has,
    // here three.
    FedNode* nodes[3];
    fed_t empty(2);
    EXPECT_EQ(empty.stealNodes(nodes), 0u);
    ASSERT_EQ(f.stealNodes(nodes), 3u);
    EXPECT_TRUE(f.isEmpty());
    // Hands the stolen nodes back in array order. Between the two calls they belong to nobody but
    // the caller.
    f.setNodes(nodes, 3);
    EXPECT_EQ(oracle::words(f), before);

    // Releasing the last handle gives three nodes back; the next three
    // taken are the same, last released first.
    std::vector<const FedNode*> released;
    for (const FedNode* n = f.first(); n != nullptr; n = n->next) {
        // The addresses are kept only for comparison; the nodes themselves are released below.
        released.push_back(n);
    }
    // f is the sole holder, so this assignment returns its nodes to the pool. Nothing may take or
    // return a node before the three newNode calls, or the addresses no longer match.
    f = fed_t(2);
    FedNode* a = fed_t::newNode(nullptr);
    FedNode* b = fed_t::newNode(nullptr);
    FedNode* c = fed_t::newNode(nullptr);
    EXPECT_EQ(a, released[2]);
    EXPECT_EQ(b, released[1]);
    EXPECT_EQ(c, released[0]);
    // Each node was made with a null successor, so it is a list of one and is returned on its own.
    fed_t::freeNodeList(a);
    fed_t::freeNodeList(b);
    fed_t::freeNodeList(c);

    // steal walks the shorter list.
    fed_t big = fedOf({box(1, false, 2, false), box(4, false, 5, false)});
    fed_t small(box(7, false, 9, false));
    const uintptr_t smallWord = small.first()->dbm.getWord();
    big.steal(small);
    EXPECT_EQ(big.size(), 3u);
    // small has one DBM against two in big, so its list is the one walked and ends up in front.
    EXPECT_EQ(big.first()->dbm.getWord(), smallWord);
    EXPECT_TRUE(small.isEmpty());
}

TEST(FedConstrain, EmptyingAndMaxWhenOthersZero)
{
    fed_t none(2);
    // Constraining an empty federation reports false, the same answer as for one that has just
    // become empty.
    EXPECT_FALSE(none.constrain(1, 0, rawLE(3)));
    fed_t f = fedOf({box(4, false, 6, false), box(8, false, 9, false)});
    fed_t keep = f;
    // x <= 2 misses both [4,6] and [8,9]. f loses all its DBMs but not its dimension, and keep
    // retains the shared ones.
    EXPECT_FALSE(f.constrain(1, 0, rawLE(2)));
    EXPECT_TRUE(f.isEmpty());
    EXPECT_EQ(f.getDimension(), 2u);
    EXPECT_EQ(keep.size(), 2u);

    EXPECT_EQ(fed_t(3).maxWhenOthersZero(1), 0);
    fed_t g = fedOf({box2(0, 2, 0, 4), box2(1, 3, 0, 9)});
    // Without an upper bound on x there is no largest value, and the query answers 1073741823
    // instead of a bound from the boxes.
    g.freeUp(1);
    EXPECT_EQ(g.maxWhenOthersZero(1), 1073741823);
    fed_t h = fedOf({box2(0, 2, 0, 4), box2(1, 3, 2, 9)});
    EXPECT_EQ(h.maxWhenOthersZero(1), 2);  // the second DBM needs y >= 2
    // The query changes the federation: the DBM that has no point with y = 0 is gone afterwards.
    // Ask a copy if the list is still needed.
    EXPECT_EQ(h.size(), 1u);
}

TEST(FedClockSets, ChangeClockSet)
{
    fed_t f = fedOf({box2(0, 2, 0, 4), box2(3, 4, 1, 2)});
    // Clock sets are bit masks with bit 0 for the reference clock; three bits match dimension 3.
    const uint32_t same = 0b111;
    int32_t table[32];
    // A filler value, so that an entry the call did not write can be told apart.
    std::fill(table, table + 32, -7);
    f.changeClockSet(&same, &same, 1, table);
    EXPECT_EQ(table[0], -7);
    const uint32_t one = 0b1;
    // With only the reference clock left, both boxes collapse to the same one-by-one zone, so the
    // list shrinks to one shared unit DBM.
    f.changeClockSet(&same, &one, 1, table);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f.first()->dbm.getWord(), sharedUnitDbm().getWord());
    EXPECT_EQ(f.getDimension(), 1u);
}

// ---------------------------------------------------------------------
// Reduction and intersection: pinned cases

TEST(FedReduce, DropsCopiesAndMergesTouchingHalves)
{
    fed_t copies = fedOf({box(1, false, 3, false), box(1, false, 3, false)});
    copies.setMutable();
    copies.reduce(0, 0);
    EXPECT_EQ(copies.size(), 1u);

    fed_t halves = fedOf({box(0, false, 1, false), box(1, false, 2, false)});
    halves.setMutable();
    // The union of [0,1] and [1,2] is itself a zone, so the halves can be replaced by [0,2].
    halves.reduce(0, 0);
    ASSERT_EQ(halves.size(), 1u);
    EXPECT_TRUE(halves.first()->dbm.equals(box(0, false, 2, false)));

    // The value 1 is in neither part. Merging into [0,2] would add it, so both DBMs have to stay.
    fed_t holed = fedOf({box(0, false, 1, true), box(1, true, 2, false)});
    holed.setMutable();
    holed.reduce(0, 0);
    EXPECT_EQ(holed.size(), 2u);

    fed_t three = fedOf({box(0, false, 1, false), box(3, false, 4, false), box(6, false, 7, false)});
    three.setMutable();
    // There are gaps between the three boxes, so no merge is exact and all of them remain.
    three.reduce(3, 0);
    EXPECT_EQ(three.size(), 3u);

    fed_t units = fedOf({sharedUnitDbm(), sharedUnitDbm(), sharedUnitDbm()});
    units.setMutable();
    units.reduce(0, 0);
    EXPECT_EQ(units.size(), 1u);
}

TEST(FedIntersect, SharesTheOperandBlock)
{
    // [3,4] lies inside both [1,6] and [2,9], so each intersection is d itself and the duplicate
    // has to go.
    const dbm_t d = box(3, false, 4, false);
    fed_t f = fedOf({box(1, false, 6, false), box(2, false, 9, false)});
    fed_t holder = f;  // both blocks shared
    const uint32_t before = d.refCount();
    f.intersectWithDbm(d);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f.first()->dbm.getWord(), d.getWord());
    // Exactly one more holder: the result refers to d's block and neither copies it nor keeps it
    // twice.
    EXPECT_EQ(d.refCount(), before + 1);

    fed_t self = holder;
    // Intersecting with itself changes nothing, so the record stays shared with holder.
    self.intersectWith(self);
    EXPECT_EQ(self.getRecord(), holder.getRecord());
    self.intersectWith(fed_t(2));
    EXPECT_TRUE(self.isEmpty());
}

TEST(FedSplitExtrapolate, KeepsEachPartOnItsSide)
{
    const int32_t max[3] = {0, 3, 3};
    // x in [5, 6], y in [0, 1], x - y >= 5: wholly outside x - y <= 4.
    dbm_t far = box2(5, 6, 0, 1);
    // The box alone allows x - y from 5 - 1 = 4 upwards; the constraint lifts that to 5 and so
    // puts the zone clear of the split at 4.
    ASSERT_TRUE(far.constrain(2, 1, rawLE(-5)));
    const ClockConstraint c[1] = {{1, 2, rawLE(4)}};
    fed_t split(far);
    // The constraints come as a begin and end pointer. The largest constant, 3, is below the split
    // at 4, so extrapolation alone would widen the zone across it.
    split.splitExtrapolate(c, c + 1, max);
    fed_t plain(far);
    plain.extrapolateMaxBounds(max);
    ASSERT_EQ(split.size(), 1u);
    EXPECT_LE(split.first()->dbm(2, 1), rawLT(-4));  // still x - y > 4
    EXPECT_GT(plain.first()->dbm(2, 1), rawLT(-4));  // plain extrapolation crosses it
    EXPECT_EQ(split.relation(plain), SUBSET);

    // A straddling DBM: each part is extrapolated on its own side.
    const dbm_t wide = box2(0, 10, 0, 10);
    const ClockConstraint d[1] = {{1, 2, rawLE(0)}};
    fed_t g(wide);
    g.splitExtrapolate(d, d + 1, max);
    EXPECT_EQ(oracle::checkInvariants(g), "");
    // The expected result built by hand: cut along x - y <= 0 and its complement y - x < 0,
    // extrapolate each part, cut again, unite.
    fed_t inside(wide), outside(wide);
    inside.constrain(1, 2, rawLE(0));
    outside.constrain(2, 1, rawLT(0));
    inside.extrapolateMaxBounds(max);
    outside.extrapolateMaxBounds(max);
    // Extrapolation may push a part over the splitting line; applying its own constraint once more
    // takes that overflow away.
    inside.constrain(1, 2, rawLE(0));
    outside.constrain(2, 1, rawLT(0));
    inside.unionWith(outside);
    EXPECT_EQ(g.exactRelation(inside), EQUAL);

    // An empty range is the extrapolation followed by the reduction.
    fed_t none(wide);
    none.splitExtrapolate(d, d, max);
    fed_t expected(wide);
    expected.extrapolateMaxBounds(max);
    EXPECT_EQ(none.exactRelation(expected), EQUAL);
}

// ---------------------------------------------------------------------
// Queries

struct Window {
    bool found;
    // The delays are values that can be used, the bounds are the exact edges of the window. They
    // differ at an open edge, where the delay lies just inside it.
    double minDelay, maxDelay, lower, upper;
    bool lowerStrict, upperStrict;
};

Window window(const fed_t& f, double x)
{
    Window w{};
    // Entry 0 is the reference clock and must be 0. The check after the call makes sure the query
    // hands the point back with that entry intact.
    double p[2] = {0, x};
    w.found = f.getDelayBounds(p, 2, w.minDelay, w.maxDelay, &w.lower, &w.lowerStrict, &w.upper,
                               &w.upperStrict);
    EXPECT_EQ(p[0], 0.0);
    return w;
}

TEST(FedQueries, DelayWindows)
{
    const double inf = std::numeric_limits<double>::infinity();
    // From x = 2 the zone [0,5] already holds, so the window starts at delay 0 and ends at 5 - 2 =
    // 3.
    Window w = window(fed_t(box(0, false, 5, false)), 2);
    EXPECT_TRUE(w.found);
    EXPECT_EQ(w.minDelay, 0.0);
    EXPECT_EQ(w.lower, 0.0);
    EXPECT_FALSE(w.lowerStrict);
    EXPECT_EQ(w.maxDelay, 3.0);
    EXPECT_EQ(w.upper, 3.0);
    EXPECT_FALSE(w.upperStrict);

    w = window(fed_t(box(3, true, 5, false)), 1);
    EXPECT_EQ(w.lower, 2.0);
    EXPECT_TRUE(w.lowerStrict);
    // From x = 1 the edge of x > 3 is delay 2, which is itself excluded; the smallest usable delay
    // is the next step above it.
    EXPECT_EQ(w.minDelay, base::nextDoubleUp(2, 2e-6));
    EXPECT_EQ(w.upper, 4.0);
    EXPECT_EQ(w.maxDelay, 4.0);

    w = window(fed_t(box(0, false, 5, true)), 2);
    EXPECT_EQ(w.upper, 3.0);
    EXPECT_TRUE(w.upperStrict);
    EXPECT_LT(w.maxDelay, 3.0);
    // The step back from an open edge has to stay tiny, or a caller would lose a visible part of
    // the window.
    EXPECT_GT(w.maxDelay, 3.0 - 3e-6);

    // The boxes meet at 3, so the window runs on to 6. In the next line the gap between 3 and 4
    // ends it at 3, although x = 4 is reached later.
    EXPECT_EQ(window(fedOf({box(0, false, 3, false), box(3, false, 6, false)}), 0).upper, 6.0);
    EXPECT_EQ(window(fedOf({box(0, false, 3, false), box(4, false, 6, false)}), 0).upper, 3.0);

    w = window(fed_t(box(1, false, -1, false)), 0);
    EXPECT_EQ(w.lower, 1.0);
    EXPECT_FALSE(w.lowerStrict);
    EXPECT_EQ(w.upper, inf);
    EXPECT_TRUE(w.upperStrict);

    w = window(fed_t(2), 1);
    EXPECT_FALSE(w.found);
    EXPECT_EQ(w.maxDelay, 0.0);
    EXPECT_EQ(w.upper, 0.0);
    EXPECT_FALSE(w.upperStrict);

    double p[1] = {0};
    double lo = 0, hi = 0;
    // With no real clock no bound can be violated, so any delay is allowed. The pointers for the
    // edges are optional and left out here.
    EXPECT_TRUE(fed_t(sharedUnitDbm()).getDelayBounds(p, 1, lo, hi));
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, inf);
}

// A clock held still keeps its value through the delay: its bounds and
// its differences with running clocks are met at other delays, or never,
// or for ever.
TEST(FedQueries, DelayWindowsWithStoppedClocks)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Bit i stands for clock i, so this holds x and lets y run.
    const uint32_t xStopped = 1u << 1;
    const struct Row {
        const char* name;
        dbm::dbm_t zone;
        double x, y;
        bool found;
        // A held clock outside its own bound rules out every delay: with x stuck at 0, x >= 1 is
        // never met, whereas a running x would get there after 1.
        double lower, upper;  // non-strict
    } rows[] = {
        // x <= 1 and y >= 3: x stays 0 while y reaches 3.
        {"bound of a held clock", oracle::zoneOf(3, {{1, 0, dbm::rawLE(1)}, {0, 2, dbm::rawLE(-3)}}), 0, 0, true, 3, inf},
        {"held clock beyond its bound", oracle::zoneOf(3, {{1, 0, dbm::rawLE(1)}}), 2, 0, false, 0, 0},
        {"held clock below its lower bound", oracle::zoneOf(3, {{0, 1, dbm::rawLE(-1)}}), 0, 5, false, 0, 0},
        // 0 <= y - x <= 2 from x = 1, y = 0: the difference grows by the delay.
        {"difference with a running clock", oracle::zoneOf(3, {{1, 2, dbm::rawLE(0)}, {2, 1, dbm::rawLE(2)}}), 1, 0, true,
         1, 3},
        // y - x >= -1 from x = 3, y = 0, and y <= 4.
        {"difference and an upper bound", oracle::zoneOf(3, {{1, 2, dbm::rawLE(1)}, {2, 0, dbm::rawLE(4)}}), 3, 0, true, 2,
         4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        double p[3] = {0, row.x, row.y};
        double minDelay = 0, maxDelay = 0, lower = 0, upper = 0;
        // Both start as true, so reading false below proves that the call wrote them.
        bool lowerStrict = true, upperStrict = true;
        const bool found = fed_t(row.zone).getDelayBounds(p, 3, minDelay, maxDelay, &lower, &lowerStrict, &upper,
                                                          &upperStrict, &xStopped);
        EXPECT_EQ(p[0], 0.0);
        EXPECT_EQ(p[1], row.x);
        EXPECT_EQ(p[2], row.y);
        EXPECT_EQ(found, row.found);
        // Without a window only the answer and the untouched point are checked.
        if (!row.found) continue;
        EXPECT_EQ(lower, row.lower);
        EXPECT_FALSE(lowerStrict);
        EXPECT_EQ(upper, row.upper);
        // The edges are closed, so the usable delays coincide with them.
        EXPECT_EQ(minDelay, row.lower);
        EXPECT_EQ(maxDelay, row.upper);
    }
}

// Two DBMs that both end where the window ends, with no room left in
// either: the walk used to take them in turn for ever.
TEST(FedQueries, DelayWindowWalkEndsOnTouchingDbms)
{
    const fed_t cases[] = {
        fedOf({box(1, false, 3, false), box(2, false, 3, false)}),
        fedOf({box(2, false, 3, false), box(1, false, 3, false)}),
        fedOf({box(0, false, 3, false), box(3, false, 3, false), box(1, false, 3, false)}),
        fedOf({box(0, false, 3, true), box(1, false, 3, true)}),
    };
    for (const fed_t& f : cases) {
        const Window w = window(f, 0);
        EXPECT_TRUE(w.found);
        EXPECT_EQ(w.upper, 3.0);
        EXPECT_LE(w.maxDelay, 3.0);
        // One bound for both kinds of case: the closed ones may reach 3, the open one has to stop
        // a tiny step before it.
        EXPECT_GT(w.maxDelay, 3.0 - 3e-6);
    }
    // Progress through a chain of touching DBMs is still followed.
    EXPECT_EQ(window(fedOf({box(0, false, 3, false), box(3, false, 3, false),
                            box(3, false, 7, false)}),
                     0)
                  .upper,
              7.0);
}

TEST(FedQueries, PointsBoundsHashAndLists)
{
    // A federation satisfies a constraint when some point of it does: [3, inf) has none with x <=
    // 2, [2, inf) has x = 2.
    EXPECT_FALSE(fed_t(box(3, false, -1, false)).satisfies(1, 0, rawLE(2)));
    EXPECT_TRUE(fed_t(box(2, false, -1, false)).satisfies(1, 0, rawLE(2)));
    const fed_t f = fedOf({box(1, false, 2, false), box(4, false, 5, true)});
    EXPECT_TRUE(f.intersects(f));
    EXPECT_FALSE(fed_t(2).intersects(fed_t(2)));
    // The least 32-bit value, so it lies below the bound any DBM could give.
    EXPECT_EQ(uint32_t(fed_t(2).getUpperBound(1)), 0x80000000u);
    // Raw values compare as bounds do, and the weakest one wins: < 5 outranks <= 2.
    EXPECT_EQ(f.getUpperBound(1), std::max(rawLE(2), rawLT(5)));

    const dbm_t A = box(1, false, 2, false);
    const dbm_t B = box(4, false, 5, true);
    // The hash must not depend on list order, since copying a shared list reverses it.
    EXPECT_EQ(fedOf({A, B}).hash(9), fedOf({B, A}).hash(9));
    EXPECT_NE(fedOf({A, B}).hash(9), fed_t(A).hash(9));

    const dbm_t C = box(7, false, 8, false);
    const fed_t abc = fedOf({A, B, C});
    FedNode* tail = fed_t::newNode(nullptr);
    // The clone comes out reversed and ends in tail, the same reversal that a changed copy shows.
    FedNode* copy = fed_t::cloneList(abc.first(), tail);
    EXPECT_EQ(copy->dbm.getWord(), C.getWord());
    EXPECT_EQ(copy->next->dbm.getWord(), B.getWord());
    EXPECT_EQ(copy->next->next->dbm.getWord(), A.getWord());
    EXPECT_EQ(copy->next->next->next, tail);
    // tail is now the end of this list and is released with it, so it must not be freed a second
    // time.
    fed_t::freeNodeList(copy);

    Valuation v(2);
    // An empty federation has no point to offer, so the call throws instead of filling v.
    EXPECT_THROW(fed_t(2).getValuation(v), std::out_of_range);
    EXPECT_EQ(f.getValuation(v)[1], 1.0);

    const ClockNameList names({"0", "x"});
    EXPECT_EQ(fed_t(2).toString(names), "false");
    EXPECT_EQ(f.toString(names), "(1<=x && x<=2) || (4<=x && x<5)");

    const int32_t lower[2] = {0, MINUS_INFINITY};
    const dbm_t lb = f.lowerBoundDbm(lower);
    EXPECT_EQ(lb(0, 1), rawLE(-4));  // the strongest lower bound of the DBMs
}

// ---------------------------------------------------------------------
// Printing

TEST(FedPrinting, BoundsConstraintsAndFederations)
{
    std::ostringstream os;
    // A raw bound is twice the constant, plus 1 when non-strict: 7 = 2 * 3 + 1 prints <=3, -4 = 2
    // * -2 prints <-2, and -5 below prints <=-3.
    printConstraint(os, {1, 0, 7});
    os << ' ';
    printConstraint(os, {0, 2, -4});
    os << ' ';
    printRawBounds(os, nullptr, 0);
    os << ' ';
    printRawBound(os, RAW_INFINITY);
    os << ' ';
    printRawBound(os, -5);
    os << ' ';
    printBoundValue(os, 1073741824);
    EXPECT_EQ(os.str(), "x1-x0<=3 x0-x2<-2 [] <INF <=-3 illegal");

    std::ostringstream empty, emptyOn;
    printFederation(empty, fed_t(3));
    // The pointer acts as a switch and not as a choice of stream: it names empty, yet the output
    // to emptyOn changes too. Null restores the usual form, which the checks below depend on.
    setPrintFedSyntax(&empty);
    printFederation(emptyOn, fed_t(3));
    setPrintFedSyntax(nullptr);
    EXPECT_EQ(empty.str(), "0 DBM 3x3{}");
    EXPECT_EQ(emptyOn.str(), "Fed(3) {}");

    dbm_t init(2);
    init.setInit();
    std::ostringstream one;
    printFederation(one, fed_t(init));
    EXPECT_EQ(one.str(), "1 DBM 2x2 {\n<=0\t<=0\t\\\n<INF\t<=0\t\\\n}");

    std::ostringstream prefixed;
    // The prefix goes in front of each line after the first. It is global, so it is cleared right
    // after use.
    setPrintPrefix("> ");
    printFederation(prefixed, fedOf({init, box(1, false, 2, false)}));
    setPrintPrefix(nullptr);
    EXPECT_EQ(prefixed.str(),
              "2 DBMs 2x2 {\n> <=0\t<=0\t\\\n> <INF\t<=0\t\\\n> ,\n> <=0\t<=-1\t\\\n"
              "> <=2\t<=0\t\\\n> }");

    std::ostringstream diff;
    printDbmDiff(diff, init.getMatrix(), init.getMatrix(), 2);
    // A star would mark a differing entry; a matrix compared with itself must show none.
    EXPECT_EQ(diff.str().find('*'), std::string::npos);

    char* text = nullptr;
    size_t size = 0;
    // The stream allocates the buffer. text and size can be relied on once it has been closed, and
    // the buffer is then the caller's to free.
    FILE* f = open_memstream(&text, &size);
    printRawBounds(f, init.getMatrix(), 4);
    std::fclose(f);
    EXPECT_EQ(std::string(text, size), "[<=0 <=0 <INF <=0]");
    std::free(text);
}

} // namespace
