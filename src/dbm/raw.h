// Algorithms over bare difference bound matrices: arrays of dim*dim raw
// bounds, row by row, entry (i, j) bounding x_i - x_j, clock 0 the
// reference clock.  A matrix is empty when a diagonal entry is below <= 0;
// the closures that find so mark it with -1 in entry (0, 0).
//
// Inputs are closed and non-empty unless said otherwise, and results stay
// closed.  Bounds add as rawAdd adds them: exactly within the range of
// finite bounds, saturated beyond it (constraints.h).  The closures add in
// 32 bits while the sums of a step stay in range, and otherwise close the
// whole matrix exactly in 64 bits before they saturate.  A saturated bound
// no longer follows from the others, so once any bound has saturated, the
// closures through some clocks and the steps that add bounds close a
// matrix with entries beyond half the range wholly and exactly too.  Where
// nothing saturated, results are exact; beyond the range they hold the
// exact result.  Nothing here throws or allocates on the heap (except for
// a scratch matrix above dimension 32, in intersects and in those exact
// closures); bool results are false only for an empty result.  The
// sanitizer build checks, with VESKAR_ASSERT, that closed non-empty inputs
// have every diagonal entry <= 0 and that clock indices lie within the
// dimension (clocks that are freed, set or swapped are not the reference
// clock).  Clock bit vectors hold clock i in bit i % 32 of word i / 32.
#ifndef VESKAR_DBM_RAW_H
#define VESKAR_DBM_RAW_H

#include <cstdint>

#include "dbm/constraints.h"

