#include "stores/zone_signature.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const uint32_t FIELD_BITS = 21;
const int64_t SUM_BIAS = int64_t(1) << 19;  // fields hold sum + bias below 2^20

// The group of a row: a multiplicative hash, so that clocks declared in a
// regular pattern (one per process, say) spread over the groups.
uint32_t groupOf(uint32_t row)
{
    return uint32_t((uint64_t(row * 2654435761u) * ZoneSignature::SUM_GROUPS) >> 32);
}

// Eight bytes of classes as one word, byte k in bits 8k to 8k + 7.
uint64_t load8(const uint8_t* p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}

void store8(uint8_t* p, uint64_t w)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    std::memcpy(p, &w, sizeof w);
}

// The class of a bound, as the bits form tests it: the bound clamped to
// -1 (keeps the difference at -1 or lower), 0 (below 0), 1 (at most 0)
// or 2 (lets it go above 0), as a byte.  Runs of pairs are padded with
// class 1, which passes no test.
const uint64_t BYTES = 0x0101010101010101u;
const uint64_t NEUTRAL = BYTES;

#if !defined(__SSE2__)
// Bit t of a test from byte t of eight classes: the multiplier gathers
// bit 0 of each byte into the top byte.
uint64_t gather8(uint64_t bits)
{
    return ((bits & BYTES) * 0x0102040810204080u) >> 56;
}
// The tests, in bit 0 of each byte: -1 is 0xff (alone with bit 7), 2 is
// 0x02, 0 and -1 alone have bits 0 and 1 alike.
uint64_t aboveOf(uint64_t c)
{
    return gather8((c >> 1) & ~(c >> 7));
}
uint64_t belowOf(uint64_t c)
{
    return gather8(~(c | c >> 1) | c >> 7);
}
uint64_t farBelowOf(uint64_t c)
{
    return gather8(c >> 7);
}
#endif

#if !defined(__SSE2__)
// Rows of eight bytes become columns: byte c of word r trades places with
// byte r of word c.
void transpose8(uint64_t w[8])
{
    auto swap = [](uint64_t& a, uint64_t& b, uint32_t shift, uint64_t mask) {
        const uint64_t t = ((a >> shift) ^ b) & mask;
        b ^= t;
        a ^= t << shift;
    };
    for (uint32_t r = 0; r < 8; r += 2) {
        swap(w[r], w[r + 1], 8, 0x00ff00ff00ff00ffu);
    }
    for (uint32_t r = 0; r < 8; r += 4) {
        swap(w[r], w[r + 2], 16, 0x0000ffff0000ffffu);
        swap(w[r + 1], w[r + 3], 16, 0x0000ffff0000ffffu);
    }
    for (uint32_t r = 0; r < 4; ++r) {
        swap(w[r], w[r + 4], 32, 0x00000000ffffffffu);
    }
}
#endif

const uint64_t LOW31 = (uint64_t(1) << 31) - 1;

// The bits of a stream of up to 128 pairs (lo: pairs 0 to 63, hi: the
// rest) folded onto 31 bits, pair k at bit k mod 31.
uint64_t fold31(uint64_t lo, uint64_t hi)
{
    return (lo | lo >> 31 | (lo >> 62 | hi << 2) | hi >> 29) & LOW31;
}

ZoneSignature bits(const dbm::RawBound* m, uint32_t dim)
{
    static_assert(ZoneSignature::BITS_DIMENSION <= 16, "pair streams hold up to 120 pairs");
    const uint32_t N = ZoneSignature::BITS_DIMENSION;
    // The classes of the matrix, row by row; the tail is read past the last
    // row by whole words.
    uint8_t classes[N * N + 16];
    const uint32_t n = dim * dim;
    uint32_t t = 0;
#if defined(__SSE2__)
    // Eight at a time: narrowing saturates, which keeps the order and so
    // the classes.
    const __m128i least = _mm_set1_epi16(-1);
    const __m128i most = _mm_set1_epi16(2);
    for (; t + 8 <= n; t += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + t));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + t + 4));
        const __m128i c = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(a, b), least), most);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(classes + t), _mm_packs_epi16(c, c));
    }
