// Zones of at most 16 clocks on rows of 16-bit lanes: the steps shared by
// the closures and the minimal-graph analysis that run on them.  A row is
// V vectors of 8 lanes (W = 8 * V lanes, clock j in lane j).  Each routine
// keeps its own value for "no bound" (a path's sum with it must stay above
// every path that routine meets), so the steps take it as an argument.
// Internal to the zone library.
#ifndef VESKAR_DBM_NARROW_LANES_H
#define VESKAR_DBM_NARROW_LANES_H

#if defined(__SSE2__)

#include <cstdint>

#include <emmintrin.h>

#include "dbm/constraints.h"

namespace dbm {
namespace narrow {

// Lanes of vector v below clock dim.
inline __m128i lanesBelow(uint32_t dim, uint32_t v)
{
    return _mm_cmpgt_epi16(_mm_set1_epi16(int16_t(dim - 8 * v)),
                           _mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0));
}

inline __m128i* lanes(int16_t* rows, uint32_t i, uint32_t v, uint32_t w)
{
    return reinterpret_cast<__m128i*>(rows + i * w + 8 * v);
}

inline const __m128i* lanes(const int16_t* rows, uint32_t i, uint32_t v, uint32_t w)
{
    return reinterpret_cast<const __m128i*>(rows + i * w + 8 * v);
}

// The first step of packing a dim x dim matrix into rows of W lanes: the
// matrix as 16-bit values in a row (at `packed`, 16-byte aligned, room
// for W * W + W), each bound saturated (no bound to 0x7fff), and a row of
// zeros after it, which the rows' lanes read past the matrix.  With
// Magnitude, answers the bits of the finite bounds' magnitudes (v or -v -
// 1), the caller's test that they fit; else 0.
template <uint32_t V, bool Magnitude>
__attribute__((always_inline)) inline uint32_t packMatrix(const RawBound* m, uint32_t dim,
                                                          int16_t* packed)
{
    const uint32_t n = dim * dim;
    const __m128i infinity = _mm_set1_epi32(RAW_INFINITY);
    __m128i magnitude = _mm_setzero_si128();
    uint32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x + 4));
        if (Magnitude) {
            const __m128i ma = _mm_and_si128(_mm_xor_si128(a, _mm_srai_epi32(a, 31)),
                                             _mm_cmplt_epi32(a, infinity));
            const __m128i mb = _mm_and_si128(_mm_xor_si128(b, _mm_srai_epi32(b, 31)),
                                             _mm_cmplt_epi32(b, infinity));
            magnitude = _mm_or_si128(magnitude, _mm_or_si128(ma, mb));
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(packed + x), _mm_packs_epi32(a, b));
    }
    uint32_t tail = 0;
    for (; x < n; ++x) {
        const RawBound r = m[x];
        if (isFinite(r)) {
            if (Magnitude) {
                tail |= static_cast<uint32_t>(r ^ (r >> 31));
            }
            packed[x] = int16_t(r);
        } else {
            packed[x] = int16_t(0x7fff);
        }
    }
    for (uint32_t v = 0; v < V; ++v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(packed + n + 8 * v), _mm_setzero_si128());
    }
    if (!Magnitude) {
        return 0;
    }
    magnitude = _mm_or_si128(magnitude, _mm_shuffle_epi32(magnitude, 0x4e));
    magnitude = _mm_or_si128(magnitude, _mm_shuffle_epi32(magnitude, 0xb1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(magnitude)) | tail;
}

