// Independent checks for the zone tests: a reference closure in 64-bit
// arithmetic, random constraint systems, and point-set semantics over a
// grid of clock valuations in units of 1/scale.
#ifndef VESKAR_TESTS_DBM_ORACLE_H
#define VESKAR_TESTS_DBM_ORACLE_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dbm/constraints.h"

namespace oracle {

using dbm::RawBound;
typedef std::vector<RawBound> Matrix;
typedef std::vector<int64_t> Point;  // point[0] = 0, in units of 1/scale

const RawBound INF = dbm::RAW_INFINITY;

inline RawBound& at(Matrix& m, uint32_t dim, uint32_t i, uint32_t j)
{
    return m[size_t(i) * dim + j];
}

inline RawBound at(const Matrix& m, uint32_t dim, uint32_t i, uint32_t j)
{
    return m[size_t(i) * dim + j];
}

inline Matrix initMatrix(uint32_t dim)
{
    Matrix m(size_t(dim) * dim, INF);
    for (uint32_t j = 0; j < dim; ++j) {
        m[j] = 1;
        m[size_t(j) * dim + j] = 1;
    }
    return m;
}

// Raw bounds in 64 bits, with NONE for no bound: exact beyond the range of
// the 32-bit encoding.
typedef std::vector<int64_t> Wide;
const int64_t NONE = INT64_MAX;
// The finite 32-bit bounds: constants within +-1073741822.
const int64_t LARGEST = int64_t(INF) - 1;
const int64_t LOWEST = 1 - LARGEST;

inline Wide widen(const Matrix& m)
{
    Wide w(m.size());
    for (size_t x = 0; x < m.size(); ++x) {
        w[x] = m[x] >= INF ? NONE : int64_t(m[x]);
    }
    return w;
}

// Beyond the range: no bound above it, the lowest bound below it.
inline RawBound saturate(int64_t v)
{
    return v > LARGEST ? INF : v < LOWEST ? RawBound(LOWEST) : RawBound(v);
}

inline Matrix narrow(const Wide& w)
{
    Matrix m(w.size());
    for (size_t x = 0; x < w.size(); ++x) {
        m[x] = saturate(w[x]);
    }
    return m;
}

// Floyd-Warshall over (constant, strictness) pairs in 64 bits; false when
// the matrix is empty (then the content is unspecified).
inline bool closeWide(Wide& w, uint32_t dim)
{
    auto add = [](int64_t a, int64_t b) { return a + b - ((a | b) & 1); };
    for (uint32_t k = 0; k < dim; ++k) {
        for (uint32_t i = 0; i < dim; ++i) {
            for (uint32_t j = 0; j < dim; ++j) {
                int64_t a = w[size_t(i) * dim + k];
                int64_t b = w[size_t(k) * dim + j];
                if (a != NONE && b != NONE) {
                    w[size_t(i) * dim + j] = std::min(w[size_t(i) * dim + j], add(a, b));
                }
            }
        }
        // Stop at the first negative cycle: path sums stay bounded before it.
        for (uint32_t i = 0; i < dim; ++i) {
            if (w[size_t(i) * dim + i] < 1) {
                return false;
            }
        }
    }
    return true;
}

// The exact closure, saturated into the range of the encoding.
inline bool referenceClose(Matrix& m, uint32_t dim)
{
    Wide w = widen(m);
    if (!closeWide(w, dim)) {
        return false;
    }
    m = narrow(w);
    return true;
}

// The seed of a random test: its own default plus DBM_TEST_SEED when set,
// so that a run with another value draws other cases throughout.
inline uint32_t testSeed(uint32_t base)
{
    const char* s = std::getenv("DBM_TEST_SEED");
    return base + (s != nullptr ? uint32_t(std::strtoul(s, nullptr, 10)) : 0u);
}

// The rounds of a random test: its default times DBM_TEST_ROUNDS when set.
inline int testRounds(int base)
{
    const char* s = std::getenv("DBM_TEST_ROUNDS");
    const long factor = s != nullptr ? std::strtol(s, nullptr, 10) : 1;
    return base * int(factor > 0 ? factor : 1);
}

// A random constraint over x_i - x_j, |constant| <= maxC.
inline dbm::ClockConstraint randomConstraint(std::mt19937& rng, uint32_t dim, int32_t maxC)
{
    uint32_t i = rng() % dim;
    uint32_t j = rng() % (dim - 1);
    if (j >= i) {
        ++j;
    }
    int32_t c = int32_t(rng() % uint32_t(2 * maxC + 1)) - maxC;
    return {int32_t(i), int32_t(j), dbm::rawBound(c, rng() % 2 == 0)};
}

// A constant at or near the largest one the clock constraints admit
// (1073741822), its half (sums of two stay in range), or a small one,
// either sign.
inline int32_t limitConstant(std::mt19937& rng)
{
    const int32_t limit = 1073741822;
    const int32_t values[] = {limit, limit - 1, limit - 2, limit / 2, limit / 2 + 1, 0, 1, 2};
    const int32_t v = values[rng() % 8];
    return rng() % 2 ? v : -v;
}

inline dbm::ClockConstraint randomLimitConstraint(std::mt19937& rng, uint32_t dim)
{
    dbm::ClockConstraint k = randomConstraint(rng, dim, 0);
    k.value = dbm::rawBound(limitConstant(rng), rng() % 2 == 0);
    return k;
}

// The minimal constraint graph of a closed zone, as bits x = i * dim + j,
// by its definition: clocks whose differences are fixed form a class, kept
// as one cycle through its members in index order from the lowest; between
// the lowest members of the classes, a finite bound stays unless a path
// through a third class implies it.  Matrices that may hold saturated
// bounds (saturated: true) keep every finite bound.
inline std::vector<bool> referenceMinimalGraph(const Matrix& m, uint32_t dim, bool saturated)
{
    std::vector<bool> bits(size_t(dim) * dim, false);
    if (dim == 2) {
        bits[1] = true;
        bits[2] = m[2] < INF;
        return bits;
    }
    if (saturated) {
        for (uint32_t x = 0; x < dim * dim; ++x) {
            bits[x] = x % (dim + 1) != 0 && m[x] < INF;
        }
        return bits;
    }
    std::vector<uint32_t> leaderOf(dim);
    std::vector<uint32_t> leaders;
    for (uint32_t k = 0; k < dim; ++k) {
        leaderOf[k] = k;
        for (uint32_t l : leaders) {
            if (int64_t(dbm::rawConstant(at(m, dim, l, k))) + dbm::rawConstant(at(m, dim, k, l)) == 0) {
                leaderOf[k] = l;
                break;
            }
        }
        if (leaderOf[k] == k) {
            leaders.push_back(k);
        }
    }
    for (uint32_t i : leaders) {
        for (uint32_t j : leaders) {
            const int64_t mij = at(m, dim, i, j);
            if (i == j || mij >= INF) {
                continue;
            }
            bool implied = false;
            for (uint32_t k : leaders) {
                const int64_t mik = at(m, dim, i, k);
                const int64_t mkj = at(m, dim, k, j);
                implied = implied || (k != i && k != j && mik < INF && mkj < INF &&
                                      mij >= mik + mkj - ((mik | mkj) & 1));
            }
            bits[size_t(i) * dim + j] = !implied;
        }
    }
    for (uint32_t l : leaders) {
        uint32_t from = l;
        for (uint32_t k = l + 1; k < dim; ++k) {
            if (leaderOf[k] == l) {
                bits[size_t(from) * dim + k] = true;
                from = k;
            }
        }
        if (from != l) {
            bits[size_t(from) * dim + l] = true;
        }
    }
    return bits;
}

// A random closed non-empty DBM with constants within maxC.
inline Matrix randomDbm(std::mt19937& rng, uint32_t dim, int32_t maxC, uint32_t constraints)
{
    for (;;) {
        Matrix m = initMatrix(dim);
        if (dim >= 2) {
            for (uint32_t c = 0; c < constraints; ++c) {
                dbm::ClockConstraint k = randomConstraint(rng, dim, maxC);
                RawBound& e = at(m, dim, k.i, k.j);
                e = std::min(e, k.value);
            }
        }
        if (referenceClose(m, dim)) {
            return m;
        }
    }
}

// Whether the point satisfies every bound of the (not necessarily closed)
// matrix.
inline bool contains(const Matrix& m, uint32_t dim, const Point& p, int64_t scale)
{
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            RawBound r = at(m, dim, i, j);
            if (r >= INF) {
                continue;
            }
            int64_t diff = p[i] - p[j];
            int64_t bound = int64_t(r >> 1) * scale;
            if (diff > bound || (diff == bound && (r & 1) == 0)) {
                return false;
            }
        }
    }
    return true;
}

