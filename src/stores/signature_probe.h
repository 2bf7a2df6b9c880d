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

private:
    uint64_t a0 = 0, a1 = 0, a2 = 0, na1 = 0, na2 = 0;
};

#endif
