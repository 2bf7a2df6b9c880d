// Scratch arrays of the zone library: on the stack for the dimensions in
// use, on the heap only for very large ones.
#ifndef VESKAR_DBM_SCRATCH_H
#define VESKAR_DBM_SCRATCH_H

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/words.h"
#include "dbm/raw.h"

namespace dbm {

template <typename T, size_t N>
class Scratch {
public:
    // n elements; zeroed when asked.
    explicit Scratch(size_t n, bool zero = false) : data(n <= N ? local : nullptr)
    {
        if (data == nullptr) {
            heap.reset(new T[n]);
            data = heap.get();
        }
        if (zero) {
            // NOLINTNEXTLINE(bugprone-sizeof-expression): T may itself be a pointer
            std::memset(data, 0, n * sizeof(T));
        }
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    T* get() { return data; }
    T& operator[](size_t i) { return data[i]; }

private:
    T local[N];
    std::unique_ptr<T[]> heap;
    T* data;
};

// Words of a clock bit vector of dim clocks.
inline uint32_t bitWords(uint32_t dim)
{
    return (dim + 31) >> 5;
}

inline void setBit(uint32_t* bits, uint32_t k)
{
    bits[k >> 5] |= 1u << (k & 31);
}

inline bool testBit(const uint32_t* bits, uint32_t k)
{
    return (bits[k >> 5] >> (k & 31)) & 1u;
}

inline void clearBit(uint32_t* bits, uint32_t k)
{
    bits[k >> 5] &= ~(1u << (k & 31));
}

// The reference clock and the clocks a delay holds still, with their
// values in a point: the searches for delays move these back by the delay
// instead of the running clocks forward, which keeps every difference
// that the delay changes.
//
// So the entries between two running clocks see the same values whatever
// the delay, and a search tests them once; the rows and columns of the
// held clocks are tested per delay.  Both test each entry as
// containsRealPoint does (realBoundHolds): together they answer as it
// does on the whole matrix, bit for bit.
class HeldClocks {
public:
    // stopped: one bit per clock, null when every clock runs.
    HeldClocks(const double* point, uint32_t dim, const uint32_t* stopped)
        : dim(dim), stopped(stopped), values(stopped == nullptr ? 1 : dim), list(dim)
    {
        for (uint32_t k = 0; k < dim; ++k) {
            if (holds(k)) {
                values[k] = point[k];
                list[count++] = k;
            }
        }
    }
    bool holds(uint32_t k) const { return k == 0 || (stopped != nullptr && testBit(stopped, k)); }
    // The held clocks in increasing order.
    uint32_t heldCount() const { return count; }
    uint32_t held(uint32_t x) { return list[x]; }
    // The value of a held clock in the point given.
    double origin(uint32_t k) { return values[k]; }
    // The held clocks of the point go back to their values less the delay.
    void shift(double* point, double delay)
    {
        // Through the list: a search shifts once per candidate delay, and
        // a walk over every clock made that quadratic in the clocks.
        for (uint32_t x = 0; x < count; ++x) {
            const uint32_t k = list[x];
            point[k] = values[k] - delay;
        }
    }
    // The first step above d, as base::nextDoubleUp takes it from e*2^k
    // (k >= 0), that moves every held clock of the point below where d
    // puts it: near large values a small e is lost in rounding, and the
    // held clocks would not move at all.  Where no step moves them all
    // (infinite or undefined values), the first step above d.
    double nextShiftUp(double d, double e)
    {
        // From the least double to the largest is under 2,100 doublings;
        // the count also ends the loop for a step of 0.
        const uint32_t MOST_DOUBLINGS = 2200;
        double f = e;
        for (uint32_t doubling = 0; doubling < MOST_DOUBLINGS && f <= DBL_MAX; ++doubling) {
            const double s = base::nextDoubleUp(d, f);
            bool moves = true;
            for (uint32_t x = 0; x < count && moves; ++x) {
                moves = values[list[x]] - s < values[list[x]] - d;
            }
            if (moves) {
                return s;
            }
            f *= 2;
        }
        return base::nextDoubleUp(d, e);
    }
    // A matrix of the dimension whose entries between running clocks the
    // point meets (null for none): an entry of m equal to its entry meets
    // them too, the same test on the same values, and needs no test; they
    // are compared a block of a row at a time.  Kept until changed; the
    // caller keeps the matrix alive.
    void setHolding(const RawBound* m) { holding = m; }
    // Whether the point meets the entries of m between running clocks.
    bool runningEntriesHold(const double* point, const RawBound* m) const
    {
        for (uint32_t i = 1; i < dim; ++i) {
            if (holds(i)) {
                continue;
            }
            const size_t row = size_t(i) * dim;
            const RawBound* mi = m + row;
            if (holding == nullptr) {
                if (!rowPartHolds(point, mi, 1, dim, point[i])) {
                    return false;
                }
                continue;
            }
            const RawBound* hi = holding + row;
            // Most rows are equal throughout.
            if (std::memcmp(mi, hi, dim * sizeof(RawBound)) == 0) {
                continue;
            }
            for (uint32_t from = 0; from < dim; from += HOLDING_BLOCK) {
                const uint32_t to = dim - from < HOLDING_BLOCK ? dim : from + HOLDING_BLOCK;
                if (std::memcmp(mi + from, hi + from, (to - from) * sizeof(RawBound)) != 0 &&
                    !rowPartHolds(point, mi, from == 0 ? 1 : from, to, point[i])) {
                    return false;
                }
            }
        }
        return true;
    }
    // The rows and columns of the held clocks at a point the delay d moved
    // (shift): all hold, or where one fails.  An entry between a held
    // clock g and a running clock k fails, when it does, for every smaller
    // delay too in row g (x_g - x_k: the held value and so the difference
    // only fall as d grows, in floating point too) and for every greater
    // delay in column g; between two held clocks nothing follows.
    enum HeldTest { HELD_HOLD, HELD_ROW_FAILS, HELD_COLUMN_FAILS, HELD_PAIR_FAILS };
    HeldTest testHeldEntries(const double* point, const RawBound* m)
    {
        for (uint32_t x = 0; x < count; ++x) {
            const uint32_t g = list[x];
            const RawBound* mg = m + size_t(g) * dim;
            for (uint32_t j = 0; j < dim; ++j) {
                if (!realBoundHolds(point[g], point[j], mg[j])) {
                    return holds(j) ? HELD_PAIR_FAILS : HELD_ROW_FAILS;
                }
            }
            for (uint32_t j = 0; j < dim; ++j) {
                if (!realBoundHolds(point[j], point[g], m[size_t(j) * dim + g])) {
                    return holds(j) ? HELD_PAIR_FAILS : HELD_COLUMN_FAILS;
                }
            }
        }
        return HELD_HOLD;
    }
    // Whether it meets the rows and columns of the held clocks.
    bool heldEntriesHold(const double* point, const RawBound* m)
    {
        return testHeldEntries(point, m) == HELD_HOLD;
    }

private:
    // Entries of a row compared with the holding matrix's at a time.
    static const uint32_t HOLDING_BLOCK = 16;

