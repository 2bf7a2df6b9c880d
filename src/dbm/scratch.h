// Scratch arrays of the zone library: on the stack for the dimensions in
// use, on the heap only for very large ones.
#ifndef VESKAR_DBM_SCRATCH_H
#define VESKAR_DBM_SCRATCH_H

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
        for (uint32_t k = 0; k < dim; ++k) {
            if (holds(k)) {
                point[k] = values[k] - delay;
            }
        }
    }
    // A matrix of the dimension whose entries between running clocks the
    // point meets (null for none): a row of m equal to its row meets them
    // too, the same test on the same values, and needs no test.  Kept
    // until changed; the caller keeps the matrix alive.
    void setHolding(const RawBound* m) { holding = m; }
    // Whether the point meets the entries of m between running clocks.
    bool runningEntriesHold(const double* point, const RawBound* m) const
    {
        if (stopped == nullptr) {
            // Every clock but the reference clock runs.
            for (uint32_t i = 1; i < dim; ++i) {
                if (!knownRow(m, i) &&
                    !realRowHolds(point, m + size_t(i) * dim, 1, dim, point[i])) {
                    return false;
                }
            }
            return true;
        }
        for (uint32_t i = 0; i < dim; ++i) {
            if (holds(i) || knownRow(m, i)) {
                continue;
            }
            const RawBound* mi = m + size_t(i) * dim;
            for (uint32_t j = 0; j < dim; ++j) {
                if (!holds(j) && !realBoundHolds(point[i], point[j], mi[j])) {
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
    bool knownRow(const RawBound* m, uint32_t i) const
    {
        const size_t row = size_t(i) * dim;
        return holding != nullptr && base::equalWords(m + row, holding + row, dim);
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
