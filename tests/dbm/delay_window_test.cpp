// The delay-window search of a DBM against the plain search it replaced,
// kept here as the oracle: every candidate delay tested on the whole
// matrix.  The numbers reach the front end, so the two must agree bit for
// bit (delay, exact value, strictness, answer and the point handed back).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "base/words.h"
#include "dbm/dbm.h"
#include "dbm/fed.h"
#include "dbm/raw.h"
#include "dbm/scratch.h"
#include "oracle.h"

namespace {

using namespace dbm;
using oracle::Matrix;

// The whole-matrix test, as containsRealPoint made it.
bool plainContains(const double* point, const RawBound* m, uint32_t dim)
{
    const double tolerance = 1e-14;
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            RawBound r = m[size_t(i) * dim + j];
            if (!isFinite(r)) {
                continue;
            }
            const double limit = point[j] + static_cast<double>(rawConstant(r));
            if (rawIsStrict(r) ? limit - point[i] <= tolerance
                               : point[i] - limit >= tolerance) {
                return false;
            }
        }
    }
    return true;
}

bool plainDelayBounds(const dbm_t& z, double* point, uint32_t dim, double& delay, double* exact,
                      bool* strict, const uint32_t* stopped)
{
    const bool outputs = exact != nullptr && strict != nullptr;
    const double infinity = std::numeric_limits<double>::infinity();
    if (z.isEmpty()) {
        delay = infinity;
        if (outputs) {
            *exact = infinity;
            *strict = true;
        }
        return false;
    }
    const RawBound* m = z.getMatrix();
    if (plainContains(point, m, dim)) {
        delay = 0;
        if (outputs) {
            *exact = 0;
            *strict = false;
        }
        return true;
    }
    delay = infinity;
    HeldClocks held(point, dim, stopped);
    for (uint32_t j = 1; j < dim; ++j) {
        if (held.holds(j)) {
            continue;
        }
        for (uint32_t g = 0; g < dim; ++g) {
            const RawBound r = m[size_t(g) * dim + j];
            if (!held.holds(g) || !isFinite(r)) {
                continue;
            }
            double d = held.origin(g) - point[j];
            d = d - static_cast<double>(rawConstant(r));
            if (d < 0) {
                continue;
            }
            const bool isStrict = rawIsStrict(r);
            const double candidate = isStrict ? base::nextDoubleUp(d, 2e-6) : d;
            if (!(candidate < delay)) {
                continue;
            }
            bool accepted;
            if (!isStrict) {
                held.shift(point, d);
                accepted = plainContains(point, m, dim);
            } else {
                held.shift(point, held.nextShiftUp(d, 2e-12));
                accepted = plainContains(point, m, dim);
                if (accepted) {
                    held.shift(point, candidate);
                    accepted = plainContains(point, m, dim);
                }
            }
            held.shift(point, 0);
            if (accepted) {
                delay = candidate;
                if (outputs) {
                    *exact = d;
                    *strict = isStrict;
                }
            }
        }
    }
    return delay <= DBL_MAX;
}

bool plainMinDelay(const fed_t& f, double* point, uint32_t dim, double& minDelay,
                   double* lowerValue, bool* lowerStrict, const uint32_t* stopped)
{
    const bool lowerPair = lowerValue != nullptr && lowerStrict != nullptr;
    if (dim == 1 && f.first() != nullptr) {
        minDelay = 0;
        if (lowerPair) {
            *lowerValue = 0;
            *lowerStrict = false;
        }
        return true;
    }
    minDelay = std::numeric_limits<double>::infinity();
    if (lowerPair) {
        *lowerValue = minDelay;
        *lowerStrict = true;
    }
    for (const FedNode* n = f.first(); n != nullptr; n = n->next) {
        double d;
        double exact = 0;
        bool strict = false;
        plainDelayBounds(n->dbm, point, dim, d, lowerPair ? &exact : nullptr,
                         lowerPair ? &strict : nullptr, stopped);
        if (d < minDelay) {
            minDelay = d;
            if (lowerPair) {
                *lowerValue = exact;
                *lowerStrict = strict;
            }
        }
    }
    return minDelay <= DBL_MAX;
}

