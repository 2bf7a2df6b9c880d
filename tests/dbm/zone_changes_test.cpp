// Changes of DBMs and federations that the engine does not make today:
// freeing, updates, relaxation, indexed constraints, clock-set changes,
// hulls, unions with matrices, and the past of a difference, against the
// point-set oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dbm/dbm.h"
#include "dbm/extrapolation.h"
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

// Only the lower bounds (row 0), or only the upper bounds (column 0).
Matrix boundsOnly(const Matrix& m, uint32_t dim, bool lower)
{
    // Entries that are not copied below keep the values of initMatrix, so the result drops the
    // bounds between two clocks as well as the other side's bounds on single clocks.
    Matrix r = oracle::initMatrix(dim);
    for (uint32_t i = 1; i < dim; ++i) {
        if (lower) {
            oracle::at(r, dim, 0, i) = oracle::at(m, dim, 0, i);
        } else {
            oracle::at(r, dim, i, 0) = oracle::at(m, dim, i, 0);
        }
    }
    return r;
}

// The matrix of x_c - x_r bounded by the constraint, nothing else.
bool satisfies(const ClockConstraint& k, uint32_t dim, const Point& q, int64_t scale)
{
    // The constraint is tested alone, by lowering one entry of a fresh matrix. A value looser than
    // what the entry already holds changes nothing, since the smaller of the two is kept. The
    // indices must be non-negative, as they are cast to unsigned.
    Matrix m = oracle::initMatrix(dim);
    RawBound& e = oracle::at(m, dim, uint32_t(k.i), uint32_t(k.j));
    e = std::min(e, k.value);
    return oracle::contains(m, dim, q, scale);
}

// A fresh federation with the same DBMs in private blocks (count 1), so that
// changes write in place instead of copying.
fed_t privateCopy(const fed_t& f)
{
    fed_t r(f.getDimension());
    for (const dbm_t& d : f.dbms()) {
        const Matrix m = oracle::matrixOf(d);
        // The DBM is built from the matrix words and not from the handle d, because copying the
        // handle would share d's block and the engine would then have to copy before writing.
        fed_t one{dbm_t(m.data(), f.getDimension())};
        r.appendAll(one);
    }
    return r;
}

// ---------------------------------------------------------------------
// Per-DBM changes: the result holds q exactly when q is in the image of
// some DBM of the operand.

class FedChanges : public ::testing::TestWithParam<uint32_t> {};

