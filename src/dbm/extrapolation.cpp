#include "dbm/extrapolation.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dbm/raw.h"
#include "dbm/scratch.h"

namespace dbm {

namespace {

// -c in 64 bits, so no vector entry can overflow it.
inline int64_t negated(int32_t c)
{
    return -int64_t(c);
}

// The bound "< -c" (x_i > c for a lower bound), or <= 0 for a negative c.
inline RawBound widenedLower(int32_t c)
{
    return c >= 0 ? rawLT(static_cast<int32_t>(0u - static_cast<uint32_t>(c))) : RAW_LE_ZERO;
}

// The common shape of the max-bounds and LU extrapolations: lower caps the
// constants of row i, upper the negated constants of column j.
void extrapolateBounds(RawBound* m, uint32_t dim, const int32_t* lower, const int32_t* upper)
{
    if (dim <= 1) {
        return;
    }
    bool changed = false;
    for (uint32_t i = 1; i < dim; ++i) {
        if (rawConstant(m[i]) < negated(upper[i])) {
            m[i] = widenedLower(upper[i]);
            changed |= upper[i] > MINUS_INFINITY;
        }
    }
    for (uint32_t i = 1; i < dim; ++i) {
        RawBound* mi = m + size_t(i) * dim;
        for (uint32_t j = 0; j < dim; ++j) {
            if (j == i) {
                continue;
            }
            if (upper[j] == MINUS_INFINITY) {
                mi[j] = mi[0];  // column 0 is done first in the row
                continue;
            }
            const int32_t c = rawConstant(mi[j]);
            if (isFinite(mi[j]) && c > lower[i]) {
                mi[j] = RAW_INFINITY;
                changed |= lower[i] > MINUS_INFINITY;
            } else if (c < negated(upper[j])) {
                mi[j] = rawLT(static_cast<int32_t>(0u - static_cast<uint32_t>(upper[j])));
                changed = true;
            }
        }
    }
    if (changed) {
        closeThroughBoundedClocks(m, dim, lower, upper);
    }
}

#if defined(__SSE2__)
// Row i of the LU widening, four entries a step (the last four taken again
// where dim is no multiple of four: a dropped entry stays dropped and
// counts once): entries above the row's constant and (with Dropped) those
// in dropped columns go.  Whether a finite entry went.
template <bool Dropped>
bool widenRow(RawBound* mi, uint32_t dim, uint32_t i, int32_t lower, const int32_t* dropped)
{
    // The diagonal is no bound to drop: none while the row is read.
    const RawBound diagonal = mi[i];
    mi[i] = RAW_INFINITY;
    const __m128i infinity = _mm_set1_epi32(RAW_INFINITY);
    const __m128i limit = _mm_set1_epi32(lower);
    __m128i lost = _mm_setzero_si128();
    auto step = [&](uint32_t j) {
        __m128i* p = reinterpret_cast<__m128i*>(mi + j);
        const __m128i e = _mm_loadu_si128(p);
        __m128i drop = _mm_cmpgt_epi32(_mm_srai_epi32(e, 1), limit);
        if (Dropped) {
            drop = _mm_or_si128(drop,
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(dropped + j)));
        }
        lost = _mm_or_si128(lost, _mm_and_si128(drop, _mm_cmplt_epi32(e, infinity)));
        _mm_storeu_si128(p, _mm_or_si128(_mm_andnot_si128(drop, e), _mm_and_si128(drop, infinity)));
    };
    uint32_t j = 0;
    for (; j + 4 <= dim; j += 4) {
        step(j);
    }
    if (j < dim) {
        step(dim - 4);
    }
    mi[i] = diagonal;
    return _mm_movemask_epi8(lost) != 0;
}
#endif

} // namespace

void extrapolateMaxBounds(RawBound* m, uint32_t dim, const int32_t* max)
{
    extrapolateBounds(m, dim, max, max);
}

void extrapolateLUBounds(RawBound* m, uint32_t dim, const int32_t* lower, const int32_t* upper)
{
    extrapolateBounds(m, dim, lower, upper);
}

void extrapolateMaxBoundsBeyond(RawBound* m, uint32_t dim, const int32_t* max)
{
    if (dim <= 1) {
        return;
    }
    // A bound widened other than by dropping a clock needs the closure;
    // dropped clocks alone need only their columns back.
    bool widened = false;
    bool dropped = false;
    Scratch<uint32_t, 8> droppedClocks(bitWords(dim));
    std::fill(droppedClocks.get(), droppedClocks.get() + bitWords(dim), 0u);
    for (uint32_t i = 1; i < dim; ++i) {
        RawBound* mi = m + size_t(i) * dim;
        if (rawConstant(m[i]) < negated(max[i])) {
            // x_i lies beyond its constant: drop every bound of x_i.
            mi[0] = RAW_INFINITY;
            m[i] = widenedLower(max[i]);
            bool column = false;
            for (uint32_t j = 1; j < dim; ++j) {
                if (j == i) {
                    continue;
                }
                mi[j] = RAW_INFINITY;
                RawBound& mji = m[size_t(j) * dim + i];
                column |= isFinite(mji);
                mji = RAW_INFINITY;
            }
            if (column) {
                setBit(droppedClocks.get(), i);
                dropped = true;
            }
        } else {
            // x_i - x_j <= x_i for every clock, so a row whose upper bound
            // lies within the constant keeps every bound.
            const RawBound upper = mi[0];
            if (isFinite(upper) && rawConstant(upper) <= max[i]) {
                continue;
            }
            // Here max[i] >= -rawConstant(m[i]) >= 0: the diagonal stays,
            // and the loop needs no test for it.
            const int32_t limit = max[i];
#if defined(__SSE2__)
            if (dim >= 4) {
                widened |= widenRow<false>(mi, dim, i, limit, nullptr);
                continue;
            }
#endif
            bool row = false;
            for (uint32_t j = 0; j < dim; ++j) {
                const RawBound e = mi[j];
                const bool beyond = isFinite(e) && rawConstant(e) > limit;
                mi[j] = beyond ? RAW_INFINITY : e;
                row |= beyond;
            }
            widened |= row;
        }
    }
    if (widened) {
        closeThroughBoundedClocks(m, dim, max, max);
    } else if (dropped) {
        closeDroppedClocks(m, dim, droppedClocks.get(), max, max);
    }
}

