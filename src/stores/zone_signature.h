// A three-word summary of a closed DBM that the store keeps beside each
// stored zone, so that most comparisons of zones of one discrete state are
// decided without reaching the zone storage.  Two forms, chosen by the
// dimension, so that all zones of one store share one:
//
// Bits (dimension up to BITS_DIMENSION): for each bound whether it lets
// the difference it bounds go above 0 (`above`), whether it keeps it below
// 0 (`below`) and whether it keeps it at -1 or lower (`farBelow`).  Bits
// are laid out by pair of clocks i < j, the pairs of two clocks first,
// then those with the reference clock: pair k holds the bound on x_i - x_j
// at bit k and the one on x_j - x_i at bit k + 32.  `above` folds pairs
// beyond 31 onto k mod 31 (one bit then stands for several bounds, and a
// clear bit for each of them); `below` and `farBelow` leave them out, so
// that their bits name single bounds.  With few clocks, zones mostly
// differ in the order of their clocks, which these bits capture.
//
// Sums (larger dimensions, where the bits would each stand for many
// bounds and be set in nearly every zone): the rows of the matrix are
// spread over SUM_GROUPS groups, and each group holds the sum of its
// entries, each clamped to a range that keeps the sum in a field.
// Clamping and summing keep the order of the entries, so a zone inside
// another has every sum at most the other's; zones that differ each way
// mostly differ each way in some group.  The sums tell no gap between
// zones (`apart` answers false).
//
// Preconditions: the DBMs are closed and non-empty; signatures compared
// come from DBMs of one dimension.
#ifndef VESKAR_STORES_ZONE_SIGNATURE_H
#define VESKAR_STORES_ZONE_SIGNATURE_H

#include <cstddef>
#include <cstdint>

#include "dbm/constraints.h"

struct ZoneSignature {
    static constexpr uint32_t BITS_DIMENSION = 16;
    static constexpr uint32_t SUM_GROUPS = 9;

    // Bits: above, below, farBelow.  Sums: three 21-bit fields per word,
    // each a biased 20-bit sum under a clear guard bit; bit 63 of the
    // first word marks the form.
    uint64_t words[3] = {0, 0, 0};

    static ZoneSignature of(const dbm::RawBound* m, uint32_t dim);

    // Of the sums form rather than the bits form.
    bool summed() const { return (words[0] & SUMS) != 0; }

    // False when the zone of a cannot lie inside the zone of b: some bound
    // of a is looser than b's.
    static bool mayBeInside(const ZoneSignature& a, const ZoneSignature& b)
    {
        if ((a.words[0] & SUMS) != 0) {
            return sumsAtMost(a.words[0], b.words[0]) && sumsAtMost(a.words[1], b.words[1]) &&
                   sumsAtMost(a.words[2], b.words[2]);
        }
        return (a.words[0] & ~b.words[0]) == 0 && (b.words[1] & ~a.words[1]) == 0 &&
               (b.words[2] & ~a.words[2]) == 0;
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
        if ((a.words[0] & SUMS) != 0) {
            return false;
        }
        return ((a.words[1] & swapHalves(b.words[1])) | (a.words[2] & ~swapHalves(b.words[0])) |
                (~a.words[0] & swapHalves(b.words[2]))) != 0;
    }

private:
    friend struct SignatureSpan;

    static constexpr uint64_t SUMS = uint64_t(1) << 63;
    // The guard bit of each field.
    static constexpr uint64_t GUARDS = (uint64_t(1) << 20) | (uint64_t(1) << 41) |
                                       (uint64_t(1) << 62);

    static uint64_t swapHalves(uint64_t w) { return (w << 32) | (w >> 32); }
    // Each field of a at most b's: subtracting under set guard bits
    // borrows from a guard only where a field of a is larger.
    static bool sumsAtMost(uint64_t a, uint64_t b)
    {
        return (((b | GUARDS) - (a & ~SUMS)) & GUARDS) == GUARDS;
    }
};

// What the signatures of a set of zones share: each may lie inside
// `upper` and `lower` may lie inside each (bits: or and and of the
// words; sums: greatest and least field), so that a zone nesting
// with no zone of the set is mostly told by the span alone.  A span
// made over more zones than the set holds still tells only the truth.
struct SignatureSpan {
    ZoneSignature upper;
    ZoneSignature lower;

    SignatureSpan() = default;
    explicit SignatureSpan(const ZoneSignature& first) : upper(first), lower(first) {}
    void add(const ZoneSignature& s);
    // False when no zone of the set may lie inside the zone of s or
    // hold it.
    bool mayNestWithSome(const ZoneSignature& s) const
    {
        return ZoneSignature::mayBeInside(s, upper) || ZoneSignature::mayBeInside(lower, s);
    }
};

#endif