// Each operation runs on a copy of a random federation. Its grid points are then compared with a
// predicate applied to the original DBMs, so the oracle never looks at the engine's own result to
// find the answer. Extrapolations and relaxations are compared matrix by matrix instead, because
// there the exact bounds matter and not just the points.
TEST_P(FedChanges, EveryDbmChangesAsItsPointSetSays)
{
    const Grid grid(GetParam());
    const uint32_t dim = grid.dim;
    const int64_t s = grid.scale;
    std::mt19937 rng(oracle::testSeed(3500 + dim));
    // The grid grows by a factor with each clock, so four dimensions get a tenth of the trials.
    const int trials = oracle::testRounds(dim <= 3 ? 80 : 8);
    for (int trial = 0; trial < trials; ++trial) {
        const fed_t f = oracle::randomFed(rng, dim, 1 + rng() % 3, grid.maxC);
        // k, x and y start at 1, which keeps the reference clock out of every operation. x and y
        // are drawn independently and may coincide; with dim 2 all three are 1, so the predicates
        // below must handle x == y.
        const uint32_t k = 1 + rng() % (dim - 1);
        const uint32_t x = 1 + rng() % (dim - 1);
        const uint32_t y = 1 + rng() % (dim - 1);
        const int32_t v = 1 + int32_t(rng() % 2);
        // An index table that permutes the clocks, and constraints in its
        // numbering.
        std::vector<uint32_t> table(dim);
        for (uint32_t i = 0; i < dim; ++i) {
            table[i] = i;
        }
        // The shuffle starts after the first entry, so table[0] stays 0 and bounds against the
        // reference clock still refer to it after mapping.
        std::shuffle(table.begin() + 1, table.end(), rng);
        std::vector<ClockConstraint> constraints(1 + rng() % 3);
        for (ClockConstraint& c : constraints) {
            c = oracle::randomConstraint(rng, dim, grid.maxC);
        }
        // The engine gets the constraints in the table's numbering together with the table, while
        // the oracle gets them already translated. With table {0, 2, 1}, a constraint on (1, 0)
        // becomes one on (2, 0) with the same value.
        auto mapped = [&](const ClockConstraint& c) {
            return ClockConstraint{int32_t(table[uint32_t(c.i)]), int32_t(table[uint32_t(c.j)]),
                                   c.value};
        };
        // An assignment loses the old value of a clock, so the oracle has to ask whether some
        // value of that clock would put q into m. The side limits which values count, relative to
        // the one q has.
        auto valueOf = [&](const Matrix& m, const Point& q, uint32_t clock, oracle::Side side) {
            return oracle::reachesByClockValue(m, dim, q, s, clock, side);
        };
        // The step is in grid units, not clock units, so callers multiply by s.
        auto shifted = [&](const Point& q, uint32_t clock, int64_t by) {
            Point r = q;
            r[clock] += by;
            return r;
        };
        // Lifts an operation on one DBM to a federation, so that dbm_t methods can share the table
        // of cases. The result is rebuilt from changed handles, and DBMs that became empty are
        // left out. op is captured by value because the returned function outlives this call's
        // parameter.
        auto eachDbm = [](std::function<void(dbm_t&)> op) {
            return [op](fed_t& g) {
                fed_t r(g.getDimension());
                for (dbm_t d : g.dbms()) {
                    op(d);
                    if (!d.isEmpty()) {
                        fed_t one(d);
                        r.appendAll(one);
                    }
                }
                g = r;
            };
        };
        SCOPED_TRACE("trial " + std::to_string(trial) + " k " + std::to_string(k) + " x " +
                     std::to_string(x) + " y " + std::to_string(y) + " v " + std::to_string(v));

        typedef std::function<bool(const Matrix&, const Point&)> Member;
        const Member unchanged = [&](const Matrix& m, const Point& q) {
            return oracle::contains(m, dim, q, s);
        };
        // x := x changes nothing.
        const Member reset = [&](const Matrix& m, const Point& q) {
            // After x := y both coordinates must agree, and the old value of x may have been
            // anything that the DBM allowed together with the other clocks.
            return x == y ? unchanged(m, q) : q[x] == q[y] && valueOf(m, q, x, oracle::ANY);
        };
        // With v = 2, a point whose y is 1 clock unit needs x at 3 units. The old x is lost, as in
        // a plain reset.
        const Member shift = [&](const Matrix& m, const Point& q) {
            return q[x] == q[y] + v * s && valueOf(m, q, x, oracle::ANY);
        };
        // The point before the increment is q with x lowered by v. With v = 2, x at 5 comes from
        // 3, while x at 1 would come from -1, so the first test rejects it before the matrix is
        // asked.
        const Member increment = [&](const Matrix& m, const Point& q) {
            return q[x] >= v * s && oracle::contains(m, dim, shifted(q, x, -v * s), s);
        };
        // The constraints form a conjunction: q must lie in the DBM and meet each translated
        // constraint on its own.
        const Member constrained = [&](const Matrix& m, const Point& q) {
            bool in = oracle::contains(m, dim, q, s);
            for (const ClockConstraint& c : constraints) {
                in = in && satisfies(mapped(c), dim, q, s);
            }
            return in;
        };
        // op changes a whole federation in place, while member decides the image of a single DBM.
        // The loop below joins the answers of member over the operand's DBMs.
        struct Case {
            const char* name;
            std::function<void(fed_t&)> op;
            Member member;
        };
        // The lambdas hold references to this trial's locals, so the table must not outlive the
        // loop body. Updates with x == y fall back to an increment, or to no change when the
        // offset is 0.
        const Case cases[] = {
            {"freeDown", [&](fed_t& g) { g.freeDown(k); },
             [&](const Matrix& m, const Point& q) { return valueOf(m, q, k, oracle::NOT_BELOW); }},
            {"freeAllUp", [](fed_t& g) { g.freeAllUp(); },
             [&](const Matrix& m, const Point& q) {
                 // Raising all clocks independently removes upper bounds and bounds between
                 // clocks. From x in [1, 2] and y in [3, 4] what stays is x >= 1 and y >= 3.
                 return oracle::contains(boundsOnly(m, dim, true), dim, q, s);
             }},
            {"freeAllDown", [](fed_t& g) { g.freeAllDown(); },
             [&](const Matrix& m, const Point& q) {
                 // The mirror case: from x in [1, 2] and y in [3, 4] what stays is x <= 2 and y <=
                 // 4, down to zero.
                 return oracle::contains(boundsOnly(m, dim, false), dim, q, s);
             }},
            {"updateClock", [&](fed_t& g) { g.updateClock(x, y); }, reset},
            {"update with 0", [&](fed_t& g) { g.update(x, y, 0); }, reset},
            {"update", [&](fed_t& g) { g.update(x, y, v); }, x == y ? increment : shift},
            {"updateIncrement", [&](fed_t& g) { g.updateIncrement(x, v); }, increment},
            {"updateIncrement by 0", [&](fed_t& g) { g.updateIncrement(x, 0); }, unchanged},
            {"updateGeneral", eachDbm([&](dbm_t& d) { d.updateGeneral(x, y, v); }),
             x == y ? increment : shift},
            {"updateGeneral with 0", eachDbm([&](dbm_t& d) { d.updateGeneral(x, y, 0); }),
             x == y ? unchanged : reset},
            {"updateGeneral of itself", eachDbm([&](dbm_t& d) { d.updateGeneral(x, x, v); }),
             increment},
            {"constrainIndexed", [&](fed_t& g) { g.constrainIndexed(table.data(), constraints); },
             constrained},
            {"constrainIndexed, private blocks",
             [&](fed_t& g) {
                 // g was copied from f and shares its blocks. Replacing it by a private copy first
                 // sends the same constraints down the path that writes in place.
                 g = privateCopy(g);
                 g.constrainIndexed(table.data(), constraints.data(), uint32_t(constraints.size()));
             },
             constrained},
            {"constrainIndexed, one record",
             [&](fed_t& g) {
                 g.constrainIndexed(table.data(), fed_t::ConstraintArray{
                                                      constraints.data(),
                                                      uint32_t(constraints.size())});
             },
             constrained},
        };
        // These handles refer to the same blocks as f, and they serve both as the oracle's input
        // and as the record of which blocks f held before the operations.
        const std::vector<dbm_t> dbms = f.dbms();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            fed_t g = f;
            c.op(g);
            ASSERT_EQ(oracle::checkInvariants(g), "");
            // Checked after each case: g started as a copy of f, so an operation that wrote
            // through shared structure could swap the blocks of f. The comparison is by block word
            // and in list order.
            ASSERT_EQ(oracle::words(f), [&] {
                std::vector<uintptr_t> w;
                for (const dbm_t& d : dbms) {
                    w.push_back(d.getWord());
                }
                return w;
            }());
            std::vector<bool> expected;
            // The expected bits are pushed in the order in which forEachPoint visits the grid.
            // They can be compared with grid.points only because both walk the same dimension,
            // scale and range.
            oracle::forEachPoint(dim, s, grid.range, [&](const Point& q) {
                bool in = false;
                for (const dbm_t& d : dbms) {
                    in = in || c.member(oracle::matrixOf(d), q);
                }
                expected.push_back(in);
            });
            // Points are compared and not lists of DBMs, so an operation may split, merge or drop
            // included DBMs as long as the union stays right.
            ASSERT_EQ(grid.points(g), expected);
        }
        // The operand is unchanged, matrices included.
        for (const dbm_t& d : dbms) {
            Matrix m = oracle::matrixOf(d);
            // Closing a closed matrix changes nothing, so equality with the stored matrix shows
            // that it is still in closed form.
            ASSERT_TRUE(oracle::referenceClose(m, dim));
            ASSERT_EQ(m, oracle::matrixOf(d));
        }

        // Extrapolations: each DBM as the matrix function makes it, the
        // operand's blocks untouched.
        std::vector<int32_t> lower(dim), upper(dim);
        for (uint32_t i = 0; i < dim; ++i) {
            // Clocks get a bound from -1 up to maxC: with maxC = 3 the draw is 0 to 4, less 1. The
            // reference clock keeps 0. Lower and upper are drawn separately, so either may be the
            // larger.
            lower[i] = i == 0 ? 0 : int32_t(rng() % uint32_t(grid.maxC + 2)) - 1;
            upper[i] = i == 0 ? 0 : int32_t(rng() % uint32_t(grid.maxC + 2)) - 1;
        }
        struct Extrapolation {
            const char* name;
            std::function<void(fed_t&)> op;
            std::function<void(RawBound*)> raw;
        };
        // Each federation method is paired with the free function of the same name for raw
        // matrices. The max-bounds variant takes a single array, for which upper serves.
        const Extrapolation extrapolations[] = {
            {"extrapolateLUBounds",
             [&](fed_t& g) { g.extrapolateLUBounds(lower.data(), upper.data()); },
             [&](RawBound* m) { extrapolateLUBounds(m, dim, lower.data(), upper.data()); }},
            {"extrapolateLUBoundsBeyond",
             [&](fed_t& g) { g.extrapolateLUBoundsBeyond(lower.data(), upper.data()); },
             [&](RawBound* m) { extrapolateLUBoundsBeyond(m, dim, lower.data(), upper.data()); }},
            {"extrapolateMaxBoundsBeyond",
             [&](fed_t& g) { g.extrapolateMaxBoundsBeyond(upper.data()); },
             [&](RawBound* m) { extrapolateMaxBoundsBeyond(m, dim, upper.data()); }},
        };
        for (const Extrapolation& e : extrapolations) {
            SCOPED_TRACE(e.name);
            fed_t g = f;
            e.op(g);
            // The count must stay the same even if two DBMs become equal or one comes to include
            // another, so extrapolation does not reduce the list.
            ASSERT_EQ(g.size(), f.size());
            std::vector<Matrix> expected;
            for (const dbm_t& d : dbms) {
                Matrix m = oracle::matrixOf(d);
                e.raw(m.data());
                expected.push_back(m);
            }
            for (const dbm_t& d : g.dbms()) {
                // The search ignores order: each resulting matrix must be among the expected ones,
                // wherever it stands in the list.
                ASSERT_NE(std::find(expected.begin(), expected.end(), oracle::matrixOf(d)),
                          expected.end());
            }
            for (size_t n = 0; n < dbms.size(); ++n) {
                Matrix m = oracle::matrixOf(dbms[n]);
                ASSERT_TRUE(oracle::referenceClose(m, dim));
                ASSERT_EQ(m, oracle::matrixOf(dbms[n]));
            }
        }

        // Relaxation: the strict bounds of a row, a column or all made
        // non-strict, then closed again.
        struct Relax {
            const char* name;
            std::function<void(fed_t&)> op;
            std::function<bool(uint32_t, uint32_t)> entry;
        };
        const Relax relaxations[] = {
            {"relaxUpClock", [&](fed_t& g) { g.relaxUpClock(k); },
             [&](uint32_t i, uint32_t) { return i == k; }},
            {"relaxDownClock", [&](fed_t& g) { g.relaxDownClock(k); },
             [&](uint32_t, uint32_t j) { return j == k; }},
            {"relaxAll", [](fed_t& g) { g.relaxAll(); }, [](uint32_t, uint32_t) { return true; }},
        };
        for (const Relax& r : relaxations) {
            SCOPED_TRACE(r.name);
            for (int shared = 0; shared < 2; ++shared) {
                // The loop runs each relaxation once on private blocks and once on blocks shared
                // with f, to cover both writing in place and copying first.
                fed_t g = shared ? f : privateCopy(f);
                r.op(g);
                // Each DBM of the result is the relaxed form of one of f's.
                std::vector<Matrix> expected;
                for (const dbm_t& d : dbms) {
                    Matrix m = oracle::matrixOf(d);
                    for (uint32_t i = 0; i < dim; ++i) {
                        for (uint32_t j = 0; j < dim; ++j) {
                            RawBound& e = oracle::at(m, dim, i, j);
                            // The diagonal and infinite entries are skipped, as neither is a bound
                            // that can be relaxed.
                            if (i != j && r.entry(i, j) && e < oracle::INF) {
                                // The low bit marks a non-strict bound, so setting it turns < into
                                // <= with the same constant and leaves an entry that is already
                                // non-strict alone.
                                e |= 1;
                            }
                        }
                    }
                    // Closing is needed because untouched bounds can make a relaxed one strict
                    // again. With x - y <= 1 and y < 2, relaxing the row of x alone turns x < 3
                    // into x <= 3, but the path through y brings back x < 3.
                    ASSERT_TRUE(oracle::referenceClose(m, dim));
                    expected.push_back(m);
                }
                ASSERT_EQ(g.size(), dbms.size());
                for (const dbm_t& e : g.dbms()) {
                    const Matrix m = oracle::matrixOf(e);
                    ASSERT_NE(std::find(expected.begin(), expected.end(), m), expected.end())
                        << oracle::show(m, dim);
                }
            }
        }
    }
}