void extrapolateLUBoundsBeyond(RawBound* m, uint32_t dim, const int32_t* lower,
                               const int32_t* upper)
{
    if (dim <= 1) {
        return;
    }
    // The closure changes only the rows widened here: a row wiped whole
    // leads nowhere, and a lower bound widened below has its column wiped
    // in every other row, so no path reaches it.
    bool changed = false;
    Scratch<uint32_t, 8> widenedRows(bitWords(dim), true);
#if defined(__SSE2__)
    // The columns whose lower bound goes (row 0 read before its widening
    // below), as lane masks.
    Scratch<int32_t, 64> dropped(dim);
    int32_t anyDropped = 0;
    if (dim >= 4) {
        for (uint32_t j = 0; j < dim; ++j) {
            dropped[j] = -int32_t(rawConstant(m[j]) < negated(upper[j]));
            anyDropped |= dropped[j];
        }
    }
#endif
    for (uint32_t i = 1; i < dim; ++i) {
        RawBound* mi = m + size_t(i) * dim;
        if (rawConstant(m[i]) < negated(lower[i])) {
            for (uint32_t j = 0; j < dim; ++j) {
                if (j != i) {
                    mi[j] = RAW_INFINITY;
                }
            }
            continue;
        }
#if defined(__SSE2__)
        // x_i - x_j <= x_i for every clock: a row whose upper bound lies
        // within its constant keeps every bound but those of dropped
        // columns.
        if (anyDropped == 0 && dim >= 4 && isFinite(mi[0]) && rawConstant(mi[0]) <= lower[i]) {
            continue;
        }
#endif
        bool row = false;
#if defined(__SSE2__)
        if (dim >= 4) {
            row = widenRow<true>(mi, dim, i, lower[i], dropped.get());
        } else
#endif
        {
            for (uint32_t j = 0; j < dim; ++j) {
                if (j == i) {
                    continue;
                }
                const RawBound e = mi[j];
                // Row 0 is read before its own widening below.
                if (rawConstant(e) > lower[i] || rawConstant(m[j]) < negated(upper[j])) {
                    mi[j] = RAW_INFINITY;
                    row |= isFinite(e);
                }
            }
        }
        if (row) {
            setBit(widenedRows.get(), i);
            changed = true;
        }
    }
    for (uint32_t i = 1; i < dim; ++i) {
        if (rawConstant(m[i]) < negated(upper[i])) {
            m[i] = widenedLower(upper[i]);
        }
    }
    if (changed) {
        closeWidenedRows(m, dim, widenedRows.get(), lower, upper);
    }
}

uint32_t mapClockSets(const uint32_t* oldBits, const uint32_t* newBits, uint32_t nWords,
                      int32_t* posToNew, int32_t* newToOld)
{
    uint32_t i = 0;
    int32_t a = 0;
    for (uint32_t w = 0; w < nWords; ++w) {
        uint32_t ob = oldBits[w];
        uint32_t nb = newBits[w];
        for (uint32_t p = 32 * w; (ob | nb) != 0; ++p, ob >>= 1, nb >>= 1) {
            if (nb & 1) {
                posToNew[p] = static_cast<int32_t>(i);
                newToOld[i] = (ob & 1) ? a : -1;
                ++i;
            }
            if (ob & 1) {
                ++a;
            }
        }
    }
    return i;
}

void copyMapped(RawBound* dst, const RawBound* src, uint32_t newDim, uint32_t oldDim,
                const int32_t* newToOld)
{
    dst[0] = RAW_LE_ZERO;
    if (newDim <= 1) {
        return;
    }
    for (uint32_t j = 1; j < newDim; ++j) {
        dst[j] = newToOld[j] < 0 ? RAW_LE_ZERO : src[newToOld[j]];
    }
    for (uint32_t i = 1; i < newDim; ++i) {
        RawBound* di = dst + size_t(i) * newDim;
        if (newToOld[i] < 0) {
            std::fill(di, di + newDim, RAW_INFINITY);
        } else {
            const RawBound* si = src + size_t(newToOld[i]) * oldDim;
            di[0] = si[0];
            for (uint32_t j = 1; j < newDim; ++j) {
                // Against a new clock only the upper bound of x_i holds.
                di[j] = newToOld[j] < 0 ? si[0] : si[newToOld[j]];
            }
        }
        di[i] = RAW_LE_ZERO;
    }
}

uint32_t copyMappedBits(const RawBound* src, RawBound* dst, uint32_t srcDim,
                        const uint32_t* oldBits, const uint32_t* newBits, uint32_t nWords,
                        int32_t* posToNew)
{
    Scratch<int32_t, 1024> newToOld(size_t(32) * nWords);
    uint32_t newDim = mapClockSets(oldBits, newBits, nWords, posToNew, newToOld.get());
    copyMapped(dst, src, newDim, srcDim, newToOld.get());
    return newDim;
}

} // namespace dbm
