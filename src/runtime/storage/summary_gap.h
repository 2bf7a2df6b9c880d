// The summaries' gap test of the merges: whether the codes of two zones
// show that their union is not convex.  Inline, as a merge walk asks it of
// candidate after candidate through a direct call.
#ifndef VESKAR_RUNTIME_STORAGE_SUMMARY_GAP_H
#define VESKAR_RUNTIME_STORAGE_SUMMARY_GAP_H

#include <algorithm>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/assert.h"
#include "dbm/constraints.h"

namespace storage {
namespace summary_gap {

using dbm::RawBound;

// Zones are summarised when they have fewer clocks than this (the
// reference clock counted).
constexpr uint32_t DIMENSION_LIMIT = 16;

// The least and the greatest bound a code stands for, by the code's byte:
// the gap test reads several of each for nearly every merge candidate.
struct CodeBounds {
    RawBound least[256];
    RawBound greatest[256];
};

constexpr CodeBounds makeCodeBounds()
{
    CodeBounds t{};
    for (int byte = 0; byte < 256; ++byte) {
        const int q = byte < 128 ? byte : byte - 256;
        t.least[byte] = q == 127 ? dbm::RAW_INFINITY : q == -127 ? dbm::RAW_LOWEST : q;
        t.greatest[byte] = q == 127 ? dbm::RAW_INFINITY : q == 126 ? dbm::RAW_INFINITY - 1 : q;
    }
    return t;
}

inline constexpr CodeBounds CODE_BOUNDS = makeCodeBounds();

inline RawBound leastOf(int8_t q)
{
    return CODE_BOUNDS.least[uint8_t(q)];
}

inline RawBound greatestOf(int8_t q)
{
    return CODE_BOUNDS.greatest[uint8_t(q)];
}

// Whether the path bound a + c + b (raw bounds, a and b perhaps none)
// exceeds limit, computed without saturating.
inline bool pathExceeds(RawBound a, RawBound c, RawBound b, RawBound limit)
{
    if (!dbm::isFinite(a) || !dbm::isFinite(b)) {
        return true;
    }
    const int64_t ac = int64_t(a) + c - ((a | c) & 1);
    return ac + b - ((ac | b) & 1) > limit;
}

// Words of the bits of the places of a summary.
constexpr uint32_t SUMMARY_WORDS = 4;
// The row length of the table of summary places by pair of clocks.
constexpr uint32_t SUMMARY_ROW = DIMENSION_LIMIT;

// The places of two summaries, bit p of word p / 64, where the code of s
// is below (`below`) or above (`above`) that of t; size at most
// SUMMARY_WORDS * 64.  Returns the words of the size; all bits of each
// kind or-ed go to anyBelow and anyAbove.  The merge walk asks this of
// nearly every candidate, so sixteen codes go at once where the machine
// allows, and each word is put together in registers and stored once:
// a word or-ed together in memory and then read stalls until the pieces
// are written.
inline uint32_t compareSummaries(const int8_t* s, const int8_t* t, uint32_t size, uint64_t* below,
                          uint64_t* above, uint64_t& anyBelow, uint64_t& anyAbove)
{
    const uint32_t words = (size + 63) / 64;
    anyBelow = 0;
    anyAbove = 0;
#ifdef __SSE2__
    if (size >= 16) {
        auto masks = [&](uint32_t at, uint32_t shift, uint64_t& lt, uint64_t& gt) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at));
            lt = uint32_t(_mm_movemask_epi8(_mm_cmplt_epi8(x, y))) >> shift;
            gt = uint32_t(_mm_movemask_epi8(_mm_cmpgt_epi8(x, y))) >> shift;
        };
        // Whole words written out; in the last, partial one, the blocks of
        // sixteen that fit and then the last sixteen codes, of which those
        // before the place reached are known.
        uint32_t w = 0;
        for (; (w + 1) * 64 <= size; ++w) {
            const uint32_t p = w * 64;
            uint64_t lt[4];
            uint64_t gt[4];
            masks(p, 0, lt[0], gt[0]);
            masks(p + 16, 0, lt[1], gt[1]);
            masks(p + 32, 0, lt[2], gt[2]);
            masks(p + 48, 0, lt[3], gt[3]);
            const uint64_t lo = lt[0] | lt[1] << 16 | lt[2] << 32 | lt[3] << 48;
            const uint64_t hi = gt[0] | gt[1] << 16 | gt[2] << 32 | gt[3] << 48;
            below[w] = lo;
            above[w] = hi;
            anyBelow |= lo;
            anyAbove |= hi;
        }
        if (w < words) {
            const uint32_t base = w * 64;
            uint64_t lo = 0;
            uint64_t hi = 0;
            uint64_t lt;
            uint64_t gt;
            uint32_t p = base;
            for (; p + 16 <= size; p += 16) {
                masks(p, 0, lt, gt);
                lo |= lt << (p - base);
                hi |= gt << (p - base);
            }
            if (p < size) {
                masks(size - 16, p - (size - 16), lt, gt);
                lo |= lt << (p - base);
                hi |= gt << (p - base);
            }
            below[w] = lo;
            above[w] = hi;
            anyBelow |= lo;
            anyAbove |= hi;
        }
        return words;
    }