// A bound on a real unknown: value and strictness; the interval of d.
struct Interval {
    int64_t lower = 0;
    bool lowerStrict = false;
    int64_t upper = INT64_MAX;
    bool upperStrict = false;
    bool feasible = true;

    void below(int64_t v, bool strict)  // d < v or d <= v
    {
        if (v < upper || (v == upper && strict)) {
            upper = v;
            upperStrict = strict;
        }
    }
    void above(int64_t v, bool strict)
    {
        if (v > lower || (v == lower && strict)) {
            lower = v;
            lowerStrict = strict;
        }
    }
    bool nonEmpty() const
    {
        return feasible &&
               (lower < upper || (lower == upper && !lowerStrict && !upperStrict));
    }
};

// The d >= 0 that put p + sign * rate * d into the matrix (rate[i] 1 for a
// clock that moves, 0 for one that stands still; rate[0] = 0): an interval,
// since the matrix is convex.
inline Interval shiftInterval(const Matrix& m, uint32_t dim, const Point& p, int64_t scale,
                              const std::vector<int>& rate, int sign)
{
    Interval d;
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            RawBound r = at(m, dim, i, j);
            if (i == j || r >= INF) {
                continue;
            }
            bool strict = (r & 1) == 0;
            int64_t bound = int64_t(r >> 1) * scale - (p[i] - p[j]);
            int a = sign * (rate[i] - rate[j]);  // (p_i - p_j) + a d  < or <=  c
            if (a == 0) {
                if (bound < 0 || (bound == 0 && strict)) {
                    d.feasible = false;
                }
            } else if (a > 0) {
                d.below(bound, strict);
            } else {
                d.above(-bound, strict);
            }
        }
    }
    return d;
}