// The dimensions count the reference clock, so 2 means one real clock and forces the x == y cases.
INSTANTIATE_TEST_SUITE_P(Dims, FedChanges, ::testing::Values(2u, 3u, 4u));

// ---------------------------------------------------------------------
// Clock-set changes

// The image of a DBM under newToOld: q (of newDim clocks) is in it when the
// new clocks taken from one old clock agree and the old point they give,
// with the dropped clocks free, lies in the DBM.
bool inMappedImage(const dbm_t& d, const std::vector<int32_t>& newToOld, const Point& q,
                   int64_t s)
{
    const uint32_t dim = d.getDimension();
    dbm_t freed = d;
    std::vector<bool> kept(dim, false);
    // Dropped clocks stay at 0 in the old point. That is harmless because they are freed before
    // the test, and a freed clock may have the value 0.
    Point p(dim, 0);
    std::vector<bool> set(dim, false);
    for (size_t n = 1; n < newToOld.size(); ++n) {
        // A negative entry is a clock with no old counterpart. It sets no condition on q, since a
        // new clock may have any non-negative value.
        if (newToOld[n] < 0) {
            continue;
        }
        const uint32_t o = uint32_t(newToOld[n]);
        // Two new clocks copied from one old clock must hold the same value, or no old point could
        // give q.
        if (set[o] && p[o] != q[n]) {
            return false;
        }
        set[o] = true;
        p[o] = q[n];
    }
    // Freeing has to wait until the whole table is read, as only then is it known which old clocks
    // are dropped. For dim 3 and the table {0, 2, -1}, q = (0, 5, 1) gives p = (0, 0, 5) with
    // clock 1 freed.
    for (uint32_t o = 1; o < dim; ++o) {
        if (!set[o]) {
            freed.freeClock(o);
        }
    }
    return oracle::contains(oracle::matrixOf(freed), dim, p, s);
}