namespace dbm {

// Closure.
bool close(RawBound* m, uint32_t dim);
bool closeClock(RawBound* m, uint32_t dim, uint32_t k);
// Through the marked clocks; an empty result is not marked in (0, 0).
bool closeClocks(RawBound* m, uint32_t dim, const uint32_t* bits);
// Lowers entries (i, j) to the values where tighter and closes: the result
// of closeClocks through their clocks (an empty one unmarked, its content
// unspecified), for a few entries at the cost of single-constraint steps.
bool lowerAndClose(RawBound* m, uint32_t dim, const ClockConstraint* entries, uint32_t n);
// After entry (i, j) alone was tightened, without contradicting (j, i);
// false only where saturated bounds had hidden a contradiction.
bool closeConstraint(RawBound* m, uint32_t dim, uint32_t i, uint32_t j);
// Closure steps through the clocks k for which first[k] or second[k] is a
// bound (not MINUS_INFINITY); no emptiness test.
void closeThroughBoundedClocks(RawBound* m, uint32_t dim, const int32_t* first,
                               const int32_t* second);
// The closure of a closed matrix after some of its entries were widened
// (none lowered), where every widened entry lies in one of the marked rows
// but for lower bounds whose columns hold no other bound (no path can
// tighten those): the same result as closeThroughBoundedClocks, at the cost
// of pivots over the marked rows alone.
void closeWidenedRows(RawBound* m, uint32_t dim, const uint32_t* rows, const int32_t* first,
                      const int32_t* second);
// The closure after clocks (the marked ones) were dropped from a closed
// matrix: their rows and columns hold no bound but their lower bounds, which
// were only loosened, and nothing else changed.  The same result as
// closeThroughBoundedClocks.
void closeDroppedClocks(RawBound* m, uint32_t dim, const uint32_t* dropped, const int32_t* first,
                        const int32_t* second);
// The delay of m conjoined with the list, where m satisfies the list
// already: only column 0 changes, and column[1..dim-1] receives it (the
// same bounds as the delay and the constraints' closure give).  False,
// column unspecified, where m violates one of them or a sum would leave
// the range.
bool upWithin(const RawBound* m, uint32_t dim, const ClockConstraint* list, uint32_t n,
              RawBound* column);
bool isClosed(const RawBound* m, uint32_t dim);
// Whether some entry of the closed matrix may be looser than the paths
// through the others imply, because their sum saturated: then an entry
// between clocks joined by a zero cycle need not follow from its class.
bool mayHoldSaturatedBounds(const RawBound* m, uint32_t dim);
bool isValidRaw(const RawBound* m, uint32_t dim);
bool isEmptyRaw(const RawBound* m, uint32_t dim);
bool isDiagonalAtMostZero(const RawBound* m, uint32_t dim);

// Constraining and intersection.
bool constrainOne(RawBound* m, uint32_t dim, uint32_t i, uint32_t j, RawBound raw);
bool constrainList(RawBound* m, uint32_t dim, const ClockConstraint* constraints, uint32_t n);
// Constraint clock c is matrix clock indexTable[c].
bool constrainIndexed(RawBound* m, uint32_t dim, const uint32_t* indexTable,
                      const ClockConstraint* constraints, uint32_t n);
// x_k = v.
bool constrainClockValueRaw(RawBound* m, uint32_t dim, uint32_t k, int32_t v);
// One tightening step of a constraint list: marks i and j in bits when the
// entry changed; false on a direct contradiction (nothing marked).
bool tightenAndMark(RawBound* m, uint32_t dim, uint32_t i, uint32_t j, RawBound raw,
                    uint32_t* bits);
// dst := dst & src.
bool intersectionCore(RawBound* dst, const RawBound* src, uint32_t dim);
// dst := relaxed(a) & relaxed(b).
bool relaxedIntersection(RawBound* dst, const RawBound* a, const RawBound* b, uint32_t dim);
// dst := the convex union of dst and src.
void convexUnionCore(RawBound* dst, const RawBound* src, uint32_t dim);

// Delay and past, also with stopped clocks (a bit vector).
void up(RawBound* m, uint32_t dim);
void down(RawBound* m, uint32_t dim, uint32_t firstClock = 1);
void upStopRaw(RawBound* m, uint32_t dim, const uint32_t* stopped);
void downStopRaw(RawBound* m, uint32_t dim, const uint32_t* stopped);

// Freeing clocks (k >= 1).
void freeClockRaw(RawBound* m, uint32_t dim, uint32_t k);
void freeUpRaw(RawBound* m, uint32_t dim, uint32_t k);
void freeDownRaw(RawBound* m, uint32_t dim, uint32_t k);
void freeAllUpRaw(RawBound* m, uint32_t dim);
void freeAllDownRaw(RawBound* m, uint32_t dim);

// x_k := v; x_a := x_b; x_a := x_a + v; x_a := x_b + v.
void updateValueRaw(RawBound* m, uint32_t dim, uint32_t k, int32_t v);
// Whether updateValueRaw would change an entry (true also where saturated
// bounds may hide paths); reads row and column k only.
bool updateValueChanges(const RawBound* m, uint32_t dim, uint32_t k, int32_t v);
void updateClockRaw(RawBound* m, uint32_t dim, uint32_t a, uint32_t b);
void updateIncrementRaw(RawBound* m, uint32_t dim, uint32_t a, int32_t v);
void updateRaw(RawBound* m, uint32_t dim, uint32_t a, uint32_t b, int32_t v);
void swapClocksRaw(RawBound* m, uint32_t dim, uint32_t a, uint32_t b);
// Every clock >= 0 and nothing else.
void setInitRaw(RawBound* m, uint32_t dim);

// Strictness.
void relaxAll(RawBound* m, uint32_t dim);
void relaxUpClockRaw(RawBound* m, uint32_t dim, uint32_t k);
void relaxDownClockRaw(RawBound* m, uint32_t dim, uint32_t k);
bool tightenDown(RawBound* m, uint32_t dim);

// Relations and tests.
Relation relation(const RawBound* a, const RawBound* b, uint32_t dim);
bool isSubsetEq(const RawBound* a, const RawBound* b, uint32_t dim);
// Whether the two share a point.
bool intersects(const RawBound* a, const RawBound* b, uint32_t dim);
// The pairwise test: false only when the two share no point, so it serves
// as a fast "no".  Exact up to dimension 3; with three clocks or more two
// zones can be disjoint through a longer cycle of constraints
// (x2 <= 0, x1 - x3 <= -4 against x1 >= 2, x3 - x2 <= 4) and it says true.
bool mayIntersect(const RawBound* a, const RawBound* b, uint32_t dim);
// point[0] is the value of the reference clock.
bool containsIntPoint(const int32_t* point, const RawBound* m, uint32_t dim);
bool containsRealPoint(const double* point, const RawBound* m, uint32_t dim);
// The test containsRealPoint makes of each entry: whether x_i - x_j meets
// the bound at the real values xi and xj, up to its tolerance.  Searches
// that test a few entries at a time use it to answer bit for bit alike.
const double REAL_POINT_TOLERANCE = 1e-14;
inline bool realBoundHolds(double xi, double xj, RawBound r)
{
    if (!isFinite(r)) {
        return true;
    }
    const double limit = xj + static_cast<double>(rawConstant(r));
    return rawIsStrict(r) ? !(limit - xi <= REAL_POINT_TOLERANCE)
                          : !(xi - limit >= REAL_POINT_TOLERANCE);
}
// Whether realBoundHolds(xi, point[j], row[j]) for every j from `from` up
// to `to` (excluded).
inline bool realRowHolds(const double* point, const RawBound* row, uint32_t from, uint32_t to,
                         double xi)
{
    for (uint32_t j = from; j < to; ++j) {
        if (!realBoundHolds(xi, point[j], row[j])) {
            return false;
        }
    }
    return true;
}
bool containsZero(const RawBound* m, uint32_t dim);
// No clock bounded from above; with `stopped` (one bit per clock), no
// clock outside it.
bool isUnboundedRaw(const RawBound* m, uint32_t dim, const uint32_t* stopped = nullptr);
bool isInit(const RawBound* m, uint32_t dim);
bool isAllUpFreed(const RawBound* m, uint32_t dim);
// 0 when freeAllDownRaw would change nothing, else row | (column << 16) of
// the first entry it would change.
uint32_t findFreeAllDownChange(const RawBound* m, uint32_t dim);
// OR of the magnitudes of the finite entries; below 32766 they fit 16 bits.
uint32_t fitsInt16(const RawBound* m, uint32_t dim);

// "Different", "Superset", "Subset", "Equal", or "Error".
const char* relationName(int relation);

} // namespace dbm

#endif