const double EPSILON[10] = {2e-6,
                            2e-7,
                            2e-8,
                            2e-9,
                            2.0000000000000003e-10,
                            2.0000000000000005e-11,
                            2.0000000000000008e-12,
                            2.0000000000000008e-13,
                            2.000000000000001e-14,
                            2.000000000000001e-15};

bool plainFedDelayBounds(const fed_t& f, double* point, uint32_t dim, double& minDelay,
                         double& maxDelay, double* lowerValue, bool* lowerStrict,
                         double* upperValue, bool* upperStrict, const uint32_t* stopped)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const bool lowerPair = lowerValue != nullptr && lowerStrict != nullptr;
    const bool upperPair = upperValue != nullptr && upperStrict != nullptr;
    const bool tracking = lowerPair && upperPair;
    if (!plainMinDelay(f, point, dim, minDelay, lowerValue, lowerStrict, stopped)) {
        maxDelay = 0;
        if (upperPair) {
            *upperValue = 0;
            *upperStrict = false;
        }
        return false;
    }
    maxDelay = minDelay;
    double reached = 0;
    if (upperPair) {
        *upperValue = minDelay;
        *upperStrict = false;
    }
    if (tracking) {
        if (*lowerStrict) {
            *upperValue = base::nextDoubleUp(*lowerValue, EPSILON[0]);
            *upperStrict = true;
        } else {
            *upperValue = *lowerValue;
        }
        reached = *lowerValue;
    }
    HeldClocks held(point, dim, stopped);
    const double p0 = point[0];
    held.shift(point, minDelay);
    const FedNode* taken = nullptr;
    const FedNode* n = f.first();
    while (n != nullptr) {
        if (n == taken || !plainContains(point, n->dbm.getMatrix(), dim)) {
            n = n->next;
            continue;
        }
        const RawBound* m = n->dbm.getMatrix();
        double best = infinity;
        bool bestStrict = false;
        double exact = 0;
        bool bounded = false;
        for (uint32_t k = 0; k < (dim - 1) * dim; ++k) {
            const uint32_t i = 1 + k / dim, g = k % dim;
            const RawBound r = m[size_t(i) * dim + g];
            if (held.holds(i) || !held.holds(g) || !isFinite(r)) {
                continue;
            }
            bounded = true;
            const double c = static_cast<double>(rawConstant(r));
            double rest = c - (point[i] - point[g]);
            if (rawIsStrict(r)) {
                double moved = base::nextDoubleDown(rest, EPSILON[9]);
                for (int e = 0; e < 9; ++e) {
                    const double t = base::nextDoubleDown(rest, EPSILON[e]);
                    if (t >= 0) {
                        moved = t;
                        break;
                    }
                }
                rest = moved;
            }
            if (rest < best) {
                best = rest;
                bestStrict = rawIsStrict(r);
                exact = c - (point[i] - held.origin(g));
            }
        }
        if (dim <= 1 || !bounded) {
            maxDelay = infinity;
            if (tracking) {
                *upperValue = infinity;
                *upperStrict = true;
            }
            held.shift(point, 0);
            return true;
        }
        const double total = (p0 - point[0]) + best;
        if (taken == nullptr ? total >= maxDelay : total > maxDelay) {
            maxDelay = total;
            if (tracking && exact >= reached) {
                *upperValue = exact;
                *upperStrict = bestStrict;
                reached = exact;
            }
            held.shift(point, total);
            taken = n;
            n = f.first();
        } else {
            n = n->next;
        }
    }
    held.shift(point, 0);
    return true;
}