// Whether some d >= 0 puts p + sign * rate * d into the matrix.
inline bool reachesByShift(const Matrix& m, uint32_t dim, const Point& p, int64_t scale,
                           const std::vector<int>& rate, int sign)
{
    return shiftInterval(m, dim, p, scale, rate, sign).nonEmpty();
}

// Whether some value v of clock k (v >= 0, and v >= p_k or v <= p_k when
// asked) puts p into the matrix.
enum Side { ANY, NOT_BELOW, NOT_ABOVE };
inline bool reachesByClockValue(const Matrix& m, uint32_t dim, const Point& p, int64_t scale,
                                uint32_t k, Side side)
{
    Interval v;
    if (side == NOT_BELOW) {
        v.above(p[k], false);
    } else if (side == NOT_ABOVE) {
        v.below(p[k], false);
    }
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            RawBound r = at(m, dim, i, j);
            if (i == j || r >= INF) {
                continue;
            }
            bool strict = (r & 1) == 0;
            int64_t c = int64_t(r >> 1) * scale;
            if (i == k) {
                v.below(c + p[j], strict);  // v - p_j < c
            } else if (j == k) {
                v.above(p[i] - c, strict);  // p_i - v < c
            } else {
                int64_t diff = p[i] - p[j];
                if (diff > c || (diff == c && strict)) {
                    v.feasible = false;
                }
            }
        }
    }
    return v.nonEmpty();
}

// Calls f on every grid point with clocks 0 .. range (in whole units).
inline void forEachPoint(uint32_t dim, int64_t scale, int64_t range,
                         const std::function<void(const Point&)>& f)
{
    Point p(dim, 0);
    const int64_t top = range * scale;
    if (dim <= 1) {
        f(p);
        return;
    }
    for (;;) {
        f(p);
        uint32_t i = 1;
        while (i < dim && p[i] == top) {
            p[i] = 0;
            ++i;
        }
        if (i == dim) {
            return;
        }
        ++p[i];
    }
}

// Step 1/(2n) meets every region of n - 1 clocks.
inline int64_t gridScale(uint32_t dim)
{
    return 2 * int64_t(std::max(dim, 2u));
}

inline std::string show(const Matrix& m, uint32_t dim)
{
    std::string s;
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            RawBound r = at(m, dim, i, j);
            s += r >= INF ? std::string("INF") : std::to_string(r);
            s += j + 1 < dim ? " " : "\n";
        }
    }
    return s;
}

inline std::string show(const Point& p)
{
    std::string s = "(";
    for (size_t i = 1; i < p.size(); ++i) {
        s += std::to_string(p[i]) + (i + 1 < p.size() ? "," : "");
    }
    return s + ")";
}

} // namespace oracle

#endif
