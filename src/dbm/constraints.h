// Raw bounds: the one encoding of a bound on a clock difference that the
// zone library, the clock constraints, the virtual machine, the stored
// zones and the printers share.
#ifndef VESKAR_DBM_CONSTRAINTS_H
#define VESKAR_DBM_CONSTRAINTS_H

#include <cstdint>

namespace dbm {

// x_i - x_j <= c is 2c + 1, x_i - x_j < c is 2c.
//
// Finite bounds carry constants within +-1073741822, the limits of the
// clock constraints: from RAW_LOWEST up to RAW_INFINITY - 1, a range that
// negation maps onto itself.  Sums and shifts that leave it saturate: past
// the largest finite bound to no bound, below the lowest to RAW_LOWEST, a
// bound beyond every constant.  So a zone at the limits stays exact while
// its bounds fit and is widened, never wrapped, beyond them.
typedef int32_t RawBound;

// No bound (the constant PLUS_INFINITY, strict).
const RawBound RAW_INFINITY = 0x7ffffffe;
// < -1073741822, the complement of the largest finite bound.
const RawBound RAW_LOWEST = -0x7ffffffc;
// <= 0, the diagonal value.
const RawBound RAW_LE_ZERO = 1;
// < 0.
const RawBound RAW_LT_ZERO = 0;

// The largest constant a finite bound carries (its negation is the least):
// the limit of clock constraints, stored states and trace times.
const int32_t LARGEST_BOUND_CONSTANT = 0x3ffffffe;

// The constant of RAW_INFINITY: what bound queries answer without a bound.
const int32_t PLUS_INFINITY = 0x3fffffff;
// In a bound vector: the clock has no bound and is not used.
const int32_t MINUS_INFINITY = -0x3fffffff;

// Of the first operand with respect to the second.  Bit 0: it includes the
// second; bit 1: it is included in it.
enum Relation { DIFFERENT = 0, SUPERSET = 1, SUBSET = 2, EQUAL = 3 };

// x_i - x_j bounded by the raw value.
struct ClockConstraint {
    int32_t i;
    int32_t j;
    RawBound value;
};

// Raw bounds at and above RAW_INFINITY are no bound.
inline bool isFinite(RawBound r)
{
    return r < RAW_INFINITY;
}

inline int32_t rawConstant(RawBound r)
{
    return r >> 1;
}

inline bool rawIsStrict(RawBound r)
{
    return (r & 1) == 0;
}

// Records that a bound left the range (raw.h says what the closures make
// of it).
void noteSaturatedBound();

// A raw value computed in 64 bits, saturated into the range of bounds.
inline RawBound rawSaturate(int64_t raw)
{
    if (static_cast<uint64_t>(raw - RAW_LOWEST) >= uint64_t(RAW_INFINITY - int64_t(RAW_LOWEST))) {
        noteSaturatedBound();
        return raw >= RAW_INFINITY ? RAW_INFINITY : RAW_LOWEST;
    }
    return static_cast<RawBound>(raw);
}

// The bound on a constant the caller keeps within +-1073741822 (wrapping
// in unsigned words beyond); rawSaturate serves other constants.
inline RawBound rawBound(int32_t c, bool strict)
{
    return static_cast<RawBound>((static_cast<uint32_t>(c) << 1) | (strict ? 0u : 1u));
}

// The bound on any constant, saturated.
inline RawBound rawBoundSaturated(int64_t c, bool strict)
{
    return rawSaturate(2 * c + (strict ? 0 : 1));
}

inline RawBound rawLE(int32_t c)
{
    return rawBound(c, false);
}

inline RawBound rawLT(int32_t c)
{
    return rawBound(c, true);
}

// Whether bounds a on x_i - x_j in one zone and b on x_j - x_i in another
// leave a gap between the zones, or a boundary that neither side contains.
// Touching bounds (x <= 1 and x > 1) do not.
inline bool separated(RawBound a, RawBound b)
{
    return isFinite(a) && isFinite(b) && int64_t(a) + int64_t(b) - int64_t(a & b & 1) <= 0;
}

// The bound of a path of two bounds: constants add, non-strict only when
// both are; no bound when either is none, saturated beyond the range.
inline RawBound rawAdd(RawBound a, RawBound b)
{
    if (!isFinite(a) || !isFinite(b)) {
        return RAW_INFINITY;
    }
    return rawSaturate(int64_t(a) + int64_t(b) - ((a | b) & 1));
}

// The complement of a bound, seen from the opposite difference.  Bounds a
// on x_i - x_j and b on x_j - x_i leave no common point when
// rawNegate(a) >= b.
inline RawBound rawNegate(RawBound r)
{
    return static_cast<RawBound>(1u - static_cast<uint32_t>(r));
}

inline RawBound rawRelax(RawBound r)
{
    return r | 1;
}

inline RawBound rawTighten(RawBound r)
{
    return r & ~1;
}

// Shifts a finite bound's constant by d (d may be negative), saturated.
inline RawBound rawShift(RawBound r, int64_t d)
{
    return rawSaturate(int64_t(r) + 2 * int64_t(d));
}

} // namespace dbm

#endif
