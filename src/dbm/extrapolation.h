// Extrapolations, which widen a zone beyond the constants its clocks are
// compared with, and copies of a DBM onto another set of clocks.
#ifndef VESKAR_DBM_EXTRAPOLATION_H
#define VESKAR_DBM_EXTRAPOLATION_H

#include <cstdint>

#include "dbm/constraints.h"

namespace dbm {

// Bound vectors hold one constant per clock (entry 0 for the reference
// clock); MINUS_INFINITY marks a clock that no constant concerns.  The
// matrices are closed; the results are closed again.
void extrapolateMaxBounds(RawBound* m, uint32_t dim, const int32_t* max);
void extrapolateMaxBoundsBeyond(RawBound* m, uint32_t dim, const int32_t* max);
void extrapolateLUBounds(RawBound* m, uint32_t dim, const int32_t* lower, const int32_t* upper);
void extrapolateLUBoundsBeyond(RawBound* m, uint32_t dim, const int32_t* lower,
                               const int32_t* upper);

// Clock sets are bit vectors of nWords words over clock positions; position
// 0 is the reference clock.  Writes posToNew[p] for every position p of the
// new set (the clock index it gets) and newToOld[i] for every new index (its
// index in the old matrix, or -1 for a new clock); returns the new
// dimension.
uint32_t mapClockSets(const uint32_t* oldBits, const uint32_t* newBits, uint32_t nWords,
                      int32_t* posToNew, int32_t* newToOld);
// dst (newDim) := src (oldDim) over the mapped clocks; new clocks are
// unconstrained apart from x >= 0.
void copyMapped(RawBound* dst, const RawBound* src, uint32_t newDim, uint32_t oldDim,
                const int32_t* newToOld);
// Both steps in one call; note the source comes first here.  Returns the
// new dimension.
uint32_t copyMappedBits(const RawBound* src, RawBound* dst, uint32_t srcDim,
                        const uint32_t* oldBits, const uint32_t* newBits, uint32_t nWords,
                        int32_t* posToNew);

} // namespace dbm

#endif
