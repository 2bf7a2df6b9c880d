/*
 * Copies, fills, compares, sorts and ranks arrays of 32-bit words, and steps doubles strictly up
 * or down. The bulk loops share one shape: the n & 7 odd words come first, so the rest is a whole
 * number of blocks of eight. The functions keep no state between calls, and lengths count words,
 * not bytes.
 */
#include "base/words.h"

#include <limits>
#include <utility>

namespace base {

void copyWords(uint32_t* dst, const uint32_t* src, uint32_t n)
{
    // For n = 19 three words are copied singly, then blocks start at 3 and 11, and k ends exactly
    // at 19.
    uint32_t lead = n & 7;
    for (uint32_t k = 0; k < lead; ++k) {
        dst[k] = src[k];
    }
    for (uint32_t k = lead; k < n; k += 8) {
        dst[k] = src[k];
        dst[k + 1] = src[k + 1];
        dst[k + 2] = src[k + 2];
        dst[k + 3] = src[k + 3];
        dst[k + 4] = src[k + 4];
        dst[k + 5] = src[k + 5];
        dst[k + 6] = src[k + 6];
        dst[k + 7] = src[k + 7];
    }
}

void fillWords(uint32_t* p, uint32_t n, uint32_t value)
{
    uint32_t lead = n & 7;
    for (uint32_t k = 0; k < lead; ++k) {
        p[k] = value;
    }
    for (uint32_t k = lead; k < n; k += 8) {
        p[k] = value;
        p[k + 1] = value;
        p[k + 2] = value;
        p[k + 3] = value;
        p[k + 4] = value;
        p[k + 5] = value;
        p[k + 6] = value;
        p[k + 7] = value;
    }
}

// Differences are gathered by OR, so the result tells that some word differs, not which one. An
// empty array gives 0.
uint32_t differsFromValue(const uint32_t* p, uint32_t n, uint32_t value)
{
    uint32_t lead = n & 7;
    uint32_t diff = 0;
    for (uint32_t k = 0; k < lead; ++k) {
        diff |= p[k] ^ value;
    }
    // Leaves early only here; the blocks below are scanned to the end.
    if (diff != 0) {
        return diff;
    }
    for (uint32_t k = lead; k < n; k += 8) {
        diff |= (p[k] ^ value) | (p[k + 1] ^ value) | (p[k + 2] ^ value) | (p[k + 3] ^ value) |
                (p[k + 4] ^ value) | (p[k + 5] ^ value) | (p[k + 6] ^ value) | (p[k + 7] ^ value);
    }
    return diff;
}

bool equalWords(const uint32_t* a, const uint32_t* b, uint32_t n)
{
    if (a == b) {
        return true;
    }
    // Reached with at most one null pointer, since two nulls are equal above. The answer is false
    // even when n is 0.
    if (a == nullptr || b == nullptr) {
        return false;
    }
    uint32_t lead = n & 7;
    for (uint32_t k = 0; k < lead; ++k) {
        if (a[k] != b[k]) {
            return false;
        }
    }
    for (uint32_t k = lead; k < n; k += 8) {
        if (((a[k] ^ b[k]) | (a[k + 1] ^ b[k + 1]) | (a[k + 2] ^ b[k + 2]) | (a[k + 3] ^ b[k + 3]) |
             (a[k + 4] ^ b[k + 4]) | (a[k + 5] ^ b[k + 5]) | (a[k + 6] ^ b[k + 6]) |
             (a[k + 7] ^ b[k + 7])) != 0) {
            return false;
        }
    }
    return true;
}

namespace {

// Quicksort of the inclusive index range [first, last] with the middle word
// as pivot; recurses on the smaller part so the stack stays logarithmic.
void quickSort(uint32_t* p, int64_t first, int64_t last)
{
    // Ranges of one or two words leave the loop and are settled by the single comparison at the
    // end.
    while (last - first >= 2) {
        // The pivot is copied by value because the swaps below may move it.
        uint32_t pivot = p[first + (last - first) / 2];
        int64_t lo = first;
        int64_t hi = last;
        while (lo <= hi) {
            // Both scans stop at words equal to the pivot, which keeps them inside the range and
            // splits runs of equal words evenly. With 3 1 2 the pivot is 1: one swap gives 1 3 2,
            // and the remaining pair is swapped after the loop.
            while (p[lo] < pivot) {
                ++lo;
            }
            while (p[hi] > pivot) {
                --hi;
            }
            if (lo <= hi) {
                std::swap(p[lo], p[hi]);
                ++lo;
                --hi;
            }
        }
        // [first, hi] and [lo, last] remain.
        if (hi - first < last - lo) {
            if (first < hi) {
                quickSort(p, first, hi);
            }
            first = lo;
        } else {
            if (lo < last) {
                quickSort(p, lo, last);
            }
            last = hi;
        }
    }
    if (first < last && p[first] > p[last]) {
        std::swap(p[first], p[last]);
    }
}

} // namespace

void sortWords(uint32_t* p, uint32_t n)
{
    if (n <= 1) {
        return;
    }
    // Signed 64-bit indices hold every position a 32-bit count allows.
    quickSort(p, 0, static_cast<int64_t>(n) - 1);
}

// For the words 5 and 2, bits 0, 2 and 33 are set: their entries become 0, 1 and 2, and 3 is
// returned. The table needs room up to the highest set bit.
uint32_t indexSetBits(const uint32_t* bits, uint32_t nWords, uint32_t* table)
{
    uint32_t k = 0;
    for (uint32_t i = 0; i < nWords; ++i) {
        uint32_t w = bits[i];
        for (uint32_t j = 0; w != 0; ++j, w >>= 1) {
            if (w & 1) {
                table[32 * i + j] = k++;
            }
        }
    }
    return k;
}

// Repeats the walk of indexSetBits and stops at the first wrong rank; entries of clear bits are
// not looked at.
bool checkSetBitIndices(const uint32_t* bits, uint32_t nWords, const uint32_t* table,
                        uint32_t expected)
{
    uint32_t k = 0;
    for (uint32_t i = 0; i < nWords; ++i) {
        uint32_t w = bits[i];
        for (uint32_t j = 0; w != 0; ++j, w >>= 1) {
            if (w & 1) {
                if (table[32 * i + j] != k) {
                    return false;
                }
                ++k;
            }
        }
    }
    return k == expected;
}

// Needs e above 0, as doubling anything else never gets past x. From the largest finite value the
// result can be infinity.
double nextDoubleUp(double x, double e)
{
    const double maxFinite = std::numeric_limits<double>::max();
    if (x < -maxFinite || x > maxFinite) {
        return x;
    }
    double s = x + e;
    // A small e can vanish in rounding: 1e16 + 1 gives 1e16 again, so e doubles to 2 and the sum
    // moves.
    while (s <= x) {
        e *= 2;
        s = x + e;
    }
    return s;
}

// Mirror image of nextDoubleUp, with the same need for a positive e.
double nextDoubleDown(double x, double e)
{
    const double maxFinite = std::numeric_limits<double>::max();
    if (x < -maxFinite || x > maxFinite) {
        return x;
    }
    double s = x - e;
    while (s >= x) {
        e *= 2;
        s = x - e;
    }
    return s;
}

// The words are uninitialised, and the allocator argument is ignored.
uint32_t* newWords(uint32_t n, void*)
{
    return new uint32_t[n];
}

// Pairs with the array new of newWords; null is accepted, and the count and allocator are ignored.
void deleteWords(uint32_t* p, uint32_t, void*)
{
    delete[] p;
}

} // namespace base