#endif
    for (; t < n; ++t) {
        // One clamp instead of three tests: it narrows to bytes in fewer
        // steps.
        const dbm::RawBound x = m[t];
        const dbm::RawBound low = x < dbm::RAW_LT_ZERO ? -1 : x;
        classes[t] = uint8_t(low > 2 ? 2 : low);
    }
    std::memset(classes + n, 1, 16);
    // The classes column by column, column c at 16c: 8 by 8 blocks turned
    // over as words.
    uint8_t columns[N * N + 16];
    const uint32_t halves = dim > 8 ? 2 : 1;
    for (uint32_t rh = 0; rh < halves; ++rh) {
        for (uint32_t ch = 0; ch < halves; ++ch) {
#if defined(__SSE2__)
            // Interleaving bytes, then pairs, then fours of rows.
            __m128i r[8];
            for (uint32_t t = 0; t < 8; ++t) {
                const uint32_t row = 8 * rh + t;
                r[t] = row < dim ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(
                                       classes + size_t(row) * dim + 8 * ch))
                                 : _mm_set1_epi8(1);
            }
            const __m128i a0 = _mm_unpacklo_epi8(r[0], r[1]);
            const __m128i a1 = _mm_unpacklo_epi8(r[2], r[3]);
            const __m128i a2 = _mm_unpacklo_epi8(r[4], r[5]);
            const __m128i a3 = _mm_unpacklo_epi8(r[6], r[7]);
            const __m128i b0 = _mm_unpacklo_epi16(a0, a1);
            const __m128i b1 = _mm_unpackhi_epi16(a0, a1);
            const __m128i b2 = _mm_unpacklo_epi16(a2, a3);
            const __m128i b3 = _mm_unpackhi_epi16(a2, a3);
            const __m128i pairs[4] = {_mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2),
                                      _mm_unpacklo_epi32(b1, b3), _mm_unpackhi_epi32(b1, b3)};
            for (uint32_t c = 0; c < 4; ++c) {
                uint8_t* column = columns + (8 * ch + 2 * c) * N + 8 * rh;
                _mm_storel_epi64(reinterpret_cast<__m128i*>(column), pairs[c]);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(column + N),
                                 _mm_srli_si128(pairs[c], 8));
            }
#else
            uint64_t w[8];
            for (uint32_t r = 0; r < 8; ++r) {
                const uint32_t row = 8 * rh + r;
                w[r] = row < dim ? load8(classes + size_t(row) * dim + 8 * ch) : NEUTRAL;
            }
            transpose8(w);
            for (uint32_t c = 0; c < 8; ++c) {
                store8(columns + (8 * ch + c) * N + 8 * rh, w[c]);
            }
#endif
        }
    }
    std::memset(columns + N * N, 1, 16);
    // The classes in pair order: the bound on x_i - x_j of each pair in
    // `upper` (row i from column j on), the one on x_j - x_i in `lower`
    // (column i from row j on).  A run of pairs is copied by whole words (at
    // most 15 pairs, so two), the words beyond it overwritten by the next
    // run or cleared at the end.
    uint8_t upper[128 + 16];
    uint8_t lower[128 + 16];
    std::memset(upper, 1, 32);  // the four words that every dimension reads
    std::memset(lower, 1, 32);
    uint32_t k = 0;
    const bool wide = dim > 9;  // a run may pass eight pairs
    auto run = [&](uint32_t i, uint32_t from) {
        const uint8_t* row = classes + size_t(i) * dim + from;
        const uint8_t* column = columns + size_t(i) * N + from;
        store8(upper + k, load8(row));
        store8(lower + k, load8(column));
        if (wide) {
            store8(upper + k + 8, load8(row + 8));
            store8(lower + k + 8, load8(column + 8));
        }
        k += dim - from;
    };
    for (uint32_t i = 1; i < dim; ++i) {
        run(i, i + 1);
    }
    if (dim > 0) {
        run(0, 1);
    }
    store8(upper + k, NEUTRAL);
    store8(upper + k + 8, NEUTRAL);
    store8(lower + k, NEUTRAL);
    store8(lower + k + 8, NEUTRAL);
    // Pairs 0 to 30 mark below and far below; `above` takes every pair,
    // folded.
    uint64_t aboveUpper[2] = {0, 0};
    uint64_t aboveLower[2] = {0, 0};
    uint64_t below = 0;
    uint64_t farBelow = 0;
#if defined(__SSE2__)
    // Sixteen pairs at a time, each test a byte comparison and its mask.
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    for (uint32_t g = 0; g < 2; ++g) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + 16 * g));
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + 16 * g));
        auto mask = [](__m128i test) {
            return uint64_t(uint32_t(_mm_movemask_epi8(test)));
        };
        aboveUpper[0] |= mask(_mm_cmpgt_epi8(u, one)) << (16 * g);
        aboveLower[0] |= mask(_mm_cmpgt_epi8(l, one)) << (16 * g);
        below |= (mask(_mm_cmpgt_epi8(one, u)) | mask(_mm_cmpgt_epi8(one, l)) << 32) << (16 * g);
        farBelow |= (mask(_mm_cmpgt_epi8(zero, u)) | mask(_mm_cmpgt_epi8(zero, l)) << 32)
                    << (16 * g);
    }
    for (uint32_t g = 2; 16 * g < k; ++g) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + 16 * g));
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + 16 * g));
        aboveUpper[g / 4] |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpgt_epi8(u, one))))
                             << (16 * (g % 4));
        aboveLower[g / 4] |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpgt_epi8(l, one))))
                             << (16 * (g % 4));
    }