    // Whether the point meets the entries from..to (excluded) of row i of
    // m whose column is a running clock.
    bool rowPartHolds(const double* point, const RawBound* mi, uint32_t from, uint32_t to,
                      double xi) const
    {
        if (stopped == nullptr) {
            return realRowHolds(point, mi, from, to, xi);
        }
        for (uint32_t j = from; j < to; ++j) {
            if (!holds(j) && !realBoundHolds(xi, point[j], mi[j])) {
                return false;
            }
        }
        return true;
    }

    uint32_t dim;
    const uint32_t* stopped;
    const RawBound* holding = nullptr;
    Scratch<double, 16> values;
    Scratch<uint32_t, 16> list;
    uint32_t count = 0;
};

// What the entries between running clocks of a matrix make of a point:
// not known yet, all hold, or one fails.
enum RunningEntries : uint8_t { RUNNING_UNKNOWN = 0, RUNNING_HOLD, RUNNING_FAIL };

// The search of dbm_t::getDelayBounds on the non-empty matrix m, whose
// entries between running clocks were found as `running` says, and found
// here when not known yet: a federation's searches test them once per DBM.
bool delayBoundsOf(const RawBound* m, uint32_t dim, double* point, HeldClocks& held,
                   RunningEntries& running, double& delay, double* exact, bool* strict);

} // namespace dbm

#endif
