/*
 * Hashes arrays of words, half words and bytes to 32 bits. hashWords, hashHalfWords and hashBytes
 * share one scheme: add the input to three running words in fixed blocks, stir them with mix after
 * each block, then add the tail and return c. hashWordsQuick stands apart, with two 64-bit lanes
 * and a final mix of its own. The length enters the starting state in all of them.
 */
#include "base/hash.h"

#include <cstring>

namespace base {

namespace {

// All arithmetic is unsigned 32-bit and wraps.
inline void mix(uint32_t& a, uint32_t& b, uint32_t& c)
{
    // Each step can be undone given the other two words, so mix maps different states to different
    // states.
    a -= b; a -= c; a ^= (c >> 13);
    b -= c; b -= a; b ^= (a << 8);
    c -= a; c -= b; c ^= (b >> 13);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 16);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 3);
    b -= c; b -= a; b ^= (a << 10);
    c -= a; c -= b; c ^= (b >> 15);
}

const uint32_t GOLDEN_RATIO = 0x9e3779b9u;

// Little-endian word of four bytes.
inline uint32_t loadWord(const uint8_t* p)
{
    // Built from single bytes, so the pointer needs no alignment and the result is the same on any
    // byte order.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint32_t loadHalf(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

} // namespace

uint32_t hashWords(const uint32_t* k, uint32_t n, uint32_t initval)
{
    uint32_t a = GOLDEN_RATIO;
    // The length makes keys that differ only in trailing zero words start from different states.
    uint32_t b = GOLDEN_RATIO + n;
    uint32_t c = initval;
    uint32_t len = n;
    while (len >= 9) {
        a += k[0]; b += k[1]; c += k[2];
        mix(a, b, c);
        a += k[3]; b += k[4]; c += k[5];
        mix(a, b, c);
        a += k[6]; b += k[7]; c += k[8];
        mix(a, b, c);
        k += 9;
        len -= 9;
    }
    // The tail is taken from its end in up to three rounds. len is not reduced, so a longer tail
    // passes through the later tests too: 8 words go in as 7 and 6, then 5 to 3, then 2 to 0.
    if (len >= 7) {
        if (len == 8) {
            b += k[7];
        }
        a += k[6];
        mix(a, b, c);
    }
    if (len >= 4) {
        if (len >= 6) {
            c += k[5];
        }
        if (len >= 5) {
            b += k[4];
        }
        a += k[3];
        mix(a, b, c);
    }
    if (len >= 1) {
        if (len >= 3) {
            c += k[2];
        }
        if (len >= 2) {
            b += k[1];
        }
        a += k[0];
        mix(a, b, c);
    }
    return c;
}

namespace {

inline uint64_t rotateLeft(uint64_t x, uint32_t r)
{
    // r must lie between 1 and 63; with 0 the right shift would be by 64, which is undefined.
    return (x << r) | (x >> (64 - r));
}

inline uint64_t twoWords(const uint32_t* k)
{
    return uint64_t(k[0]) | (uint64_t(k[1]) << 32);
}

} // namespace

uint32_t hashWordsQuick(const uint32_t* k, uint32_t n, uint32_t initval)
{
    // Two lanes of rotate, add in and multiply by an odd constant (each
    // step a bijection of the lane, so no word is lost), then a final mix
    // that spreads every bit over the low and high halves the tables read.
    const uint64_t K1 = 0x9e3779b97f4a7c15u;
    const uint64_t K2 = 0xc2b2ae3d27d4eb4fu;
    // The seed and the length occupy separate halves and the factor is odd, so each pair of them
    // gives a different start.
    uint64_t a = (uint64_t(initval) << 32 | n) * K1;
    uint64_t b = a ^ K2;
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        a = (rotateLeft(a, 27) ^ twoWords(k + i)) * K1;
        b = (rotateLeft(b, 27) ^ twoWords(k + i + 2)) * K2;
    }
    // At most three words are left: two go to lane a and a last one to lane b. With n = 7 the loop
    // takes words 0 to 3, a takes 4 and 5, and b takes 6.
    if (i + 2 <= n) {
        a = (rotateLeft(a, 27) ^ twoWords(k + i)) * K1;
        i += 2;
    }
    if (i < n) {
        b = (rotateLeft(b, 27) ^ k[i]) * K2;
    }
    // The rotation swaps b's halves, so the low half of one lane meets the high half of the other.
    uint64_t h = a ^ rotateLeft(b, 32);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdu;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53u;
    h ^= h >> 33;
    return uint32_t(h);
}

uint32_t hashHalfWords(const uint16_t* k, uint32_t n, uint32_t initval)
{
    uint32_t a = GOLDEN_RATIO;
    uint32_t b = GOLDEN_RATIO + n;
    uint32_t c = initval;
    uint32_t len = n;
    // Joins items 2w and 2w + 1, the first in the low half. k is captured by reference, so the
    // lambda follows the pointer as the loop advances it.
    auto word = [&k](uint32_t w) {
        return static_cast<uint32_t>(k[2 * w]) | (static_cast<uint32_t>(k[2 * w + 1]) << 16);
    };
    while (len >= 6) {
        a += word(0); b += word(1); c += word(2);
        mix(a, b, c);
        k += 6;
        len -= 6;
    }
    switch (len) {
    case 5: c += k[4]; b += word(1); a += word(0); break;
    case 4: b += word(1); a += word(0); break;
    case 3: b += k[2]; a += word(0); break;
    case 2: a += word(0); break;
    case 1: a += k[0]; break;
    // Nothing is left over, so c is returned without another round; an empty key thus yields
    // initval.
    default: return c;
    }
    mix(a, b, c);
    return c;
}

uint32_t hashBytes(const void* data, uint32_t n, uint32_t initval)
{
    const uint8_t* k = static_cast<const uint8_t*>(data);
    uint32_t a = GOLDEN_RATIO;
    uint32_t b = GOLDEN_RATIO + n;
    uint32_t c = initval;
    uint32_t len = n;
    while (len >= 12) {
        a += loadWord(k); b += loadWord(k + 4); c += loadWord(k + 8);
        mix(a, b, c);
        k += 12;
        len -= 12;
    }
    switch (len) {
    // Eleven left-over bytes are the one tail with two rounds: the last byte is mixed in alone
    // before the other ten are added.
    case 11: a += k[10]; mix(a, b, c); c += loadHalf(k + 8); b += loadWord(k + 4); a += loadWord(k); break;
    case 10: c += loadHalf(k + 8); b += loadWord(k + 4); a += loadWord(k); break;
    case 9: c += k[8]; b += loadWord(k + 4); a += loadWord(k); break;
    case 8: b += loadWord(k + 4); a += loadWord(k); break;
    // Seven bytes split as 0 to 3 into a, 4 and 5 into b, and 6 into c; no case reads past the end
    // of the key.
    case 7: c += k[6]; b += loadHalf(k + 4); a += loadWord(k); break;
    case 6: b += loadHalf(k + 4); a += loadWord(k); break;
    case 5: b += k[4]; a += loadWord(k); break;
    case 4: a += loadWord(k); break;
    case 3: b += k[2]; a += loadHalf(k); break;
    case 2: a += loadHalf(k); break;
    case 1: a += k[0]; break;
    default: return c;
    }
    mix(a, b, c);
    return c;
}

} // namespace base