#else
    for (uint32_t g = 0; g < 4; ++g) {
        const uint64_t u = load8(upper + 8 * g);
        const uint64_t l = load8(lower + 8 * g);
        aboveUpper[0] |= aboveOf(u) << (8 * g);
        aboveLower[0] |= aboveOf(l) << (8 * g);
        below |= (belowOf(u) | belowOf(l) << 32) << (8 * g);
        farBelow |= (farBelowOf(u) | farBelowOf(l) << 32) << (8 * g);
    }
    for (uint32_t g = 4; 8 * g < k; ++g) {
        aboveUpper[g / 8] |= aboveOf(load8(upper + 8 * g)) << (8 * (g % 8));
        aboveLower[g / 8] |= aboveOf(load8(lower + 8 * g)) << (8 * (g % 8));
    }
#endif
    const uint64_t low = LOW31 | LOW31 << 32;
    ZoneSignature s;
    s.words[0] = fold31(aboveUpper[0], aboveUpper[1]) | fold31(aboveLower[0], aboveLower[1]) << 32;
    s.words[1] = below & low;
    s.words[2] = farBelow & low;
    return s;
}

// How far each entry is clamped for a dimension: so that the entries of
// the largest group sum within the bias.
int32_t sumLimit(uint32_t dim)
{
    uint32_t rows[ZoneSignature::SUM_GROUPS] = {};
    for (uint32_t i = 0; i < dim; ++i) {
        ++rows[groupOf(i)];
    }
    const int64_t entries = int64_t(*std::max_element(rows, rows + ZoneSignature::SUM_GROUPS)) *
                            (dim - 1);
    return int32_t((SUM_BIAS - 1) / entries);
}

ZoneSignature sums(const dbm::RawBound* m, uint32_t dim)
{
    // Each clamped entry is within +-limit < 2^19 / (dim - 1), so the
    // sums fit 32 bits.
    const int32_t limit = sumLimit(dim);
    int32_t sum[ZoneSignature::SUM_GROUPS] = {};
    for (uint32_t i = 0; i < dim; ++i) {
        const dbm::RawBound* row = m + size_t(i) * dim;
        int32_t total = 0;
        for (uint32_t j = 0; j < dim; ++j) {
            total += std::min(std::max(row[j], -limit), limit);
        }
        // The diagonal is no bound between two clocks.
        total -= std::min(std::max(row[i], -limit), limit);
        sum[groupOf(i)] += total;
    }
    ZoneSignature s;
    for (uint32_t g = 0; g < ZoneSignature::SUM_GROUPS; ++g) {
        s.words[g / 3] |= uint64_t(int64_t(sum[g]) + SUM_BIAS) << (FIELD_BITS * (g % 3));
    }
    s.words[0] |= uint64_t(1) << 63;
    return s;
}

} // namespace

ZoneSignature ZoneSignature::of(const dbm::RawBound* m, uint32_t dim)
{
    return dim <= BITS_DIMENSION ? bits(m, dim) : sums(m, dim);
}

void SignatureSpan::add(const ZoneSignature& s)
{
    if ((s.words[0] & ZoneSignature::SUMS) == 0) {
        upper.words[0] |= s.words[0];
        lower.words[0] &= s.words[0];
        for (int w = 1; w < 3; ++w) {
            upper.words[w] &= s.words[w];
            lower.words[w] |= s.words[w];
        }
        return;
    }
    // Field by field; the form bit stays set in both.
    const uint64_t field = (uint64_t(1) << FIELD_BITS) - 1;
    for (int w = 0; w < 3; ++w) {
        uint64_t up = upper.words[w] & ZoneSignature::SUMS;
        uint64_t low = lower.words[w] & ZoneSignature::SUMS;
        for (uint32_t shift = 0; shift < 3 * FIELD_BITS; shift += FIELD_BITS) {
            const uint64_t a = (s.words[w] >> shift) & field;
            up |= std::max((upper.words[w] >> shift) & field, a) << shift;
            low |= std::min((lower.words[w] >> shift) & field, a) << shift;
        }
        upper.words[w] = up;
        lower.words[w] = low;
    }
}
