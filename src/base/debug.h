// Debugging aids over word and bit arrays.  Every printer has a stream form
// and a C-file form that writes the same text and flushes the file.
#ifndef VESKAR_BASE_DEBUG_H
#define VESKAR_BASE_DEBUG_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>

namespace base {

std::ostream& printIntArray(std::ostream& os, const int32_t* a, size_t n);
void printIntArray(FILE* f, const int32_t* a, size_t n);

std::ostream& printDoubleArray(std::ostream& os, const double* a, size_t n);
void printDoubleArray(FILE* f, const double* a, size_t n);

std::ostream& printBitSet(std::ostream& os, const uint32_t* bits, size_t n);
void printBitSet(FILE* f, const uint32_t* bits, size_t n);

std::ostream& printArrayPair(std::ostream& os, const int32_t* a, const int32_t* b, size_t n);
void printArrayPair(FILE* f, const int32_t* a, const int32_t* b, size_t n);

std::ostream& printBits(std::ostream& os, uint32_t w);
void printBits(FILE* f, uint32_t w);

std::ostream& printBitsDiff(std::ostream& os, uint32_t w, uint32_t v);
void printBitsDiff(FILE* f, uint32_t w, uint32_t v);

std::ostream& printWords(std::ostream& os, const uint32_t* a, size_t n);
void printWords(FILE* f, const uint32_t* a, size_t n);

std::ostream& printWordsDiff(std::ostream& os, const uint32_t* a, const uint32_t* b, size_t n);
void printWordsDiff(FILE* f, const uint32_t* a, const uint32_t* b, size_t n);

std::ostream& printBitMatrix(std::ostream& os, const uint32_t* bits, size_t n);
void printBitMatrix(FILE* f, const uint32_t* bits, size_t n);

// Human-readable byte count: "999B", "1.0kB", "3.10GB".
std::ostream& printSize(std::ostream& os, uint64_t bytes);
void printSize(FILE* f, uint64_t bytes);

// One step of a progress spinner; silent unless `f` is a terminal that is
// not "dumb".
void spin(FILE* f);

void fillRandom(uint32_t* a, size_t n);
// Fills the words with random bits (each word or-ed with `mask`) so that k
// bits are set in total.
void randomBits(uint32_t* a, size_t n, uint32_t k, uint32_t mask);
// Moves every set bit at or above position p to the highest clear positions
// below p.
void moveBitsBelow(uint32_t* bits, size_t n, uint32_t p);

// The last two components of a path, or the last three when the first of
// those two begins with `prefix`.
const char* shortPath(const char* path, const char* prefix);

} // namespace base

#endif