#endif
    for (uint32_t w = 0; w < words; ++w) {
        uint64_t lo = 0;
        uint64_t hi = 0;
        for (uint32_t p = w * 64; p < size && p < w * 64 + 64; ++p) {
            lo |= uint64_t(s[p] < t[p]) << (p % 64);
            hi |= uint64_t(s[p] > t[p]) << (p % 64);
        }
        below[w] = lo;
        above[w] = hi;
        anyBelow |= lo;
        anyAbove |= hi;
    }
    return words;
}

// The first set bit at or after p (wrapping around), or `size` when none
// is set; size is at most SUMMARY_WORDS * 64.
inline uint32_t nextBit(const uint64_t* bits, uint32_t p, uint32_t size)
{
    const uint32_t words = (size + 63) / 64;
    uint32_t w = p / 64;
    uint64_t word = bits[w] & (~uint64_t(0) << (p % 64));
    for (uint32_t seen = 0; seen <= words; ++seen) {
        if (word != 0) {
            return w * 64 + uint32_t(__builtin_ctzll(word));
        }
        w = w + 1 == words ? 0 : w + 1;
        word = bits[w];
    }
    return size;
}

// Whether the summary s of a stored zone shows that the union of the
// closed, non-empty zone d (summarised as dq) with it is not its hull u,
// reading nothing else of the stored zone.  For a bound (k, l) that d
// exceeds, the piece of u beyond it lies outside the stored zone, is not
// empty, and has the closed entries min(u_ab, u_al + c + u_kb) as in
// unionIsHull (a closed zone cut by one bound); where the stored zone
// exceeds a bound (a, b) of d and that path does too, the piece has a
// point beyond d's bound, which lies in neither zone.  Any bound of d
// serves, not only those of its minimal graph, so that the test needs no
// graph.  Entries of u are taken at their least (from d and the codes),
// so that an answer of true is certain; the test of the whole zone
// decides the rest.  A code below d's code is a bound that d certainly
// exceeds, one above it a bound that certainly exceeds d's.  `pairs`
// gives the clocks of each place of a summary, i | (j << 4).
//
// The answer does not depend on where the search starts: the zones of
// one discrete state, tried one after another, mostly show a gap at the
// same bounds, so the places (k, l) and (a, b) of the last KEPT gaps,
// `froms` and `bounds` with the latest first, are tried first; then the
// search for (k, l) starts at the latest one's and tries its (a, b) first.
// The places of this one become the latest.  The tries of the kept places
// are inline (QUICK) and answer most candidates; the search is out of line
// (fullGapSearch), so that the tries need few registers.
template <uint32_t KEPT>
bool fullGapSearch(const RawBound* d, const int8_t* dq, uint32_t n, const uint8_t* pairs,
                   const uint8_t* places, const int8_t* s, uint32_t (&froms)[KEPT],
                   uint32_t (&bounds)[KEPT]);

