// A three-word summary of a closed DBM that the store keeps beside each
// stored zone, so that most comparisons of zones of one discrete state are
// decided without reaching the zone storage: for each bound whether it
// lets the difference it bounds go above 0 (`above`), whether it keeps it
// below 0 (`below`) and whether it keeps it at -1 or lower (`farBelow`).
// With many zones per discrete state, zones mostly differ in the order of
// their clocks, which these bits capture.
//
// Bits are laid out by pair of clocks i < j, the pairs of two clocks
// first, then those with the reference clock: pair k holds the bound on
// x_i - x_j at bit k and the one on x_j - x_i at bit k + 32.  `above`
// folds pairs beyond 32 onto k mod 32 (one bit then stands for several
// bounds, and a clear bit for each of them); `below` and `farBelow` leave
// them out, so that their bits name single bounds.
//
// Preconditions: the DBMs are closed and non-empty.
#ifndef VESKAR_STORES_ZONE_SIGNATURE_H
#define VESKAR_STORES_ZONE_SIGNATURE_H

#include <cstddef>
#include <cstdint>

#include "dbm/constraints.h"

struct ZoneSignature {
    uint64_t above = 0;  // grows with each bound
    uint64_t below = 0;  // shrinks with each bound
    uint64_t farBelow = 0;  // shrinks with each bound

    static ZoneSignature of(const dbm::RawBound* m, uint32_t dim);

    // False when the zone of a cannot lie inside the zone of b: some bound
    // of a is looser than b's.
    static bool mayBeInside(const ZoneSignature& a, const ZoneSignature& b)
    {
        return (a.above & ~b.above) == 0 && (b.below & ~a.below) == 0 &&
               (b.farBelow & ~a.farBelow) == 0;
    }
    // False when neither zone lies inside the other (their relation is
    // DIFFERENT).
    static bool mayNest(const ZoneSignature& a, const ZoneSignature& b)
    {
        return mayBeInside(a, b) || mayBeInside(b, a);
    }
    // True when some pair of clocks leaves a gap between the zones, so
    // that their union is not convex: both keep the difference the other
    // way strictly below 0, or one at -1 or lower and the other at 0 or
    // lower.
    static bool apart(const ZoneSignature& a, const ZoneSignature& b)
    {
        return ((a.below & swapHalves(b.below)) | (a.farBelow & ~swapHalves(b.above)) |
                (~a.above & swapHalves(b.farBelow))) != 0;
    }

private:
    static uint64_t swapHalves(uint64_t w) { return (w << 32) | (w >> 32); }
};

#endif