// Each random change is made in two ways, by bit sets and by an index table derived from them
// here. Both results are compared with the oracle's image and then with each DBM changed on its
// own.
TEST(ClockSetChanges, DbmsAndFederationsTakeTheMappedImage)
{
    std::mt19937 rng(oracle::testSeed(3600));
    for (int trial = 0; trial < oracle::testRounds(150); ++trial) {
        const uint32_t dim = 2 + rng() % 3;
        const Grid grid(dim);
        // A count of zero is possible, so empty federations go through the same checks.
        const fed_t f = oracle::randomFed(rng, dim, rng() % 3, grid.maxC);
        // Old and new sets of clock positions in one word; position 0 is
        // the reference clock.
        uint32_t oldBits = 1;
        // Draws may hit a bit that is already set, so the loop runs until the number of set bits,
        // the reference included, equals dim. With six positions to draw from and at most three
        // needed, it can finish.
        while (uint32_t(__builtin_popcount(oldBits)) < dim) {
            oldBits |= 1u << (1 + rng() % 6);
        }
        uint32_t newBits = 1;
        for (uint32_t n = rng() % 4; n > 0; --n) {  // at most four clocks: the grid grows fast
            newBits |= 1u << (1 + rng() % 6);
        }
        // Random sets seldom coincide, so every tenth trial forces the case of no change.
        if (trial % 10 == 0) {
            newBits = oldBits;
        }
        const uint32_t newDim = uint32_t(__builtin_popcount(newBits));
        std::vector<int32_t> newToOld;
        for (uint32_t p = 0; p < 7; ++p) {
            if (newBits & (1u << p)) {
                // A clock's index is the number of set bits below its position. With old positions
                // {0, 1, 3} and new ones {0, 3, 4}, position 3 was old index 2 and position 4 is
                // new, so the table is {0, 2, -1}.
                newToOld.push_back((oldBits & (1u << p))
                                       ? __builtin_popcount(oldBits & ((1u << p) - 1))
                                       : -1);
            }
        }
        SCOPED_TRACE("trial " + std::to_string(trial) + " old " + std::to_string(oldBits) +
                     " new " + std::to_string(newBits));

        fed_t g = f;
        // -7 cannot be an index, so entries that the call left alone can be told apart.
        std::vector<int32_t> posToNew(32, -7);
        g.changeClockSet(&oldBits, &newBits, 1, posToNew.data());
        // Equal sets must be a true no-op: the same record, not an equal copy, and no position
        // written.
        if (newBits == oldBits) {
            EXPECT_EQ(g.getRecord(), f.getRecord());
            EXPECT_EQ(posToNew, std::vector<int32_t>(32, -7));
            continue;
        }
        ASSERT_EQ(g.getDimension(), newDim);
        ASSERT_EQ(oracle::checkInvariants(g), "");
        for (uint32_t p = 0; p < 7; ++p) {
            // The positions are checked where at least one real clock remains or the federation is
            // empty. For new positions {0, 3, 4} they are 0, 1 and 2.
            if ((newBits & (1u << p)) && (newDim >= 2 || f.isEmpty())) {
                EXPECT_EQ(posToNew[p], __builtin_popcount(newBits & ((1u << p) - 1)));
            }
        }
        // changeClocks with the same table, on the federation and on each DBM.
        fed_t h = f;
        h.changeClocks(newToOld.data(), newDim);
        ASSERT_EQ(h.getDimension(), newDim);
        // With just the reference clock left there is a single point, so a non-empty federation of
        // any size becomes one handle to the shared unit DBM, and an empty one stays empty.
        if (newDim < 2) {
            EXPECT_EQ(g.size(), f.isEmpty() ? 0u : 1u);
            EXPECT_EQ(h.size(), f.isEmpty() ? 0u : 1u);
            if (!f.isEmpty()) {
                EXPECT_EQ(g.first()->dbm.getWord(), sharedUnitDbm().getWord());
                EXPECT_EQ(h.first()->dbm.getWord(), sharedUnitDbm().getWord());
            }
            continue;
        }
        // The range comes from a grid of the new dimension but the scale from the old one, because
        // q's coordinates are carried over into old points and must mean the same there.
        const Grid out(newDim);
        std::vector<bool> expected;
        oracle::forEachPoint(newDim, grid.scale, out.range, [&](const Point& q) {
            bool in = false;
            for (const dbm_t& d : f.dbms()) {
                in = in || inMappedImage(d, newToOld, q, grid.scale);
            }
            expected.push_back(in);
        });
        EXPECT_EQ(oracle::pointSet(g, grid.scale, out.range), expected);
        EXPECT_EQ(oracle::pointSet(h, grid.scale, out.range), expected);
        // A list may hold included DBMs, so point sets alone would not show one missing. Each DBM
        // is changed separately in both ways and must appear in both federations.
        for (const dbm_t& d : f.dbms()) {
            dbm_t a = d;
            a.changeClocks(newToOld.data(), newDim);
            dbm_t b = d;
            std::vector<int32_t> positions(32, -7);
            b.changeClockSet(&oldBits, &newBits, 1, positions.data());
            ASSERT_TRUE(a.equals(b));
            ASSERT_TRUE(h.hasDbmEqualTo(a));
            ASSERT_TRUE(g.hasDbmEqualTo(a));
        }
    }
}