// The second step: the packed matrix as rows of W lanes at `rows` (16-byte
// aligned), 0x7fff in the lanes beyond the last clock.  each(k, v, lanes)
// sees each vector as it is stored, for the caller's terms of row k.
template <uint32_t V, typename Each>
__attribute__((always_inline)) inline void spreadRows(const int16_t* packed, uint32_t dim,
                                                      int16_t* rows, Each each)
{
    constexpr uint32_t W = 8 * V;
    const __m128i noBound = _mm_set1_epi16(0x7fff);
    __m128i inside[V];
    __m128i outside[V];
    for (uint32_t v = 0; v < V; ++v) {
        inside[v] = lanesBelow(dim, v);
        outside[v] = _mm_andnot_si128(inside[v], noBound);
    }
    for (uint32_t k = 0; k < dim; ++k) {
        for (uint32_t v = 0; v < V; ++v) {
            const __m128i r = _mm_or_si128(
                _mm_and_si128(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + k * dim + 8 * v)),
                    inside[v]),
                outside[v]);
            _mm_store_si128(lanes(rows, k, v, W), r);
            each(k, v, r);
        }
    }
}

// Each lane of r above `above` as `value`, the others as they are.
inline __m128i replaceAbove(__m128i r, __m128i above, __m128i value)
{
    const __m128i beyond = _mm_cmpgt_epi16(r, above);
    return _mm_or_si128(_mm_andnot_si128(beyond, r), _mm_and_si128(beyond, value));
}

// The terms of a pivot row k that a path from i through k adds to mik: the
// row's bounds when mik is non-strict, each with its lowest bit cleared
// when mik is strict; with mik's own lowest bit cleared (start) the lane
// sum is then the raw sum of the two bounds, without a test per lane.
template <uint32_t V>
struct PivotTerms {
    __m128i nonStrict[V];
    __m128i strict[V];

    // Lane vector v of the row (its "no bound" already as the caller wants
    // it added).
    void set(uint32_t v, __m128i row)
    {
        nonStrict[v] = row;
        strict[v] = _mm_and_si128(row, _mm_set1_epi16(int16_t(~1)));
    }

    const __m128i* through(int32_t mik) const { return (mik & 1) ? nonStrict : strict; }
};

inline __m128i start(int32_t mik)
{
    return _mm_set1_epi16(int16_t(mik & ~1));
}

// Lane sums of a start and a pivot's terms: plain where "no bound" plus any
// path stays in range, saturating where "no bound" is 0x7fff.
struct PlainSum {
    static __m128i add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
};

struct SaturatingSum {
    static __m128i add(__m128i a, __m128i b) { return _mm_adds_epi16(a, b); }
};

// Row i (W lanes at `row`) tightened through the pivot whose terms are
// given, mik being row i's bound into the pivot.
template <uint32_t V, typename Sum>
__attribute__((always_inline)) inline void relax(int16_t* row, const PivotTerms<V>& terms,
                                                 int32_t mik)
{
    const __m128i* t = terms.through(mik);
    const __m128i s = start(mik);
    for (uint32_t v = 0; v < V; ++v) {
        __m128i* p = reinterpret_cast<__m128i*>(row + 8 * v);
        _mm_store_si128(p, _mm_min_epi16(_mm_load_si128(p), Sum::add(s, t[v])));
    }
}

// dim bounds of a row of lanes back to raw bounds at `out`, every lane above
// `above` as no bound.
__attribute__((always_inline)) inline void widenRow(const int16_t* row, uint32_t dim, int16_t above,
                                                   RawBound* out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i above32 = _mm_set1_epi32(above);
    const __m128i infinity = _mm_set1_epi32(RAW_INFINITY);
    uint32_t j = 0;
    for (; j + 4 <= dim; j += 4) {
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + j));
        const __m128i wide = _mm_unpacklo_epi16(x, _mm_cmpgt_epi16(zero, x));
        const __m128i beyond = _mm_cmpgt_epi32(wide, above32);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j),
                         _mm_or_si128(_mm_andnot_si128(beyond, wide),
                                      _mm_and_si128(beyond, infinity)));
    }
    for (; j < dim; ++j) {
        out[j] = row[j] > above ? RAW_INFINITY : RawBound(row[j]);
    }
}

} // namespace narrow
} // namespace dbm

#endif

#endif