uint64_t bitsOf(double x)
{
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// A third of the time some clocks (never the reference clock) stand
// still: their bits in bits, which the answer points into; else null.
const uint32_t* randomStopped(std::mt19937& rng, uint32_t dim, std::vector<uint32_t>& bits)
{
    bits.assign(bitWords(dim), 0);
    if (rng() % 3 != 0) {
        return nullptr;
    }
    for (uint32_t k = 1; k < dim; ++k) {
        if (rng() % 3 == 0) {
            setBit(bits.data(), k);
        }
    }
    return bits.data();
}

// What a federation's window search gives: its answer, delays, window
// ends and strictness, and the point it leaves.
struct WindowAnswer {
    std::vector<double> point;
    double lo = -1, hi = -1, lower = -1, upper = -1;
    bool lowerStrict = false, upperStrict = false, answer = false;
};

// Two searches agree bit for bit, the point they leave included.
void expectSameWindow(const WindowAnswer& plain, const WindowAnswer& other)
{
    ASSERT_EQ(plain.answer, other.answer);
    ASSERT_EQ(bitsOf(plain.lo), bitsOf(other.lo));
    ASSERT_EQ(bitsOf(plain.hi), bitsOf(other.hi));
    ASSERT_EQ(bitsOf(plain.lower), bitsOf(other.lower));
    ASSERT_EQ(bitsOf(plain.upper), bitsOf(other.upper));
    ASSERT_EQ(plain.lowerStrict, other.lowerStrict);
    ASSERT_EQ(plain.upperStrict, other.upperStrict);
    ASSERT_EQ(plain.point.size(), other.point.size());
    for (size_t k = 0; k < plain.point.size(); ++k) {
        ASSERT_EQ(bitsOf(plain.point[k]), bitsOf(other.point[k])) << "clock " << k;
    }
}

// Values near the bounds of a clock: the bound itself, tiny steps either
// side (around the tolerances the search uses), simple fractions, and the
// same offset from several bounds, which makes equal candidates.
double nearBound(std::mt19937& rng, double bound, double sharedOffset)
{
    static const double offsets[] = {0,     0.5,    -0.5,   0.25,  1e-15, -1e-15, 1e-14, -1e-14,
                                     1e-13, -1e-13, 1e-12,  2e-12, 2e-6,  -2e-6,  1e-6,  -1e-6,
                                     1.0 / 3, -1.0 / 7, 3.75, -2.125};
    switch (rng() % 4) {
    case 0:
        return bound - sharedOffset;
    case 1:
        return bound + offsets[rng() % (sizeof offsets / sizeof offsets[0])];
    case 2:
        return std::nextafter(bound, rng() % 2 ? 1e300 : -1e300);
    default:
        return bound - double(rng() % 17) / 8;
    }
}

// A closed zone: random constraints, sometimes with constants at the
// limits of the encoding; empty when `empty`.
dbm_t randomZone(std::mt19937& rng, uint32_t dim, bool empty)
{
    if (empty || dim == 1) {
        if (empty) {
            return dbm_t(dim);
        }
        Matrix m = oracle::initMatrix(1);
        return dbm_t(m.data(), 1);
    }
    const bool limits = rng() % 6 == 0;
    for (;;) {
        Matrix m = oracle::initMatrix(dim);
        const uint32_t n = rng() % (2 * dim + 2);
        for (uint32_t c = 0; c < n; ++c) {
            ClockConstraint k = limits && rng() % 3 == 0 ? oracle::randomLimitConstraint(rng, dim)
                                                         : oracle::randomConstraint(rng, dim, 12);
            RawBound& e = oracle::at(m, dim, k.i, k.j);
            e = std::min(e, k.value);
        }
        if (oracle::referenceClose(m, dim)) {
            return dbm_t(m.data(), dim);
        }
    }
}

// A point around the zone's lower and upper bounds, mostly outside it.
std::vector<double> randomPoint(std::mt19937& rng, const dbm_t& z, uint32_t dim)
{
    std::vector<double> p(dim, 0);
    const double shared = double(rng() % 9) / 4;
    if (rng() % 5 == 0) {
        p[0] = nearBound(rng, 0, shared);
    }
    for (uint32_t j = 1; j < dim; ++j) {
        if (z.isEmpty() || rng() % 8 == 0) {
            p[j] = double(rng() % 4000) / 64;
            continue;
        }
        if (rng() % 60 == 0) {
            const double odd[] = {std::numeric_limits<double>::infinity(), -1e300, 1e300,
                                  std::nan("")};
            p[j] = odd[rng() % 4];
            continue;
        }
        const RawBound lower = z(0, j);
        const RawBound upper = z(j, 0);
        double bound = -double(rawConstant(lower));
        if (isFinite(upper) && rng() % 3 == 0) {
            bound = double(rawConstant(upper));
        }
        p[j] = nearBound(rng, bound, shared);
    }
    return p;
}

// The row and entry tests against the entry test of the whole-matrix
// search as it was written, on values at the tolerance, at the limits of
// the encoding, infinite and not a number.
TEST(DelayWindow, RowTestsAnswerAsTheEntryTests)
{
    std::mt19937 rng(99);
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0,     1,       -1,     0.5,    1e-14, -1e-14, 2e-14,
                             5e-15, 3.0,     1e300,  -1e300, inf,   -inf,   std::nan(""),
                             1e9,   -1073741822.0, 1073741822.5, std::nextafter(1.0, 2.0)};
    const RawBound bounds[] = {RAW_INFINITY, RAW_LOWEST, rawLE(0),   rawLT(0),
                               rawLE(1),     rawLT(1),   rawLE(-1),  rawLT(-1),
                               rawLE(3),     rawLT(3),   rawLE(1073741822), rawLT(-1073741822)};
    const size_t nValues = sizeof values / sizeof values[0];
    const size_t nBounds = sizeof bounds / sizeof bounds[0];
    uint32_t failing = 0;
    for (int round = 0; round < 200000; ++round) {
        const uint32_t n = rng() % 10;
        std::vector<double> point(n);
        std::vector<RawBound> row(n);
        const double xi = values[rng() % nValues] + (rng() % 4 == 0 ? 1e-14 * (rng() % 3) : 0);
        for (uint32_t j = 0; j < n; ++j) {
            point[j] = values[rng() % nValues];
            row[j] = bounds[rng() % nBounds];
        }
        // The entry test as the whole-matrix search made it.
        bool expected = true;
        for (uint32_t j = 0; j < n; ++j) {
            RawBound r = row[j];
            if (!isFinite(r)) {
                continue;
            }
            const double limit = point[j] + static_cast<double>(rawConstant(r));
            if (rawIsStrict(r) ? limit - xi <= 1e-14 : xi - limit >= 1e-14) {
                expected = false;
            }
        }
        const uint32_t from = n == 0 ? 0 : rng() % (n + 1);
        bool expectedFrom = true;
        for (uint32_t j = from; j < n; ++j) {
            expectedFrom = expectedFrom && realBoundHolds(xi, point[j], row[j]);
        }
        ASSERT_EQ(realRowHolds(point.data(), row.data(), 0, n, xi), expected) << round;
        ASSERT_EQ(realRowHolds(point.data(), row.data(), from, n, xi), expectedFrom) << round;
        failing += !expected;
    }
    EXPECT_GT(failing, 50000u);
}

