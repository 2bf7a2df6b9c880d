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

    // Whether the first word of some of four signatures lets it pass
    // insideOf (INSIDE) or nests: true when one of them passes.  Two at a
    // time on 32-bit lanes, each half tested on its own, so it may also be
    // true when none does; the walk then tests the four one by one.
    template <bool INSIDE>
    bool firstWordsMayPass(const ZoneSignature& s0, const ZoneSignature& s1,
                           const ZoneSignature& s2, const ZoneSignature& s3) const
    {
#if defined(__SSE2__)
        const __m128i a = _mm_set1_epi64x(int64_t(a0));
        const auto pairOf = [](const ZoneSignature& x, const ZoneSignature& y) {
            const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(x.words));
            return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(low),
                                                 reinterpret_cast<const double*>(y.words)));
        };
        // Per lane: a's half inside the stored half, or (nests) the reverse.
        const auto passes = [&a](__m128i w) {
            const __m128i both = _mm_or_si128(a, w);
            const __m128i inside = _mm_cmpeq_epi32(both, w);
            return INSIDE ? inside : _mm_or_si128(inside, _mm_cmpeq_epi32(both, a));
        };
        const __m128i p = passes(pairOf(s0, s1));
        const __m128i q = passes(pairOf(s2, s3));
        // A signature may pass when both its halves do.
        const auto whole = [](__m128i m) {
            return _mm_and_si128(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
        };
        return _mm_movemask_epi8(_mm_or_si128(whole(p), whole(q))) != 0;
#else
        const auto passes = [this](uint64_t w) {
            const uint64_t both = a0 | w;
            return both == w || (!INSIDE && both == a0);
        };
        return passes(s0.words[0]) || passes(s1.words[0]) || passes(s2.words[0]) ||
               passes(s3.words[0]);
#endif
    }

private:
    uint64_t a0 = 0, a1 = 0, a2 = 0, na1 = 0, na2 = 0;
};

#endif