template <uint32_t KEPT, bool QUICK = true>
inline bool summaryShowsGap(const RawBound* d, const int8_t* dq, uint32_t n,
                            const uint8_t* pairs, const uint8_t* places, const int8_t* s,
                            uint32_t (&froms)[KEPT], uint32_t (&bounds)[KEPT])
{
    const uint32_t row = n - 1;
    const uint32_t size = n * row;
    VESKAR_ASSERT(size <= SUMMARY_WORDS * 64);
    for (uint32_t t = 0; t < KEPT; ++t) {
        VESKAR_ASSERT(froms[t] < size && bounds[t] < size);
    }
    auto hullLeast = [&](uint32_t i, uint32_t j) {
        return i == j ? dbm::RAW_LE_ZERO
                      : std::max(d[size_t(i) * n + j], leastOf(s[places[i * SUMMARY_ROW + j]]));
    };
    // The entry on x_l - x_k of the piece beyond the bound of the subject
    // in place p = (k, l), and whether that piece leaves d's bound in place
    // ab = (a, b).
    // (k and l of a place are two clocks, so no diagonal entry.)
    auto pieceBound = [&](uint32_t p, uint32_t k, uint32_t l) {
        const RawBound least =
            std::max(d[size_t(l) * n + k], leastOf(s[places[l * SUMMARY_ROW + k]]));
        return std::min(dbm::rawNegate(greatestOf(s[p])), least);
    };
    auto leaves = [&](uint32_t k, uint32_t l, RawBound c, uint32_t ab) {
        const uint32_t a = pairs[ab] & 0xfu;
        const uint32_t b = pairs[ab] >> 4;
        return pathExceeds(hullLeast(a, l), c, hullLeast(k, b), d[size_t(a) * n + b]);
    };
    // The places found go to the front, in the place of the t-th kept:
    // one found again moves up, a new one drops the oldest.
    auto found = [&](uint32_t t, uint32_t f, uint32_t b) {
        for (; t > 0; --t) {
            froms[t] = froms[t - 1];
            bounds[t] = bounds[t - 1];
        }
        froms[0] = f;
        bounds[0] = b;
        return true;
    };
    if constexpr (QUICK) {
        // Most candidates show their gap where one of the last few did.
        for (uint32_t t = 0; t < KEPT; ++t) {
            const uint32_t f = froms[t];
            const uint32_t b = bounds[t];
            if (s[f] < dq[f] && s[b] > dq[b]) {
                const uint32_t k = pairs[f] & 0xfu;
                const uint32_t l = pairs[f] >> 4;
                if (leaves(k, l, pieceBound(f, k, l), b)) {
                    return found(t, f, b);
                }
            }
        }
        // The rest out of line: the quick tries answer most candidates.
        return fullGapSearch(d, dq, n, pairs, places, s, froms, bounds);
    }
    // The full search starts from the latest.
    const uint32_t from = froms[0];
    const uint32_t bound = bounds[0];
    uint64_t exceeds[SUMMARY_WORDS];  // bounds that d certainly exceeds
    uint64_t exceeded[SUMMARY_WORDS];  // bounds of d that s certainly exceeds
    uint64_t anyExceeds;
    uint64_t anyExceeded;
    const uint32_t words =
        compareSummaries(s, dq, size, exceeds, exceeded, anyExceeds, anyExceeded);
    if (anyExceeds == 0 || anyExceeded == 0) {
        return false;
    }
    auto isSet = [](const uint64_t* bits, uint32_t p) { return (bits[p / 64] >> (p % 64)) & 1; };
    const bool boundFirst = isSet(exceeded, bound);
    uint32_t p = nextBit(exceeds, from, size);
    const uint32_t first = p;
    do {
        const uint32_t k = pairs[p] & 0xfu;
        const uint32_t l = pairs[p] >> 4;
        const RawBound c = pieceBound(p, k, l);
        if (boundFirst && leaves(k, l, c, bound)) {
            return found(KEPT - 1, p, bound);
        }
        for (uint32_t w = 0; w < words; ++w) {
            for (uint64_t bits = exceeded[w]; bits != 0; bits &= bits - 1) {
                const uint32_t ab = w * 64 + uint32_t(__builtin_ctzll(bits));
                if (ab != bound && leaves(k, l, c, ab)) {
                    return found(KEPT - 1, p, ab);
                }
            }
        }
        p = nextBit(exceeds, p + 1 == size ? 0 : p + 1, size);
    } while (p != first);
    return false;
}

template <uint32_t KEPT>
__attribute__((noinline)) bool fullGapSearch(const RawBound* d, const int8_t* dq, uint32_t n,
                                             const uint8_t* pairs, const uint8_t* places,
                                             const int8_t* s, uint32_t (&froms)[KEPT],
                                             uint32_t (&bounds)[KEPT])
{
    return summaryShowsGap<KEPT, false>(d, dq, n, pairs, places, s, froms, bounds);
}

} // namespace summary_gap
} // namespace storage

#endif
