// The nesting tests of ZoneSignature's bits form against the signature of
// one zone, for a walk that tests it against many stored signatures: the
// probe takes the zone's words and their complements once, and tests the
// first words (which bounds let their differences go above 0) before the
// others, since they tell nearly every two zones of one discrete state
// apart on their own.
//
// Preconditions: the signatures are of the bits form.
#ifndef VESKAR_STORES_SIGNATURE_PROBE_H
#define VESKAR_STORES_SIGNATURE_PROBE_H

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "stores/zone_signature.h"

class SignatureProbe {
public:
    SignatureProbe() = default;
    explicit SignatureProbe(const ZoneSignature& a)
        : a0(a.words[0]), a1(a.words[1]), a2(a.words[2]), na1(~a1), na2(~a2)
    {
    }
    // ZoneSignature::mayBeInside(a, b).
    bool insideOf(const ZoneSignature& b) const
    {
        return (a0 | b.words[0]) == b.words[0] && ((b.words[1] & na1) | (b.words[2] & na2)) == 0;
    }
    // ZoneSignature::mayBeInside(b, a).
    bool holds(const ZoneSignature& b) const
    {
        return (a0 | b.words[0]) == a0 && ((a1 & ~b.words[1]) | (a2 & ~b.words[2])) == 0;
    }
    // ZoneSignature::mayNest(a, b).
    bool nests(const ZoneSignature& b) const
    {
        // Neither first word holds the other: apart.
        const uint64_t both = a0 | b.words[0];
        if (both != a0 && both != b.words[0]) {
            return false;
        }
        return insideOf(b) || holds(b);
    }
    // SignatureSpan::mayNestWithSome(a), against the span's bounds.
    bool nestsWithSome(const SignatureSpan& span) const
    {
        return insideOf(span.upper) || holds(span.lower);
    }

    // Whether the first word of some of the signatures at(0) .. at(7) lets
    // it pass insideOf (INSIDE) or nests: true when one of them passes.
    // Two at a time on 32-bit lanes, each half tested on its own, so it
    // may also be true when none does; the walk then tests them one by one.
    template <bool INSIDE, typename At>
    bool firstWordsMayPass(const At& at) const
    {
#if defined(__SSE2__)
        const __m128i a = _mm_set1_epi64x(int64_t(a0));
        // Per lane: a's half inside the stored half, or (nests) the reverse.
        const auto pair = [&a, &at](int k) {
            const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at(k).words));
            const __m128i w = _mm_castpd_si128(_mm_loadh_pd(
                _mm_castsi128_pd(low), reinterpret_cast<const double*>(at(k + 1).words)));
            const __m128i both = _mm_or_si128(a, w);
            const __m128i inside = _mm_cmpeq_epi32(both, w);
            return _mm_castsi128_ps(INSIDE ? inside
                                           : _mm_or_si128(inside, _mm_cmpeq_epi32(both, a)));
        };
        // A signature may pass when both its halves do: the low halves of
        // four side by side, and their high halves.
        const auto whole = [](__m128 p, __m128 q) {
            return _mm_and_ps(_mm_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0)),
                              _mm_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1)));
        };
        const __m128 some = _mm_or_ps(whole(pair(0), pair(2)), whole(pair(4), pair(6)));
        return _mm_movemask_ps(some) != 0;
#else
        for (int k = 0; k < 8; ++k) {
            const uint64_t w = at(k).words[0];
            const uint64_t both = a0 | w;
            if (both == w || (!INSIDE && both == a0)) {
                return true;
            }
        }
        return false;
#endif
    }

private:
    uint64_t a0 = 0, a1 = 0, a2 = 0, na1 = 0, na2 = 0;
};

#endif