TEST(DelayWindow, AgreesBitForBitWithTheWholeMatrixSearch)
{
    std::mt19937 rng(20261217);
    uint32_t found = 0, inside = 0, none = 0, ties = 0;
    for (int round = 0; round < 40000; ++round) {
        const uint32_t dim = 1 + rng() % 20;
        const dbm_t z = randomZone(rng, dim, rng() % 40 == 0);
        std::vector<double> point = randomPoint(rng, z, dim);
        std::vector<uint32_t> bits;
        const uint32_t* stopped = randomStopped(rng, dim, bits);
        const bool outputs = rng() % 4 != 0;

        std::vector<double> oldPoint = point, newPoint = point;
        double oldDelay = -1, newDelay = -2, oldExact = -3, newExact = -3;
        bool oldStrict = rng() % 2 == 0, newStrict = oldStrict;
        const bool oldAnswer =
            plainDelayBounds(z, oldPoint.data(), dim, oldDelay, outputs ? &oldExact : nullptr,
                             outputs ? &oldStrict : nullptr, stopped);
        const bool newAnswer =
            z.getDelayBounds(newPoint.data(), dim, newDelay, outputs ? &newExact : nullptr,
                             outputs ? &newStrict : nullptr, stopped);

        SCOPED_TRACE(testing::Message() << "round " << round << " dim " << dim);
        ASSERT_EQ(oldAnswer, newAnswer);
        ASSERT_EQ(bitsOf(oldDelay), bitsOf(newDelay)) << oldDelay << " " << newDelay;
        if (outputs) {
            ASSERT_EQ(bitsOf(oldExact), bitsOf(newExact));
            ASSERT_EQ(oldStrict, newStrict);
        }
        for (uint32_t k = 0; k < dim; ++k) {
            ASSERT_EQ(bitsOf(oldPoint[k]), bitsOf(newPoint[k])) << "clock " << k;
            ASSERT_EQ(bitsOf(point[k]), bitsOf(newPoint[k])) << "clock " << k;
        }
        if (!oldAnswer) {
            ++none;
        } else if (oldDelay == 0) {
            ++inside;
        } else {
            ++found;
        }
        // Equal candidates: the first in index order must win, with its
        // own exact value and strictness.
        ties += oldAnswer && oldDelay > 0 && outputs && oldStrict;
    }
    // The cases cover every kind of answer.
    EXPECT_GT(found, 3000u);
    EXPECT_GT(inside, 1000u);
    EXPECT_GT(none, 3000u);
    EXPECT_GT(ties, 300u);
}