TEST(ClockSetChanges, EmptyHandlesAndTheUnitDbm)
{
    const int32_t toTwo[] = {0, -1};
    const int32_t toOne[] = {0};
    dbm_t empty(3);
    // An empty handle has no matrix to change, so what changes is its dimension.
    empty.changeClocks(toTwo, 2);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.getDimension(), 2u);

    dbm_t d = box2(1, 2, 3, 4);
    d.changeClocks(toOne, 1);
    EXPECT_EQ(d.getWord(), sharedUnitDbm().getWord());

    // A new clock is only non-negative.
    dbm_t grown = box(1, false, 2, true);
    const int32_t addOne[] = {0, 1, -1};
    grown.changeClocks(addOne, 3);
    // The new clock takes 7 although the old one is below 2, so no bound ties the two together.
    // The second point fails on the old clock's strict upper bound.
    const int32_t inside[] = {0, 1, 7};
    const int32_t beyond[] = {0, 2, 0};
    EXPECT_TRUE(grown.containsInt(inside, 3));
    EXPECT_FALSE(grown.containsInt(beyond, 3));

    // An empty handle's positions: the running index of each new position.
    uint32_t oldBits = 0x7;
    uint32_t newBits = 0x19;
    // The array is left uninitialised, so only the entries for bits set in newBits, that is 0, 3
    // and 4, may be read afterwards.
    int32_t positions[32];
    dbm_t e(3);
    e.changeClockSet(&oldBits, &newBits, 1, positions);
    EXPECT_EQ(e.getDimension(), 3u);
    EXPECT_TRUE(e.isEmpty());
    EXPECT_EQ(positions[0], 0);
    EXPECT_EQ(positions[3], 1);
    EXPECT_EQ(positions[4], 2);
    fed_t none(3);
    int32_t fedPositions[32];
    none.changeClockSet(&oldBits, &newBits, 1, fedPositions);
    EXPECT_EQ(none.getDimension(), 3u);
    EXPECT_EQ(fedPositions[3], 1);
    EXPECT_EQ(fedPositions[4], 2);
    // No words: nothing at all.
    dbm_t kept = box2(0, 1, 0, 1);
    const uintptr_t word = kept.getWord();
    // The word count is 0, so the two sets are not read even though they differ, and the handle
    // keeps its block.
    kept.changeClockSet(&oldBits, &newBits, 0, positions);
    EXPECT_EQ(kept.getWord(), word);
}

