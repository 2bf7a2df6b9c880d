/*
 * Prints arrays, bit sets and sizes as debugging text, and fills or rearranges bit arrays. The
 * text of each printer is made in its stream overload; the FILE overload wraps that one in a
 * lambda for toFile, so a format is changed in one place. Bit position p is bit p % 32 of word p /
 * 32 throughout, lowest bit first. The length n counts elements or whole words, except in
 * printBitMatrix, where it is the side of the matrix.
 */
#include "base/debug.h"
#include "base/stats.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include <unistd.h>

namespace base {

namespace {

// Writes what a stream printer produces to a C file and flushes it.
template <class Print>
void toFile(FILE* f, Print print)
{
    std::ostringstream os;
    print(os);
    // The whole text is gathered before the write, so the file gets it in one fwrite call.
    const std::string text = os.str();
    fwrite(text.data(), 1, text.size(), f);
    fflush(f);
}

uint32_t popcount(uint32_t w)
{
    return uint32_t(__builtin_popcount(w));
}

} // namespace

std::ostream& printIntArray(std::ostream& os, const int32_t* a, size_t n)
{
    // Three elements 1, 2, 3 give "(3)[ 1 2 3 ]", and an empty array "(0)[ ]".
    os << "(" << n << ")[";
    for (size_t i = 0; i < n; ++i) {
        os << " " << a[i];
    }
    return os << " ]";
}

void printIntArray(FILE* f, const int32_t* a, size_t n)
{
    // The lambda's argument is an ostream, so this picks the stream overload and does not call
    // itself.
    toFile(f, [&](std::ostream& os) { printIntArray(os, a, n); });
}

std::ostream& printDoubleArray(std::ostream& os, const double* a, size_t n)
{
    os << "(" << n << ")[";
    for (size_t i = 0; i < n; ++i) {
        // Digits follow the precision set on the stream; the FILE form uses a fresh stream and so
        // gets the default six significant digits.
        os << " " << a[i];
    }
    return os << " ]";
}

void printDoubleArray(FILE* f, const double* a, size_t n)
{
    toFile(f, [&](std::ostream& os) { printDoubleArray(os, a, n); });
}

std::ostream& printBitSet(std::ostream& os, const uint32_t* bits, size_t n)
{
    // The number in parentheses is the count of words, not of set bits: the single word 5 prints
    // as "(1){ 0 2 }".
    os << "(" << n << "){";
    for (size_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < 32; ++j) {
            if (bits[i] & (1u << j)) {
                os << " " << (32 * i + j);
            }
        }
    }
    return os << " }";
}

void printBitSet(FILE* f, const uint32_t* bits, size_t n)
{
    toFile(f, [&](std::ostream& os) { printBitSet(os, bits, n); });
}

std::ostream& printArrayPair(std::ostream& os, const int32_t* a, const int32_t* b, size_t n)
{
    os << "[";
    for (size_t i = 0; i < n; ++i) {
        os << " " << a[i];
        // A star follows an entry that differs, on both lines: {1, 2} against {1, 3} gives "[ 1 2*
        // ]" and "[ 1 3* ]".
        if (a[i] != b[i]) os << "*";
    }
    os << " ]\n[";
    for (size_t i = 0; i < n; ++i) {
        os << " " << b[i];
        if (a[i] != b[i]) os << "*";
    }
    return os << " ]\n";
}

void printArrayPair(FILE* f, const int32_t* a, const int32_t* b, size_t n)
{
    toFile(f, [&](std::ostream& os) { printArrayPair(os, a, b, n); });
}

std::ostream& printBits(std::ostream& os, uint32_t w)
{
    // The lowest bit comes first, the reverse of the usual binary notation: 6 prints as 011 and
    // then 29 zeros.
    for (uint32_t j = 0; j < 32; ++j) {
        os << ((w >> j) & 1u ? '1' : '0');
    }
    return os;
}

void printBits(FILE* f, uint32_t w)
{
    toFile(f, [&](std::ostream& os) { printBits(os, w); });
}

std::ostream& printBitsDiff(std::ostream& os, uint32_t w, uint32_t v)
{
    for (uint32_t j = 0; j < 32; ++j) {
        os << ((w >> j) & 1u ? '1' : '0');
        // The xor has a one just where the words differ, so the star stands behind the same
        // positions whichever word is printed.
        if (((w ^ v) >> j) & 1u) os << "*";
    }
    return os;
}

void printBitsDiff(FILE* f, uint32_t w, uint32_t v)
{
    toFile(f, [&](std::ostream& os) { printBitsDiff(os, w, v); });
}

std::ostream& printWords(std::ostream& os, const uint32_t* a, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) os << " ";
        printBits(os, a[i]);
    }
    return os;
}

void printWords(FILE* f, const uint32_t* a, size_t n)
{
    toFile(f, [&](std::ostream& os) { printWords(os, a, n); });
}

std::ostream& printWordsDiff(std::ostream& os, const uint32_t* a, const uint32_t* b, size_t n)
{
    // Without words there is no output at all, not even the two line ends.
    if (n == 0) return os;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) os << " ";
        printBitsDiff(os, a[i], b[i]);
    }
    os << "\n";
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) os << " ";
        // The arguments change places to print b's bits; the stars fall as in the first line.
        printBitsDiff(os, b[i], a[i]);
    }
    return os << "\n";
}

void printWordsDiff(FILE* f, const uint32_t* a, const uint32_t* b, size_t n)
{
    toFile(f, [&](std::ostream& os) { printWordsDiff(os, a, b, n); });
}