// Two clocks that reach their lower bounds at one delay: the strict bound
// decides, in either order; the later bound sets the delay; and a zone that
// a pair of running clocks excludes (x1 - x2 <= 0 with x1 ahead) is reached
// by no delay, whatever the reference clock does (the outputs untouched).
TEST(DelayWindow, TiesAndRunningPairs)
{
    struct Case {
        const char* name;
        std::vector<ClockConstraint> constraints;  // besides the lower bounds >= 0
        std::vector<double> point;
        bool answer;
        double delay;
        double exact;
        bool strict;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        // x1 > 2 and x2 >= 2 from (0, 1, 1): both reach theirs after 1;
        // the strict one comes first in index order and its step decides.
        {"strict first",
         {{0, 1, rawLT(-2)}, {0, 2, rawLE(-2)}},
         {0, 1, 1},
         true,
         base::nextDoubleUp(1, 2e-6),
         1,
         true},
        {"non-strict first",
         {{0, 1, rawLE(-2)}, {0, 2, rawLT(-2)}},
         {0, 1, 1},
         true,
         base::nextDoubleUp(1, 2e-6),
         1,
         true},
        {"later bound wins",
         {{0, 1, rawLE(-2)}, {0, 2, rawLE(-5)}},
         {0, 1, 1},
         true,
         4,
         4,
         false},
        {"running pair excludes",
         {{0, 1, rawLE(-2)}, {1, 2, rawLE(0)}},
         {0, 1, 0.5},
         false,
         inf,
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t dim = uint32_t(c.point.size());
        Matrix m = oracle::initMatrix(dim);
        for (const ClockConstraint& k : c.constraints) {
            oracle::at(m, dim, k.i, k.j) = std::min(oracle::at(m, dim, k.i, k.j), k.value);
        }
        ASSERT_TRUE(oracle::referenceClose(m, dim));
        const dbm_t z(m.data(), dim);
        std::vector<double> p = c.point;
        double delay = 0, exact = 0;
        bool strict = false;
        EXPECT_EQ(z.getDelayBounds(p.data(), dim, delay, &exact, &strict), c.answer);
        EXPECT_EQ(delay, c.delay);
        EXPECT_EQ(exact, c.exact);
        EXPECT_EQ(strict, c.strict);
        EXPECT_EQ(p, c.point);
    }
}

// x stands still while y runs, and x - y < 0 (or x - y < -1) holds just
// after the delay that reaches the bound.  The first test past the bound
// must move x: at values of 2^15 and more a step of 2e-12 is lost in
// rounding, and the window was then missed.
TEST(DelayWindow, StrictBoundAgainstAHeldClockOpensAtAnyValue)
{
    const uint32_t dim = 3;
    uint32_t stopped[1] = {0};
    setBit(stopped, 1);
    const struct Case {
        double value;
        int32_t bound;  // x - y < bound
        double start;   // where the window's bound lies
    } cases[] = {
        {5, 0, 0},         {32767, 0, 0},       {32769, 0, 0},
        {40000.5, 0, 0},   {1 << 20, 0, 0},     {1073741822, 0, 0},
        {40000, -1, 1},    {1073741800, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " bound " << c.bound);
        Matrix m = oracle::initMatrix(dim);
        oracle::at(m, dim, 1, 2) = rawLT(c.bound);
        ASSERT_TRUE(oracle::referenceClose(m, dim));
        const dbm_t z(m.data(), dim);
        // y starts where x is: the bound needs a delay of c.start and a bit.
        std::vector<double> p = {0, c.value, c.value};
        double delay = 0, exact = 0;
        bool strict = false;
        ASSERT_TRUE(z.getDelayBounds(p.data(), dim, delay, &exact, &strict, stopped));
        EXPECT_EQ(delay, base::nextDoubleUp(c.start, 2e-6));
        EXPECT_EQ(exact, c.start);
        EXPECT_TRUE(strict);
        EXPECT_EQ(p, (std::vector<double>{0, c.value, c.value}));
    }
}

// The window of a federation (its start from every DBM, its end through
// the DBMs that continue it) against the same search over whole matrices.
TEST(DelayWindow, FederationWindowsAgreeBitForBit)
{
    std::mt19937 rng(1712);
    uint32_t windows = 0, chained = 0;
    for (int round = 0; round < 20000; ++round) {
        const uint32_t dim = 1 + rng() % 12;
        fed_t f(dim);
        const uint32_t parts = 1 + rng() % 4;
        dbm_t first = randomZone(rng, dim, false);
        f.unionWithDbm(first);
        for (uint32_t p = 1; p < parts; ++p) {
            f.unionWithDbm(randomZone(rng, dim, false));
        }
        std::vector<double> point = randomPoint(rng, first, dim);
        std::vector<uint32_t> bits;
        const uint32_t* stopped = randomStopped(rng, dim, bits);
        const bool outputs = rng() % 4 != 0;
        WindowAnswer plain, fast;
        plain.point = fast.point = point;
        plain.answer = plainFedDelayBounds(
            f, plain.point.data(), dim, plain.lo, plain.hi, outputs ? &plain.lower : nullptr,
            outputs ? &plain.lowerStrict : nullptr, outputs ? &plain.upper : nullptr,
            outputs ? &plain.upperStrict : nullptr, stopped);
        fast.answer = f.getDelayBounds(
            fast.point.data(), dim, fast.lo, fast.hi, outputs ? &fast.lower : nullptr,
            outputs ? &fast.lowerStrict : nullptr, outputs ? &fast.upper : nullptr,
            outputs ? &fast.upperStrict : nullptr, stopped);
        SCOPED_TRACE(testing::Message() << "round " << round << " dim " << dim);
        ASSERT_NO_FATAL_FAILURE(expectSameWindow(plain, fast));
        windows += plain.answer && std::isfinite(plain.hi);
        chained += plain.answer && f.size() > 1 && plain.hi > plain.lo;
    }
    EXPECT_GT(windows, 500u);
    EXPECT_GT(chained, 2000u);
}

// The entries between running clocks, tested one by one.
bool plainRunningEntriesHold(const double* point, const RawBound* m, uint32_t dim,
                             const uint32_t* stopped)
{
    auto running = [stopped](uint32_t k) {
        return k != 0 && (stopped == nullptr || !testBit(stopped, k));
    };
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            if (running(i) && running(j) &&
                !realBoundHolds(point[i], point[j], m[size_t(i) * dim + j])) {
                return false;
            }
        }
    }
    return true;
}

