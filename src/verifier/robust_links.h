// Bits over the depths of a search path, one per depth, and the runs of
// set bits: the robust stack marks with them where a zone it keeps is what
// its pass computes from the zone next to it (robust_dfs_stack.cpp), and
// goes past a run of such zones at once.
//
// Preconditions: the vector has a bit for every depth asked about.
#ifndef VESKAR_VERIFIER_ROBUST_LINKS_H
#define VESKAR_VERIFIER_ROBUST_LINKS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace robust_links {

inline bool test(const std::vector<uint64_t>& bits, size_t d)
{
    return (bits[d / 64] >> (d % 64) & 1) != 0;
}

inline void set(std::vector<uint64_t>& bits, size_t d, bool on)
{
    const uint64_t bit = uint64_t(1) << (d % 64);
    bits[d / 64] = on ? bits[d / 64] | bit : bits[d / 64] & ~bit;
}

// The lowest depth x with low <= x <= from whose bits x..from are all set
// (bit from is).
inline size_t runDown(const std::vector<uint64_t>& bits, size_t from, size_t low)
{
    for (size_t d = from;;) {
        const size_t w = d / 64;
        const uint32_t b = d % 64;
        const uint64_t mask = b == 63 ? ~uint64_t(0) : (uint64_t(2) << b) - 1;
        const uint64_t clear = ~bits[w] & mask;
        if (clear != 0) {
            return std::max<size_t>(w * 64 + size_t(63 - __builtin_clzll(clear)) + 1, low);
        }
        if (w * 64 <= low) {
            return low;
        }
        d = w * 64 - 1;
    }
}

// The highest depth x with from <= x <= top whose bits from..x are all set
// (bit from is).
inline size_t runUp(const std::vector<uint64_t>& bits, size_t from, size_t top)
{
    for (size_t d = from;;) {
        const size_t w = d / 64;
        const uint64_t clear = ~bits[w] & (~uint64_t(0) << (d % 64));
        if (clear != 0) {
            return std::min<size_t>(w * 64 + size_t(__builtin_ctzll(clear)) - 1, top);
        }
        d = (w + 1) * 64;
        if (d > top || d / 64 >= bits.size()) {
            return top;
        }
    }
}

} // namespace robust_links

#endif