std::ostream& printBitMatrix(std::ostream& os, const uint32_t* bits, size_t n)
{
    for (size_t r = 0; r < n; ++r) {
        for (size_t c = 0; c < n; ++c) {
            // Rows are packed without padding, so a row may begin in the middle of a word: with n
            // = 5, row 1 column 2 is bit 7 of word 0. The array must hold n * n bits, rounded up
            // to whole words.
            size_t k = r * n + c;
            os << ((bits[k / 32] >> (k % 32)) & 1u ? "1 " : "0 ");
        }
        os << "\n";
        os.flush();
    }
    return os;
}

void printBitMatrix(FILE* f, const uint32_t* bits, size_t n)
{
    toFile(f, [&](std::ostream& os) { printBitMatrix(os, bits, n); });
}

std::ostream& printSize(std::ostream& os, uint64_t v)
{
    if (v <= 999) {
        return os << v << "B";
    }
    static const char* const UNITS[] = {"", "kB", "MB", "GB", "TB", "PB", "EB"};
    uint64_t q = v;
    int i = 0;
    // Six shifts bring the largest 64-bit value down to 15, so i stays within UNITS.
    while (q > 999) {
        q >>= 10;
        ++i;
    }
    // What q leaves over, counted in the next smaller unit; i is at least 1 here, so the shift is
    // not negative. For 1536, q is 1 and rest 512, which prints as "1.5kB".
    uint64_t rest = (v - (q << (10 * i))) >> (10 * (i - 1));
    return os << q << "." << (rest + 50) / 100 << UNITS[i];
}

void printSize(FILE* f, uint64_t bytes)
{
    toFile(f, [&](std::ostream& os) { printSize(os, bytes); });
}

void spin(FILE* f)
{
    // Shared by the calls for all files, so the spinner goes on from its last shape even when the
    // file changes.
    static unsigned counter = 0;
    if (terminalIsDumb() || !isatty(fileno(f))) {
        return;
    }
    fputc("|/-\\"[counter % 4], f);
    ++counter;
    // The backspace puts the cursor back on the character, so that the next output overwrites it.
    fputc('\b', f);
    fflush(f);
}

void fillRandom(uint32_t* a, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        // The sequence is that of rand(), so it repeats from run to run unless the program seeds
        // it with srand.
        a[i] = uint32_t(rand());
    }
}

// Spends k as a budget of bits, word by word. A word that would overrun it loses its highest bits
// and the words after it become zero; if the words run out first, the last loop spends the rest.
// With k above 32 * n all bits end up set and the remainder is dropped.
void randomBits(uint32_t* a, size_t n, uint32_t k, uint32_t mask)
{
    if (k == 0) {
        memset(a, 0, n * sizeof *a);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        if (k == 0) {
            a[i] = 0;
            continue;
        }
        uint32_t w = uint32_t(rand()) | mask;
        uint32_t c = popcount(w);
        if (c > k) {
            // With w = 31 and k = 3, bits 4 and 3 are cleared and 7 remains. Bits that came from
            // the mask can go as well.
            for (int b = 31; b >= 0 && c > k; --b) {
                if (w & (1u << b)) {
                    w &= ~(1u << b);
                    --c;
                }
            }
            k = 0;
        } else {
            k -= c;
        }
        a[i] = w;
    }
    // Reached with k > 0 only when the random words held too few bits; the lowest clear positions
    // are then filled first.
    for (size_t i = 0; i < n && k > 0; ++i) {
        for (uint32_t b = 0; b < 32 && k > 0; ++b) {
            if (!(a[i] & (1u << b))) {
                a[i] |= 1u << b;
                --k;
            }
        }
    }
}

void moveBitsBelow(uint32_t* bits, size_t n, uint32_t p)
{
    size_t word = p / 32;
    // No word reaches position p, so there is nothing to move.
    if (n == 0 || word >= n) {
        return;
    }
    // When p is a multiple of 32 this is 0, and the whole word counts as at or above p.
    uint32_t below = (1u << (p % 32)) - 1u;
    uint32_t s = popcount(bits[word] & ~below);
    bits[word] &= below;
    for (size_t i = word + 1; i < n; ++i) {
        s += popcount(bits[i]);
        bits[i] = 0;
    }
    // The position is signed so that the walk can end below 0, at once when p is 0. With p = 5 and
    // bits 0, 2, 5 and 6 set, two bits are taken off and set again at 4 and 3. Bits that find no
    // clear position are dropped.
    for (int64_t pos = int64_t(p) - 1; pos >= 0 && s > 0; --pos) {
        uint32_t& w = bits[pos / 32];
        uint32_t bit = 1u << (pos % 32);
        if (!(w & bit)) {
            w |= bit;
            --s;
        }
    }
}

// Returns a pointer into `path`, without copying, so the result lives only as long as that string.
// A path with fewer than two slashes comes back whole.
const char* shortPath(const char* path, const char* prefix)
{
    // Positions just after the last three slashes.
    const char* starts[3] = {nullptr, nullptr, nullptr};
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/') {
            starts[2] = starts[1];
            starts[1] = starts[0];
            starts[0] = p + 1;
        }
    }
    const char* lastTwo = starts[1];
    if (lastTwo == nullptr) {
        return path;
    }
    size_t prefixLength = strlen(prefix);
    // For "a/b/c/d.cpp" lastTwo is "c/d.cpp"; the prefix "c" makes the result "b/c/d.cpp". The
    // match is on characters, so a prefix may cover just part of the component.
    if (strncmp(lastTwo, prefix, prefixLength) == 0) {
        return starts[2] != nullptr ? starts[2] : path;
    }
    return lastTwo;
}

} // namespace base