// Told of a matrix whose running entries the point meets, the search skips
// the rows equal to its rows and must still answer as the whole-matrix
// search does.  The DBMs are that matrix tightened by a few constraints,
// so that most rows are equal and the changed ones decide: often they
// shut the point out (a running pair fails where the holding matrix's
// entry held), and a skipped row that differed would go unnoticed.
TEST(DelayWindow, WindowsBesideAHoldingMatrixAgreeBitForBit)
{
    std::mt19937 rng(4711);
    uint32_t windows = 0, shutOut = 0, tried = 0;
    for (int round = 0; round < 20000; ++round) {
        // Rows longer than a block of the comparison too.
        const uint32_t dim = rng() % 4 == 0 ? 14 + rng() % 30 : 2 + rng() % 11;
        std::vector<uint32_t> bits;
        const uint32_t* stopped = randomStopped(rng, dim, bits);
        const dbm_t holding = randomZone(rng, dim, false);
        std::vector<double> point = randomPoint(rng, holding, dim);
        if (!plainRunningEntriesHold(point.data(), holding.getMatrix(), dim, stopped)) {
            continue;
        }
        ++tried;
        fed_t f(dim);
        const uint32_t parts = 1 + rng() % 3;
        for (uint32_t p = 0; p < parts; ++p) {
            if (p > 0 && rng() % 4 == 0) {
                f.unionWithDbm(randomZone(rng, dim, false));
                continue;
            }
            dbm_t d = holding;
            const uint32_t n = rng() % 3;
            for (uint32_t c = 0; c < n && !d.isEmpty(); ++c) {
                const ClockConstraint k = oracle::randomConstraint(rng, dim, 12);
                d.constrain(uint32_t(k.i), uint32_t(k.j), k.value);
            }
            if (!d.isEmpty()) {
                f.unionWithDbm(d);
            }
        }
        WindowAnswer plain, beside;
        plain.point = beside.point = point;
        plain.answer = plainFedDelayBounds(f, plain.point.data(), dim, plain.lo, plain.hi,
                                           &plain.lower, &plain.lowerStrict, &plain.upper,
                                           &plain.upperStrict, stopped);
        beside.answer = f.getDelayBoundsBeside(
            holding.getMatrix(), beside.point.data(), dim, beside.lo, beside.hi, &beside.lower,
            &beside.lowerStrict, &beside.upper, &beside.upperStrict, stopped);
        SCOPED_TRACE(testing::Message() << "round " << round << " dim " << dim);
        ASSERT_NO_FATAL_FAILURE(expectSameWindow(plain, beside));
        windows += plain.answer;
        bool anyRunningFails = false;
        for (const FedNode* n = f.first(); n != nullptr; n = n->next) {
            anyRunningFails = anyRunningFails ||
                              !plainRunningEntriesHold(point.data(), n->dbm.getMatrix(), dim, stopped);
        }
        shutOut += anyRunningFails;
    }
    EXPECT_GT(tried, 5000u);
    EXPECT_GT(windows, 1000u);
    EXPECT_GT(shutOut, 1000u);
}

} // namespace
