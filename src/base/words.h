// Helpers over arrays of 32-bit words, shared by the zone library and the
// state stores.
#ifndef VESKAR_BASE_WORDS_H
#define VESKAR_BASE_WORDS_H

#include <cstdint>

namespace base {

// Copies n words; the areas do not overlap.
void copyWords(uint32_t* dst, const uint32_t* src, uint32_t n);
// Sets n words to the value.
void fillWords(uint32_t* p, uint32_t n, uint32_t value);
// Zero when all n words equal the value, else non-zero (an OR of the
// differing bits).
uint32_t differsFromValue(const uint32_t* p, uint32_t n, uint32_t value);
// True for the same pointer, false when only one is null, else whether the
// n words are equal.
bool equalWords(const uint32_t* a, const uint32_t* b, uint32_t n);
// Sorts n words in place, ascending as unsigned numbers.
void sortWords(uint32_t* p, uint32_t n);

// Writes table[32*i + j] = rank of each set bit j of word i, in increasing
// bit order, and returns the number of set bits.  Clear bits leave their
// table entries alone.
uint32_t indexSetBits(const uint32_t* bits, uint32_t nWords, uint32_t* table);
// Whether the table holds what indexSetBits would write and the number of
// set bits equals `expected`.
bool checkSetBitIndices(const uint32_t* bits, uint32_t nWords, const uint32_t* table,
                        uint32_t expected);

// The first x + e*2^k (k >= 0) above x; infinite values are returned as
// they are.
double nextDoubleUp(double x, double e);
// The first x - e*2^k (k >= 0) below x.
double nextDoubleDown(double x, double e);

// Word arrays from the general heap; the functions of the default
// allocator record of the zone library.
uint32_t* newWords(uint32_t n, void* allocator = nullptr);
void deleteWords(uint32_t* p, uint32_t n = 0, void* allocator = nullptr);

// Signed views: raw bounds are signed words, and signed and unsigned
// variants of one type may alias.
inline void copyWords(int32_t* dst, const int32_t* src, uint32_t n)
{
    copyWords(reinterpret_cast<uint32_t*>(dst), reinterpret_cast<const uint32_t*>(src), n);
}
inline void fillWords(int32_t* p, uint32_t n, int32_t value)
{
    fillWords(reinterpret_cast<uint32_t*>(p), n, static_cast<uint32_t>(value));
}
inline bool equalWords(const int32_t* a, const int32_t* b, uint32_t n)
{
    return equalWords(reinterpret_cast<const uint32_t*>(a), reinterpret_cast<const uint32_t*>(b), n);
}

} // namespace base

#endif
