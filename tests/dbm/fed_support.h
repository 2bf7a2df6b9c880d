// Federation-level checks over the point-set oracle: random federations,
// and the exact set of grid points a federation describes.
#ifndef VESKAR_TESTS_DBM_FED_SUPPORT_H
#define VESKAR_TESTS_DBM_FED_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "dbm/dbm.h"
#include "dbm/fed.h"
#include "oracle.h"

namespace oracle {

inline Matrix matrixOf(const dbm::dbm_t& d)
{
    const uint32_t dim = d.getDimension();
    return Matrix(d.getMatrix(), d.getMatrix() + size_t(dim) * dim);
}

// One clock: lo <= x <= hi (hi < 0: no upper bound), strictness by flags.
inline dbm::dbm_t box(int32_t lo, bool loStrict, int32_t hi, bool hiStrict)
{
    Matrix m = initMatrix(2);
    m[1] = dbm::rawBound(-lo, loStrict);
    if (hi >= 0) {
        m[2] = dbm::rawBound(hi, hiStrict);
    }
    return dbm::dbm_t(m.data(), 2);
}

// Two clocks, x in [xl, xh] and y in [yl, yh], all non-strict.
inline dbm::dbm_t box2(int32_t xl, int32_t xh, int32_t yl, int32_t yh)
{
    Matrix m = initMatrix(3);
    at(m, 3, 0, 1) = dbm::rawLE(-xl);
    at(m, 3, 1, 0) = dbm::rawLE(xh);
    at(m, 3, 0, 2) = dbm::rawLE(-yl);
    at(m, 3, 2, 0) = dbm::rawLE(yh);
    EXPECT_TRUE(referenceClose(m, 3));
    return dbm::dbm_t(m.data(), 3);
}

// Every clock >= 0 and the constraints (empty marker when they conflict).
inline dbm::dbm_t zoneOf(uint32_t dim, std::initializer_list<dbm::ClockConstraint> constraints)
{
    dbm::dbm_t d(dim);
    d.setInit();
    d.constrainAll(constraints.begin(), uint32_t(constraints.size()));
    return d;
}

// The DBMs in this list order.
inline dbm::fed_t fedOf(std::initializer_list<dbm::dbm_t> list)
{
    dbm::fed_t f(list.begin()->getDimension());
    for (const dbm::dbm_t& d : list) {
        dbm::fed_t one(d);
        f.appendAll(one);
    }
    return f;
}

inline dbm::dbm_t randomHandle(std::mt19937& rng, uint32_t dim, int32_t maxC)
{
    Matrix m = randomDbm(rng, dim, maxC, 1 + rng() % (2 * dim));
    return dbm::dbm_t(m.data(), dim);
}

// n random DBMs in this list order, overlaps and inclusions kept.
inline dbm::fed_t randomFed(std::mt19937& rng, uint32_t dim, uint32_t n, int32_t maxC)
{
    dbm::fed_t f(dim);
    for (uint32_t k = 0; k < n; ++k) {
        dbm::fed_t one(randomHandle(rng, dim, maxC));
        f.appendAll(one);
    }
    return f;
}

inline bool fedContains(const dbm::fed_t& f, const Point& p, int64_t scale)
{
    const uint32_t dim = f.getDimension();
    for (const dbm::FedNode* n = f.first(); n != nullptr; n = n->next) {
        if (contains(matrixOf(n->dbm), dim, p, scale)) {
            return true;
        }
    }
    return false;
}

// One bit per grid point (clocks 0 .. range): the set a federation means.
inline std::vector<bool> pointSet(const dbm::fed_t& f, int64_t scale, int64_t range)
{
    std::vector<bool> set;
    forEachPoint(f.getDimension(), scale, range,
                 [&](const Point& p) { set.push_back(fedContains(f, p, scale)); });
    return set;
}

// Point sets: a or b, or (andNot) a and not b.
inline std::vector<bool> setOr(const std::vector<bool>& a, const std::vector<bool>& b,
                               bool andNot)
{
    std::vector<bool> r(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        r[i] = andNot ? a[i] && !b[i] : a[i] || b[i];
    }
    return r;
}

inline std::vector<bool> setAnd(const std::vector<bool>& a, const std::vector<bool>& b)
{
    std::vector<bool> r(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        r[i] = a[i] && b[i];
    }
    return r;
}

inline bool anyPoint(const std::vector<bool>& a)
{
    return std::find(a.begin(), a.end(), true) != a.end();
}

inline bool subsetOf(const std::vector<bool>& a, const std::vector<bool>& b)
{
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] && !b[i]) {
            return false;
        }
    }
    return true;
}

// The grid of a random federation test: constants within maxC (1 from
// dimension 4 on, where the grid grows fast), points in units of 1/scale
// with every clock up to range.  Every non-empty zone built from these
// constants has a point below the range: closure sums at most dim - 1
// constants.
struct Grid {
    explicit Grid(uint32_t dim, int32_t smallDimC = 3)
        : dim(dim), maxC(dim <= 3 ? smallDimC : 1), scale(gridScale(dim)),
          range(int64_t(dim - 1) * maxC + 1)
    {
    }
    std::vector<bool> points(const dbm::fed_t& f) const { return pointSet(f, scale, range); }

    uint32_t dim;
    int32_t maxC;
    int64_t scale;
    int64_t range;
};

// Every DBM of the list is closed, non-empty and of the record's dimension,
// and the size matches the list.
inline std::string checkInvariants(const dbm::fed_t& f)
{
    const uint32_t dim = f.getDimension();
    uint32_t n = 0;
    for (const dbm::FedNode* node = f.first(); node != nullptr; node = node->next, ++n) {
        if (node->dbm.isEmpty()) {
            return "empty marker in the list";
        }
        if (node->dbm.getDimension() != dim) {
            return "DBM of another dimension";
        }
        Matrix m = matrixOf(node->dbm);
        Matrix c = m;
        if (!referenceClose(c, dim) || c != m) {
            return "DBM not closed or empty:\n" + show(m, dim);
        }
    }
    return n == f.size() ? "" : "size does not match the list";
}

inline std::vector<uintptr_t> words(const dbm::fed_t& f)
{
    std::vector<uintptr_t> w;
    for (const dbm::FedNode* n = f.first(); n != nullptr; n = n->next) {
        w.push_back(n->dbm.getWord());
    }
    return w;
}

} // namespace oracle

#endif