// ---------------------------------------------------------------------
// Hulls, unions and assignments with matrices, differences, and the past
// of a difference

class FedWithMatrices : public ::testing::TestWithParam<uint32_t> {};

// Operands are given as matrices, handles and federations, and each form has to agree with the
// same oracle. Hulls are compared as exact matrices, the rest mainly as point sets.
TEST_P(FedWithMatrices, SetOperationsAgreeWithPointSets)
{
    const Grid grid(GetParam());
    const uint32_t dim = grid.dim;
    std::mt19937 rng(oracle::testSeed(3700 + dim));
    const int trials = oracle::testRounds(dim <= 3 ? 100 : 10);
    for (int trial = 0; trial < trials; ++trial) {
        // Either federation may be empty. When both are, the hull of the two has no operand, which
        // the hull loop handles apart.
        const fed_t f = oracle::randomFed(rng, dim, rng() % 4, grid.maxC);
        const fed_t g = oracle::randomFed(rng, dim, rng() % 3, grid.maxC);
        const dbm_t d = oracle::randomHandle(rng, dim, grid.maxC);
        const Matrix md = oracle::matrixOf(d);
        const std::vector<bool> F = grid.points(f);
        const std::vector<bool> D = grid.points(fed_t(d));
        SCOPED_TRACE("trial " + std::to_string(trial));

        // The hull: the entry-wise largest bounds of every DBM.
        auto hullOf = [&](std::vector<dbm_t> list) {
            Matrix h = oracle::matrixOf(list.front());
            for (const dbm_t& e : list) {
                const Matrix m = oracle::matrixOf(e);
                for (size_t n = 0; n < h.size(); ++n) {
                    h[n] = std::max(h[n], m[n]);
                }
            }
            return h;
        };
        std::vector<dbm_t> withD = f.dbms();
        withD.push_back(d);
        std::vector<dbm_t> withG = f.dbms();
        for (const dbm_t& e : g.dbms()) {
            withG.push_back(e);
        }
        struct HullCase {
            const char* name;
            std::function<void(fed_t&)> op;
            std::vector<dbm_t> operands;
        };
        const HullCase hulls[] = {
            {"convexHullWithDbm", [&](fed_t& h) { h.convexHullWithDbm(d); }, withD},
            {"convexHullWithRaw", [&](fed_t& h) { h.convexHullWithRaw(md.data()); }, withD},
            {"convexHullWithFed", [&](fed_t& h) { h.convexHullWithFed(g); }, withG},
            {"convexUnionFed",
             [&](fed_t& h) {
                 // The operation belongs to dbm_t, so its result is wrapped in a federation to
                 // pass the same checks as the others.
                 dbm_t e = d;
                 e.convexUnionFed(h);
                 h = fed_t(e);
             },
             withD},
            {"convexUnionRaw",
             [&](fed_t& h) {
                 // The handle starts empty, so the first union has to take over the matrix as it
                 // is instead of widening something.
                 dbm_t e(dim);
                 for (const dbm_t& x : h.dbms()) {
                     e.convexUnionRaw(oracle::matrixOf(x).data());
                 }
                 e.convexUnionRaw(md.data());
                 h = fed_t(e);
             },
             withD},
        };
        for (const HullCase& c : hulls) {
            SCOPED_TRACE(c.name);
            fed_t h = f;
            c.op(h);
            ASSERT_EQ(oracle::checkInvariants(h), "");
            // Just the hull of f with g can get here, because the other lists contain d.
            if (c.operands.empty()) {
                ASSERT_TRUE(h.isEmpty());
                continue;
            }
            ASSERT_EQ(h.size(), 1u);
            ASSERT_EQ(oracle::matrixOf(h.first()->dbm), hullOf(c.operands));
        }

        // Pairwise removal on a copy of f's list: the same points, and no
        // DBM left includes another.
        {
            // The list is cloned because the removal unlinks nodes, and f is still needed for the
            // checks that follow.
            FedNode* head = fed_t::cloneList(f.first());
            uint32_t count = f.size();
            removeIncludedPairwise(head, count, dim);
            // The record is made after the removal, since it must take the head and count that the
            // removal leaves.
            fed_t kept = fed_t::adopt(fed_t::newRecord(dim, count, head));
            EXPECT_EQ(oracle::checkInvariants(kept), "");
            EXPECT_EQ(grid.points(kept), F);
            for (const FedNode* a = kept.first(); a != nullptr; a = a->next) {
                for (const FedNode* b = kept.first(); b != nullptr; b = b->next) {
                    // Equal DBMs include each other, so this also rules out duplicates in the
                    // list.
                    EXPECT_TRUE(a == b || !a->dbm.isSubsetEq(b->dbm));
                }
            }
        }
        fed_t less = f;
        less.subtractRaw(md.data());
        EXPECT_EQ(oracle::checkInvariants(less), "");
        // With true as the last argument the oracle gives the points of F outside D; with false it
        // gives the union.
        EXPECT_EQ(grid.points(less), oracle::setOr(F, D, true));

        // Unions, assignments and differences with a matrix.
        fed_t u = f;
        u.unionWithRaw(md.data());
        EXPECT_EQ(oracle::checkInvariants(u), "");
        EXPECT_EQ(grid.points(u), oracle::setOr(F, D, false));
        // A union may leave the matrix out when f already covers it, so either an equal DBM is
        // present or the relation has the SUPERSET bit.
        EXPECT_TRUE(u.hasDbmEqualToRaw(md.data(), dim) ||
                    (f.relationWithRaw(md.data(), dim) & SUPERSET));
        fed_t a = f;
        a.assignRaw(md.data());
        EXPECT_EQ(a.size(), 1u);
        EXPECT_EQ(grid.points(a), D);
        // The checks in this block take the first and last DBM of f, which an empty federation
        // does not have.
        if (!f.isEmpty()) {
            // The matrix of f's own DBM, let go by the assignment.
            fed_t self = privateCopy(f);
            self.assignRaw(oracle::matrixOf(f.dbms().back()).data());
            EXPECT_EQ(self.size(), 1u);
            EXPECT_EQ(oracle::matrixOf(self.first()->dbm), oracle::matrixOf(f.dbms().back()));
            const Matrix first = oracle::matrixOf(f.first()->dbm);
            const fed_t diff = differenceRaw(first.data(), md.data(), dim);
            EXPECT_EQ(oracle::checkInvariants(diff), "");
            EXPECT_EQ(grid.points(diff),
                      oracle::setOr(grid.points(fed_t(f.first()->dbm)), D, true));
        }

        // The past of the difference: everything that some delay takes
        // into f minus the operand.
        struct PastCase {
            const char* name;
            std::function<void(fed_t&)> op;
            fed_t subtrahend;
        };
        // The empty operand removes nothing, so the result is the plain past of f. In the last
        // case h is both target and operand, and as f minus itself is empty, the past must be
        // empty too.
        const PastCase pasts[] = {
            {"pastOfDifference, matrix", [&](fed_t& h) { h.pastOfDifference(md.data()); },
             fed_t(d)},
            {"pastOfDifference, DBM", [&](fed_t& h) { h.pastOfDifference(d); }, fed_t(d)},
            {"pastOfDifference, empty DBM", [&](fed_t& h) { h.pastOfDifference(dbm_t(dim)); },
             fed_t(dim)},
            {"pastOfDifference, federation", [&](fed_t& h) { h.pastOfDifference(g); }, g},
            {"pastOfDifference, itself", [&](fed_t& h) { h.pastOfDifference(h); }, f},
        };
        for (const PastCase& c : pasts) {
            SCOPED_TRACE(c.name);
            fed_t h = f;
            c.op(h);
            ASSERT_EQ(oracle::checkInvariants(h), "");
            fed_t expected = f;
            // Subtracting must come before taking the past. For [0, 10] minus [0, 5] the rest is
            // (5, 10] and its past is [0, 10]; in the other order the result would be (5, 10].
            expected.subtract(c.subtrahend);
            expected.down();
            EXPECT_EQ(grid.points(h), grid.points(expected));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Dims, FedWithMatrices, ::testing::Values(2u, 3u, 4u));

// ---------------------------------------------------------------------
// Removing one DBM by its block

TEST(FedRemoveDbm, TakesOutTheNodeHoldingTheBlock)
{
    const dbm_t a = box2(0, 1, 0, 1);
    const dbm_t b = box2(2, 3, 2, 3);
    const Matrix mb = oracle::matrixOf(b);
    const dbm_t equalToB(mb.data(), 3);
    fed_t f = fedOf({a, b});
    // The copy shares f's record, so the removals below must leave this one as it was.
    const fed_t before = f;
    EXPECT_FALSE(f.removeDbm(equalToB));  // equal, but another block
    EXPECT_EQ(f.size(), 2u);
    EXPECT_TRUE(f.removeDbm(b));
    EXPECT_EQ(f.size(), 1u);
    EXPECT_TRUE(f.holdsDbm(a));
    EXPECT_FALSE(f.holdsDbm(b));
    EXPECT_EQ(before.size(), 2u);  // the shared record was copied
    EXPECT_TRUE(before.holdsDbm(b));
    EXPECT_TRUE(f.removeDbm(a));
    EXPECT_TRUE(f.isEmpty());
    EXPECT_FALSE(f.removeDbm(a));
}

// A DBM that lies above the operand in every clock says nothing of the
// other DBMs: here {x = 0, y = 1} is inside the operand, and no delay takes
// (0, 1) into {x = 2, y <= 2} (x - y stays -1).  With two operands, each
// one's shortcut fails for the other: from (4, 0) no delay reaches x < 5
// and y > 5 at once.
TEST(FedPastOfDifference, DropsWhatOnlyTheSubtractedPartReaches)
{
    const dbm_t above = box2(2, 2, 0, 2);
    const dbm_t inside = box2(0, 0, 1, 1);
    const dbm_t operand = box2(0, 1, 0, 1);
    const Matrix mo = oracle::matrixOf(operand);
    // Index 0 is the reference clock, so this is x = 0, y = 1, the single point of inside.
    const int32_t start[] = {0, 0, 1};
    // The three forms pass the same operand as a matrix, a DBM and a federation, and they must
    // agree.
    for (int form = 0; form < 3; ++form) {
        fed_t f = fedOf({above, inside});
        if (form == 0) {
            f.pastOfDifference(mo.data());
        } else if (form == 1) {
            f.pastOfDifference(operand);
        } else {
            f.pastOfDifference(fedOf({operand}));
        }
        EXPECT_FALSE(f.containsInt(start, 3)) << "form " << form;
        // From (1, 0) a delay of 1 reaches (2, 1), which lies in above and outside the operand, so
        // this point must stay in the past.
        const int32_t onDiagonal[] = {0, 1, 0};
        EXPECT_TRUE(f.containsInt(onDiagonal, 3)) << "form " << form;
    }

    fed_t g = fedOf({box2(0, 10, 0, 10)});
    // What remains is x < 5 and 5 < y <= 10. Either operand alone would leave (4, 0) in the past:
    // without the second a delay of 6 reaches (10, 6), and without the first the point itself
    // remains.
    g.pastOfDifference(fedOf({box2(0, 5, 0, 5), box2(5, 10, 0, 10)}));
    const int32_t early[] = {0, 4, 0};
    // (4, 6) already lies in the remainder, so a delay of 0 is enough.
    const int32_t late[] = {0, 4, 6};
    EXPECT_FALSE(g.containsInt(early, 3));
    EXPECT_TRUE(g.containsInt(late, 3));
}

} // namespace
