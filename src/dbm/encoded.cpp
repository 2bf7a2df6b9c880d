#include "dbm/encoded.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/version.h"
#include "base/words.h"
#include "dbm/narrow_lanes.h"
#include "dbm/raw.h"
#include "dbm/scratch.h"

namespace dbm {

const Allocator defaultAllocator = {nullptr, base::newWords, base::deleteWords};

namespace {

// Bit matrices of dimensions up to 256, and the class arrays of dimensions
// up to 1024, stay on the stack.
typedef Scratch<uint32_t, 2048> GraphBits;
typedef Scratch<uint32_t, 1024> ClockArray;

const uint32_t KIND_SHIFT = 16;
const uint32_t END_OF_CHAIN = 0xffffffffu;
const uint32_t UNASSIGNED = 0xfffffffeu;

inline uint32_t headerDim(uint32_t h)
{
    return h & 0xffffu;
}

inline uint32_t headerKind(uint32_t h)
{
    return (h >> KIND_SHIFT) & 7u;
}

inline uint32_t bitMatrixWords(uint32_t dim)
{
    return static_cast<uint32_t>((uint64_t(dim) * dim + 31) / 32);
}

// Index bits of a pair: 8, 16 or 32 for the width codes 0, 1, 2.
inline uint32_t pairBits(uint32_t code)
{
    return 8u << code;
}

inline uint32_t widthCode(uint32_t dim)
{
    return dim <= 16 ? 0 : dim <= 256 ? 1 : 2;
}

inline uint32_t graphCount(const EncodedDbm* e)
{
    return (e[0] & ENCODED_COUNT_WORD) ? e[1] : e[0] >> ENCODED_COUNT_SHIFT;
}

inline const uint32_t* graphValues(const EncodedDbm* e)
{
    return e + ((e[0] & ENCODED_COUNT_WORD) ? 2 : 1);
}

inline uint32_t valueWords(uint32_t count, bool int16)
{
    return int16 ? (count + 1) >> 1 : count;
}

// A 16-bit value as stored: the low half of the raw bound, 32766 for
// infinity.
inline uint32_t toHalf(RawBound r)
{
    return isFinite(r) ? static_cast<uint32_t>(r) & 0xffffu
                       : static_cast<uint32_t>(ENCODED_INT16_INFINITY);
}

inline RawBound fromHalf(uint32_t half)
{
    int32_t v = static_cast<int16_t>(static_cast<uint16_t>(half));
    return v == ENCODED_INT16_INFINITY ? RAW_INFINITY : v;
}

inline uint32_t halfAt(const uint32_t* words, uint32_t k)
{
    return (words[k >> 1] >> ((k & 1) * 16)) & 0xffffu;
}

// Value k of a graph: graph values are never infinite.
inline RawBound graphValue(const uint32_t* values, uint32_t k, bool int16)
{
    return int16 ? static_cast<int16_t>(static_cast<uint16_t>(halfAt(values, k)))
                 : static_cast<RawBound>(values[k]);
}

// Value k of a full copy (stored order: row by row without the diagonal).
inline RawBound fullValue(const uint32_t* values, uint32_t k, bool int16)
{
    return int16 ? fromHalf(halfAt(values, k)) : static_cast<RawBound>(values[k]);
}

// Calls f(i, j, value) for each stored constraint of a graph form in
// stored order until f answers false.
template <typename F>
void forEachConstraint(const EncodedDbm* e, F f)
{
    const uint32_t h = e[0];
    const uint32_t dim = headerDim(h);
    const bool int16 = (h & ENCODED_INT16) != 0;
    const uint32_t count = graphCount(e);
    const uint32_t* values = graphValues(e);
    const uint32_t* positions = values + valueWords(count, int16);
    if (h & ENCODED_PAIRS) {
        const uint32_t p = pairBits((h >> ENCODED_WIDTH_SHIFT) & 3u);
        const uint32_t half = p / 2;
        const uint32_t indexMask = (half == 16) ? 0xffffu : (1u << half) - 1;
        const uint32_t pairMask = (p == 32) ? 0xffffffffu : (1u << p) - 1;
        for (uint32_t k = 0; k < count; ++k) {
            const uint64_t bit = uint64_t(k) * p;
            const uint32_t pair = (positions[bit >> 5] >> (bit & 31)) & pairMask;
            if (!f(pair & indexMask, (pair >> half) & indexMask, graphValue(values, k, int16))) {
                return;
            }
        }
        return;
    }
    uint32_t k = 0;
    const uint32_t words = bitMatrixWords(dim);
    for (uint32_t w = 0; w < words && k < count; ++w) {
        uint32_t word = positions[w];
        while (word != 0) {
            const uint32_t b = static_cast<uint32_t>(__builtin_ctz(word));
            word &= word - 1;
            const uint32_t index = 32 * w + b;
            if (!f(index / dim, index % dim, graphValue(values, k, int16))) {
                return;
            }
            if (++k == count) {
                return;
            }
        }
    }
}

// Equivalence classes of clocks joined by zero cycles: leaders in
// increasing order (clock 0 first), each with its members chained in
// increasing order through `link`.
uint32_t findClasses(const RawBound* m, uint32_t dim, uint32_t* leaders, uint32_t* link)
{
    for (uint32_t k = 0; k < dim; ++k) {
        link[k] = UNASSIGNED;
    }
    uint32_t n = 0;
    for (uint32_t k = 0; k < dim; ++k) {
        if (link[k] != UNASSIGNED) {
            continue;
        }
        leaders[n++] = k;
        link[k] = END_OF_CHAIN;
        uint32_t last = k;
        const RawBound* mk = m + size_t(k) * dim;
        for (uint32_t j = k + 1; j < dim; ++j) {
            if (link[j] == UNASSIGNED &&
                int64_t(rawConstant(mk[j])) + rawConstant(m[size_t(j) * dim + k]) == 0) {
                link[last] = j;
                link[j] = END_OF_CHAIN;
                last = j;
            }
        }
    }
    return n;
}

// Whether two clocks are equal, as findClasses finds them; without the
// classes themselves.  Bounds lie within half the range.
bool hasEqualClocks(const RawBound* m, uint32_t dim)
{
    int32_t equal = 0;
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = i + 1; j < dim; ++j) {
            equal |= int32_t(rawConstant(m[size_t(i) * dim + j]) +
                                 rawConstant(m[size_t(j) * dim + i]) ==
                             0);
        }
    }
    return equal != 0;
}

// Set bits of a word, by halves: without a popcount instruction in the
// target's baseline the builtin is a library call.
inline uint32_t countBits(uint32_t x)
{
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0f0f0f0fu;
    return (x * 0x01010101u) >> 24;
}

// Rows of at most this many entries are analysed a row at a time.
constexpr uint32_t ROW_AT_ONCE = 64;

// The minimal graph of a closed matrix without bounds beyond half the
// range (sums are exact and fit) and without two equal clocks (every clock
// leads its class): the bounds that no path through a third clock implies.
// A row's bounds are tested against all third clocks a column at a time,
// without a branch per entry, which the compiler turns into vector code.
uint32_t analyseWithoutClasses(const RawBound* m, uint32_t dim, uint32_t* bits)
{
    uint32_t count = 0;
    int32_t implied[ROW_AT_ONCE];
    for (uint32_t i = 0; i < dim; ++i) {
        const RawBound* mi = m + size_t(i) * dim;
        std::fill(implied, implied + dim, 0);
        for (uint32_t k = 0; k < dim; ++k) {
            const RawBound mik = mi[k];
            if (k == i || !isFinite(mik)) {
                continue;
            }
            const RawBound* mk = m + size_t(k) * dim;
            for (uint32_t j = 0; j < dim; ++j) {
                const RawBound mkj = mk[j];
                // Wraps where mkj is no bound, which the mask drops; the
                // path i -> k -> k is no third clock.
                const RawBound sum = RawBound(uint32_t(mik) + uint32_t(mkj) -
                                              uint32_t((mik | mkj) & 1));
                implied[j] |= int32_t(isFinite(mkj) & (mi[j] >= sum) & (j != k));
            }
        }
        for (uint32_t j = 0; j < dim; ++j) {
            if (j != i && implied[j] == 0 && isFinite(mi[j])) {
                setBit(bits, i * dim + j);
                ++count;
            }
        }
    }
    return count;
}

// Four bounds at once (the vector extension of g++ and clang++).
typedef int32_t Lanes __attribute__((vector_size(16)));
typedef uint32_t UnsignedLanes __attribute__((vector_size(16)));

inline Lanes splat(int32_t x)
{
    return Lanes{x, x, x, x};
}

inline Lanes lanesAt(const int32_t* p)
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The same for at most W clocks (a multiple of 4), on rows padded with
// no-bounds to W entries: the test of a row against a third clock is
// then a few vector steps, without a remainder or a branch, and the
// row's result a bit mask.
template <uint32_t W>
uint32_t analyseSmallWithoutClasses(const RawBound* m, uint32_t dim, uint32_t* bits)
{
    constexpr uint32_t V = W / 4;
    int32_t rows[W * W];
    for (uint32_t i = 0; i < dim; ++i) {
        std::copy(m + size_t(i) * dim, m + size_t(i + 1) * dim, rows + i * W);
        std::fill(rows + i * W + dim, rows + (i + 1) * W, RAW_INFINITY);
    }
    const Lanes infinity = splat(RAW_INFINITY);
    const UnsignedLanes one = UnsignedLanes{1, 1, 1, 1};
    const Lanes first = Lanes{0, 1, 2, 3};
    const Lanes weight = Lanes{1, 2, 4, 8};
    uint32_t count = 0;
    for (uint32_t i = 0; i < dim; ++i) {
        const int32_t* mi = rows + i * W;
        Lanes implied[V] = {};
        // Where the third clock is i or mi[k] no bound, the step's mask
        // is empty.
        for (uint32_t k = 0; k < dim; ++k) {
            const RawBound mik = mi[k];
            const Lanes through = splat(-int32_t((k != i) & isFinite(mik)));
            const UnsignedLanes ik = UnsignedLanes(splat(mik));
            for (uint32_t v = 0; v < V; ++v) {
                const Lanes mkj = lanesAt(rows + k * W + 4 * v);
                const UnsignedLanes u = UnsignedLanes(mkj);
                // Wraps where mkj is no bound, which the mask drops; the
                // path i -> k -> k is no third clock.
                const Lanes sum = Lanes(ik + u - ((ik | u) & one));
                const Lanes column = first + splat(int32_t(4 * v));
                implied[v] |= through & (mkj < infinity) & (lanesAt(mi + 4 * v) >= sum) &
                              (column != splat(int32_t(k)));
            }
        }
        Lanes keptLanes = splat(0);
        for (uint32_t v = 0; v < V; ++v) {
            const Lanes keep = (implied[v] == splat(0)) & (lanesAt(mi + 4 * v) < infinity);
            keptLanes |= keep & (weight << splat(int32_t(4 * v)));
        }
        uint32_t kept =
            uint32_t(keptLanes[0] | keptLanes[1] | keptLanes[2] | keptLanes[3]) & ~(1u << i);
        count += countBits(kept);
        while (kept != 0) {
            setBit(bits, i * dim + uint32_t(__builtin_ctz(kept)));
            kept &= kept - 1;
        }
    }
    return count;
}

#if defined(__SSE2__)

// Raw bounds of smaller magnitude than this fit 16-bit lanes with room for
// the sum of two and for NO_PATH.
constexpr uint32_t SMALL_MAGNITUDE = 1u << 13;
// Stands for a path through no bound or through the row's own clock: its
// sum with any small bound exceeds every small bound and fits.
constexpr int16_t NO_PATH = 0x4000;
constexpr int16_t NO_BOUND16 = 0x7fff;

// The minimal graph of a closed matrix of at most 8 * V clocks whose finite
// bounds are all below SMALL_MAGNITUDE: as analyseSmallWithoutClasses, on
// rows of 16-bit lanes.  A bound stays when every path through a third
// clock is longer.  Paths from i through k are the row of k less its
// lowest bit when mik is non-strict, or with each bound's lowest bit
// cleared when mik is strict, plus mik with its lowest bit cleared: the
// raw sum without a test per entry.  Equal clocks show themselves as a
// path from i back to i of weight <= 0; their classes are then found among
// them, and the leaders' rows analysed again through leaders alone, as the
// path with classes does.
template <uint32_t V>
bool analyseSmallBounds(const RawBound* m, uint32_t dim, uint32_t* bits, uint32_t& count)
{
    constexpr uint32_t W = 8 * V;
    // The matrix as 16-bit values, no bound (and the lanes beyond the last
    // clock) as NO_BOUND16.
    alignas(16) int16_t packed[W * W + W];
    if (narrow::packMatrix<V, true>(m, dim, packed) >= SMALL_MAGNITUDE) {
        return false;
    }
    const __m128i lane = _mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0);
    const __m128i noBound = _mm_set1_epi16(NO_BOUND16);
    const __m128i noPath = _mm_set1_epi16(NO_PATH);
    // Per clock k, the paths through it, with NO_PATH for no bound and for
    // k itself.
    alignas(16) int16_t rows[W * W];
    narrow::PivotTerms<V> through[W];
    narrow::spreadRows<V>(packed, dim, rows, [&](uint32_t k, uint32_t v, __m128i r) {
        const __m128i own = _mm_cmpeq_epi16(lane, _mm_set1_epi16(int16_t(k - 8 * v)));
        through[k].set(v, _mm_or_si128(_mm_andnot_si128(own, _mm_min_epi16(r, noPath)),
                                       _mm_and_si128(own, noPath)));
    });
    // The rows of the leaders, paths through leaders alone, up to the
    // first clock whose own lane fails (a path back of weight <= 0: an
    // equal clock), whose index it answers; else dim.
    uint32_t kept[W];
    auto analyse = [&](auto restricted, uint32_t leaders) {
        for (uint32_t i = 0; i < dim; ++i) {
            if (restricted && ((leaders >> i) & 1) == 0) {
                kept[i] = 0;
                continue;
            }
            const RawBound* mi = m + size_t(i) * dim;
            __m128i row[V];
            __m128i shorter[V];
            for (uint32_t v = 0; v < V; ++v) {
                row[v] = _mm_load_si128(narrow::lanes(rows, i, v, W));
                shorter[v] = _mm_cmpgt_epi16(noBound, row[v]);
            }
            for (uint32_t k = 0; k < dim; ++k) {
                const RawBound mik = mi[k];
                if (k == i || !isFinite(mik) || (restricted && ((leaders >> k) & 1) == 0)) {
                    continue;
                }
                const __m128i* paths = through[k].through(mik);
                const __m128i start = narrow::start(mik);
                for (uint32_t v = 0; v < V; ++v) {
                    shorter[v] = _mm_and_si128(
                        shorter[v],
                        _mm_cmpgt_epi16(narrow::PlainSum::add(start, paths[v]), row[v]));
                }
            }
            const __m128i packed =
                V == 1 ? _mm_packs_epi16(shorter[0], _mm_setzero_si128())
                       : _mm_packs_epi16(shorter[0], shorter[V - 1]);
            const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(packed));
            if (((mask >> i) & 1) == 0) {
                return i;
            }
            kept[i] = (restricted ? mask & leaders : mask) & ~(1u << i);
        }
        return dim;
    };
    const uint32_t all = (1u << dim) - 1;
    const uint32_t first = analyse(std::false_type(), all);
    // Classes of equal clocks, found by their zero cycles among the clocks
    // from the first one on (those before have none): the lowest member
    // leads, the others leave the rows and the paths, and the class
    // becomes a cycle.
    uint32_t cycles[W];
    uint32_t nCycles = 0;
    if (first < dim) {
        uint32_t leaders = all;
        for (uint32_t rest = all & ~((1u << first) - 1); rest != 0;) {
            const uint32_t i = uint32_t(__builtin_ctz(rest));
            uint32_t members = 1u << i;
            for (uint32_t others = rest & (rest - 1); others != 0; others &= others - 1) {
                const uint32_t j = uint32_t(__builtin_ctz(others));
                if (int64_t(rawConstant(m[size_t(i) * dim + j])) +
                        rawConstant(m[size_t(j) * dim + i]) ==
                    0) {
                    members |= 1u << j;
                }
            }
            rest &= ~members;
            if (members != 1u << i) {
                leaders &= ~members | (1u << i);
                cycles[nCycles++] = members;
            }
        }
        if (analyse(std::true_type(), leaders) < dim) {
            return false;
        }
    }
    for (uint32_t i = 0; i < dim; ++i) {
        const uint32_t p = i * dim;
        const uint32_t w = p >> 5;
        const uint32_t s = p & 31;
        bits[w] |= kept[i] << s;
        if (s + dim > 32) {
            bits[w + 1] |= kept[i] >> (32 - s);
        }
    }
    for (uint32_t c = 0; c < nCycles; ++c) {
        const uint32_t leader = uint32_t(__builtin_ctz(cycles[c]));
        uint32_t from = leader;
        for (uint32_t rest = cycles[c] & (cycles[c] - 1); rest != 0; rest &= rest - 1) {
            const uint32_t to = uint32_t(__builtin_ctz(rest));
            setBit(bits, from * dim + to);
            from = to;
        }
        setBit(bits, from * dim + leader);
    }
    // The bits were clear before: counted a word at a time.
    count = 0;
    for (uint32_t w = 0; w < bitMatrixWords(dim); ++w) {
        count += countBits(bits[w]);
    }
    return true;
}

#endif

uint32_t* allocateBlock(Allocator allocator, uint32_t offset, uint32_t size)
{
    return allocator.allocate(offset + size, allocator.allocator);
}

// The 16-bit magnitude test of the writers: every finite value v has
// v or -v - 1 at most 32765.
inline bool fits16(uint32_t magnitude)
{
    return magnitude <= 32765;
}

inline uint32_t countHeader(uint32_t count)
{
    return count >= 1024 ? ENCODED_COUNT_WORD : count << ENCODED_COUNT_SHIFT;
}

// Writes the header, the count word and the values of a graph form; returns
// the first word after the values.
uint32_t* writeGraphHead(uint32_t* e, const RawBound* m, uint32_t dim, const uint32_t* bits,
                         uint32_t count, bool int16, uint32_t header)
{
    e[0] = header | countHeader(count);
    uint32_t* values = e + 1;
    if (count >= 1024) {
        *values++ = count;
    }
    const uint32_t words = bitMatrixWords(dim);
    uint32_t k = 0;
    uint32_t pending = 0;
    for (uint32_t w = 0; w < words && k < count; ++w) {
        uint32_t word = bits[w];
        while (word != 0 && k < count) {
            const uint32_t b = static_cast<uint32_t>(__builtin_ctz(word));
            word &= word - 1;
            const RawBound v = m[32 * w + b];
            if (int16) {
                if (k & 1) {
                    *values++ = pending | (static_cast<uint32_t>(v) << 16);
                } else {
                    pending = static_cast<uint32_t>(v) & 0xffffu;
                }
            } else {
                *values++ = static_cast<uint32_t>(v);
            }
            ++k;
        }
    }
    if (int16 && (count & 1)) {
        *values++ = pending;  // a zero half-word after an odd count
    }
    return values;
}

uint32_t readFull(RawBound* out, const EncodedDbm* e)
{
    const uint32_t dim = headerDim(e[0]);
    const bool int16 = (e[0] & ENCODED_INT16) != 0;
    const uint32_t* values = e + 1;
    uint32_t k = 0;
    for (uint32_t i = 0; i < dim; ++i) {
        RawBound* oi = out + size_t(i) * dim;
        for (uint32_t j = 0; j < dim; ++j) {
            oi[j] = (i == j) ? RAW_LE_ZERO : fullValue(values, k++, int16);
        }
    }
    return dim;
}

#if defined(__SSE2__)

// Zones rebuilt from a graph whose paths stay below NARROW_PATHS in
// magnitude are closed on 16-bit lanes, with NARROW_NONE for no bound.  A
// sum through no bound lands within NARROW_PATHS of it, at or above
// NARROW_NO_BOUND, above every sum of two paths, and without overflow.
constexpr uint32_t NARROW_PATHS = 8192;
constexpr int16_t NARROW_NONE = 0x6000;
constexpr int16_t NARROW_NO_BOUND = NARROW_NONE - (NARROW_PATHS - 1);

// readGraph for at most 8 * V clocks: the same pivots, through the same
// clocks, on rows of 16-bit lanes; false (nothing written) when a path of
// the graph might leave the range.  A path of at most dim - 1 bounds of
// magnitude at most B is within (dim - 1) * (B + 1).
template <uint32_t V>
bool readGraphNarrow(RawBound* out, const EncodedDbm* e, uint32_t dim)
{
    constexpr uint32_t W = 8 * V;
    alignas(16) int16_t rows[W * W];
    const __m128i none = _mm_set1_epi16(NARROW_NONE);
    const __m128i leZero = _mm_set1_epi16(int16_t(RAW_LE_ZERO));
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t v = 0; v < V; ++v) {
            _mm_store_si128(reinterpret_cast<__m128i*>(rows + i * W + 8 * v),
                            i == 0 ? leZero : none);
        }
        rows[i * W + i] = int16_t(RAW_LE_ZERO);
    }
    uint32_t magnitude = uint32_t(RAW_LE_ZERO);
    uint32_t touched = 0;
    forEachConstraint(e, [&](uint32_t i, uint32_t j, RawBound v) {
        rows[i * W + j] = int16_t(v);
        magnitude |= static_cast<uint32_t>(v ^ (v >> 31));
        if (i != 0) {
            touched |= (1u << i) | (1u << j);
        }
        return true;
    });
    if (uint64_t(dim - 1) * (uint64_t(magnitude) + 1) >= NARROW_PATHS) {
        return false;
    }
    const __m128i noBound = _mm_set1_epi16(NARROW_NO_BOUND - 1);
    for (uint32_t k = 0; k < dim; ++k) {
        if (!((touched >> k) & 1)) {
            continue;
        }
        // Row k with each no bound as NARROW_NONE again.
        narrow::PivotTerms<V> through;
        for (uint32_t v = 0; v < V; ++v) {
            through.set(v, narrow::replaceAbove(
                               _mm_load_si128(narrow::lanes(rows, k, v, W)), noBound, none));
        }
        for (uint32_t i = 0; i < dim; ++i) {
            const int16_t mik = rows[i * W + k];
            if (i == k || mik >= NARROW_NO_BOUND) {
                continue;
            }
            narrow::relax<V, narrow::PlainSum>(rows + i * W, through, mik);
        }
    }
    for (uint32_t i = 0; i < dim; ++i) {
        narrow::widenRow(rows + i * W, dim, NARROW_NO_BOUND - 1, out + size_t(i) * dim);
    }
    return true;
}

#endif

uint32_t readGraph(RawBound* out, const EncodedDbm* e)
{
    const uint32_t dim = headerDim(e[0]);
#if defined(__SSE2__)
    if (dim <= 16 && graphCount(e) != 0 &&
        (dim <= 8 ? readGraphNarrow<1>(out, e, dim) : readGraphNarrow<2>(out, e, dim))) {
        return dim;
    }
#endif
    setInitRaw(out, dim);
    if (graphCount(e) == 0) {
        return dim;
    }
    // A clock bounded from row 0 alone has no finite bound leading away
    // from it, so only the clocks of other constraints need closing.
    Scratch<uint32_t, 2048> touched(bitWords(dim), true);
    forEachConstraint(e, [out, dim, &touched](uint32_t i, uint32_t j, RawBound v) {
        out[size_t(i) * dim + j] = v;
        if (i != 0) {
            setBit(touched.get(), i);
            setBit(touched.get(), j);
        }
        return true;
    });
    closeClocks(out, dim, touched.get());
    return dim;
}

uint32_t readInvalid(RawBound*, const EncodedDbm*)
{
    fatalInvalidEncoded("read");
}

bool equalsFull(const RawBound* m, uint32_t dim, uint32_t*, uint32_t*, const EncodedDbm* e)
{
    const bool int16 = (e[0] & ENCODED_INT16) != 0;
    const uint32_t* values = e + 1;
    uint32_t k = 0;
    for (uint32_t i = 0; i < dim; ++i) {
        const RawBound* mi = m + size_t(i) * dim;
        for (uint32_t j = 0; j < dim; ++j) {
            if (i != j && mi[j] != fullValue(values, k++, int16)) {
                return false;
            }
        }
    }
    return true;
}

// Compares a graph form with the matrix's own graph (trivial lower bounds
// already cleared).
bool equalsGraphWith(const RawBound* m, uint32_t dim, const uint32_t* bits, uint32_t count,
                     const EncodedDbm* e)
{
    const uint32_t stored = graphCount(e);
    if (stored == 0) {
        return isInit(m, dim);
    }
    if (stored != count) {
        return false;
    }
    const bool int16 = (e[0] & ENCODED_INT16) != 0;
    const uint32_t* values = graphValues(e);
    if (!(e[0] & ENCODED_PAIRS)) {
        const uint32_t* storedBits = values + valueWords(count, int16);
        if (!base::equalWords(storedBits, bits, bitMatrixWords(dim))) {
            return false;
        }
    }
    bool equal = true;
    const bool checkBits = (e[0] & ENCODED_PAIRS) != 0;
    forEachConstraint(e, [&](uint32_t i, uint32_t j, RawBound v) {
        const uint32_t index = i * dim + j;
        if (m[index] != v || (checkBits && !testBit(bits, index))) {
            equal = false;
        }
        return equal;
    });
    return equal;
}

bool equalsGraph(const RawBound* m, uint32_t dim, uint32_t*, uint32_t*, const EncodedDbm* e)
{
    if (graphCount(e) == 0) {
        return isInit(m, dim);
    }
    GraphBits bits(bitMatrixWords(dim));
    uint32_t count = analyseMinimalGraph(m, dim, bits.get());
    count = dropTrivialLowerBounds(m, dim, bits.get(), count);
    return equalsGraphWith(m, dim, bits.get(), count, e);
}

bool equalsGraphGiven(const RawBound* m, uint32_t dim, uint32_t* bits, uint32_t* count,
                      const EncodedDbm* e)
{
    *count = dropTrivialLowerBounds(m, dim, bits, *count);
    return equalsGraphWith(m, dim, bits, *count, e);
}

bool equalsInvalid(const RawBound*, uint32_t, uint32_t*, uint32_t*, const EncodedDbm*)
{
    fatalInvalidEncoded("compare with");
}

Relation relationFull(const RawBound* m, uint32_t dim, const EncodedDbm* e, bool exact,
                      bool* certain)
{
    const bool int16 = (e[0] & ENCODED_INT16) != 0;
    const uint32_t* values = e + 1;
    uint32_t k = 0;
    if (!exact) {
        for (uint32_t i = 0; i < dim; ++i) {
            const RawBound* mi = m + size_t(i) * dim;
            for (uint32_t j = 0; j < dim; ++j) {
                if (i != j && mi[j] > fullValue(values, k++, int16)) {
                    return DIFFERENT;
                }
            }
        }
        return SUBSET;
    }
    // One pass in stored order: the first difference picks the candidate,
    // a later difference the other way rules it out.
    *certain = true;
    Relation answer = EQUAL;
    for (uint32_t i = 0; i < dim; ++i) {
        const RawBound* mi = m + size_t(i) * dim;
        for (uint32_t j = 0; j < dim; ++j) {
            if (i == j) {
                continue;
            }
            const RawBound entry = mi[j];
            const RawBound stored = fullValue(values, k++, int16);
            if (entry < stored) {
                if (answer == SUPERSET) {
                    return DIFFERENT;
                }
                answer = SUBSET;
            } else if (entry > stored) {
                if (answer == SUBSET) {
                    return DIFFERENT;
                }
                answer = SUPERSET;
            }
        }
    }
    return answer;
}

// Every stored constraint is tight in the stored zone: a matrix entry
// strictly below one proves the stored zone is not inside the matrix's,
// one above it that the matrix's zone is not inside the stored one.  The
// walk goes on after the first of them, since both together decide the
// relation without decoding.
Relation relationGraph(const RawBound* m, uint32_t dim, const EncodedDbm* e, bool, bool* certain)
{
    bool strict = false;
    bool larger = false;
    forEachConstraint(e, [&](uint32_t i, uint32_t j, RawBound v) {
        const RawBound entry = m[size_t(i) * dim + j];
        larger = larger || entry > v;
        strict = strict || entry < v;
        return !(larger && strict);
    });
    *certain = strict;
    return larger ? DIFFERENT : SUBSET;
}

Relation relationInvalid(const RawBound*, uint32_t, const EncodedDbm*, bool, bool*)
{
    fatalInvalidEncoded("compute relation with");
}

Relation relationEncoded(const RawBound* m, uint32_t dim, const EncodedDbm* e, RawBound* scratch,
                         bool quick)
{
    const uint32_t h = e[0];
    if (h == 1) {
        if (dim == 1 && m[0] == RAW_LE_ZERO) {
            return scratch != nullptr ? EQUAL : SUBSET;
        }
        return DIFFERENT;
    }
    if (headerDim(h) != dim) {
        return DIFFERENT;
    }
    bool certain = false;
    Relation answer = relationEncodedHandlers[headerKind(h)](m, dim, e, scratch != nullptr, &certain);
    if (scratch == nullptr || certain || (quick && answer == SUBSET)) {
        return answer;
    }
    readEncoded(scratch, e);
    return relation(m, scratch, dim);
}

template <bool Int16>
uint32_t* writeFullCopyT(const RawBound* m, uint32_t dim, Allocator allocator, uint32_t offset)
{
    const uint32_t n = dim * (dim - 1);
    const uint32_t size = 1 + (Int16 ? n / 2 : n);
    uint32_t* block = allocateBlock(allocator, offset, size);
    uint32_t* e = block + offset;
    e[0] = dim | (Int16 ? ENCODED_INT16 : 0);
    uint32_t* out = e + 1;
    uint32_t k = 0;
    uint32_t pending = 0;
    for (uint32_t i = 0; i < dim; ++i) {
        const RawBound* mi = m + size_t(i) * dim;
        for (uint32_t j = 0; j < dim; ++j) {
            if (i == j) {
                continue;
            }
            if (Int16) {
                if (k & 1) {
                    *out++ = pending | (toHalf(mi[j]) << 16);
                } else {
                    pending = toHalf(mi[j]);
                }
            } else {
                *out++ = static_cast<uint32_t>(mi[j]);
            }
            ++k;
        }
    }
    return block;
}

} // namespace

void fatalInvalidEncoded(const char* operation)
{
    std::fprintf(stderr, "VESKAR %s fatal error: invalid encoded DBM to %s\n", base::VERSION_TEXT,
                 operation);
    std::fflush(stderr);
    std::_Exit(2);
}

const ReadEncodedHandler readEncodedHandlers[8] = {
    readFull, readFull, readInvalid, readInvalid, readGraph, readGraph, readGraph, readGraph,
};

const EqualsEncodedHandler equalsEncodedHandlers[2][8] = {
    {equalsFull, equalsFull, equalsInvalid, equalsInvalid, equalsGraph, equalsGraph, equalsGraph,
     equalsGraph},
    {equalsFull, equalsFull, equalsInvalid, equalsInvalid, equalsGraphGiven, equalsGraphGiven,
     equalsGraphGiven, equalsGraphGiven},
};

const RelationEncodedHandler relationEncodedHandlers[8] = {
    relationFull,  relationFull,  relationInvalid, relationInvalid,
    relationGraph, relationGraph, relationGraph,   relationGraph,
};

uint32_t analyseMinimalGraph(const RawBound* m, uint32_t dim, uint32_t* bits)
{
    if (dim <= 1) {
        bits[0] = 0;
        return 0;
    }
    if (dim == 2) {
        if (!isFinite(m[2])) {
            bits[0] = 1u << 1;
            return 1;
        }
        bits[0] = (1u << 1) | (1u << 2);
        return 2;
    }
    base::fillWords(bits, bitMatrixWords(dim), 0u);
#if defined(__SSE2__)
    if (dim <= 16) {
        uint32_t count;
        if (dim <= 8 ? analyseSmallBounds<1>(m, dim, bits, count)
                     : analyseSmallBounds<2>(m, dim, bits, count)) {
            return count;
        }
    }
#endif
    if (mayHoldSaturatedBounds(m, dim)) {
        // Every finite entry: classes and redundant paths may miss bounds
        // that saturated sums no longer imply.
        uint32_t count = 0;
        for (uint32_t x = 0; x < dim * dim; ++x) {
            if (x % (dim + 1) != 0 && isFinite(m[x])) {
                setBit(bits, x);
                ++count;
            }
        }
        return count;
    }
    if (dim <= 16 && !hasEqualClocks(m, dim)) {
        return dim <= 8 ? analyseSmallWithoutClasses<8>(m, dim, bits)
                        : analyseSmallWithoutClasses<16>(m, dim, bits);
    }
    ClockArray leaders(dim);
    ClockArray link(dim);
    const uint32_t n = findClasses(m, dim, leaders.get(), link.get());
    if (n == dim && dim <= ROW_AT_ONCE) {
        return analyseWithoutClasses(m, dim, bits);
    }
    uint32_t count = 0;
    for (uint32_t a = 0; a < n; ++a) {
        const uint32_t i = leaders[a];
        const RawBound* mi = m + size_t(i) * dim;
        for (uint32_t b = 0; b < n; ++b) {
            const uint32_t j = leaders[b];
            const RawBound mij = mi[j];
            if (i == j || !isFinite(mij)) {
                continue;
            }
            bool redundant = false;
            for (uint32_t c = 0; c < n && !redundant; ++c) {
                const uint32_t k = leaders[c];
                if (k == i || k == j) {
                    continue;
                }
                const RawBound mik = mi[k];
                const RawBound mkj = m[size_t(k) * dim + j];
                redundant = isFinite(mik) && isFinite(mkj) && mij >= rawAdd(mik, mkj);
            }
            if (!redundant) {
                setBit(bits, i * dim + j);
                ++count;
            }
        }
    }
    // A class of equal clocks is kept as one cycle through its members.
    for (uint32_t a = 0; a < n; ++a) {
        const uint32_t leader = leaders[a];
        if (link[leader] == END_OF_CHAIN) {
            continue;
        }
        uint32_t from = leader;
        for (uint32_t to = link[leader]; to != END_OF_CHAIN; from = to, to = link[to]) {
            setBit(bits, from * dim + to);
            ++count;
        }
        setBit(bits, from * dim + leader);
        ++count;
    }
    return count;
}

uint32_t dropTrivialLowerBounds(const RawBound* m, uint32_t dim, uint32_t* bits, uint32_t count)
{
    for (uint32_t j = 1; j < dim; ++j) {
        if (m[j] > 0 && testBit(bits, j)) {
            clearBit(bits, j);
            --count;
        }
    }
    return count;
}

uint32_t restoreTrivialLowerBounds(uint32_t* bits, const RawBound* m, uint32_t dim,
                                   uint32_t count)
{
    if (dim <= 1) {
        return count;
    }
    ClockArray leaders(dim);
    ClockArray link(dim);
    const uint32_t n = findClasses(m, dim, leaders.get(), link.get());
    for (uint32_t a = 1; a < n; ++a) {
        const uint32_t r = leaders[a];
        if (m[r] != RAW_LE_ZERO || testBit(bits, r)) {
            continue;
        }
        bool implied = false;
        for (uint32_t b = 1; b < n && !implied; ++b) {
            const uint32_t s = leaders[b];
            if (s == r) {
                continue;
            }
            const RawBound m0s = m[s];
            const RawBound msr = m[size_t(s) * dim + r];
            implied = isFinite(m0s) && isFinite(msr) && rawAdd(m0s, msr) <= RAW_LE_ZERO;
        }
        if (!implied) {
            setBit(bits, r);
            ++count;
        }
    }
    const uint32_t first = link[0];
    if (first != END_OF_CHAIN && !testBit(bits, first)) {
        setBit(bits, first);
        ++count;
    }
    return count;
}

uint32_t* writeSmallEncoded(const RawBound* m, uint32_t dim, Allocator allocator, uint32_t offset)
{
    if (dim <= 1) {
        uint32_t* block = allocateBlock(allocator, offset, 1);
        block[offset] = dim;
        return block;
    }
    const RawBound a = m[1];
    const RawBound b = m[2];
    if (a == RAW_LE_ZERO && !isFinite(b)) {
        uint32_t* block = allocateBlock(allocator, offset, 1);
        block[offset] = 2 | ENCODED_INIT;
        return block;
    }
    uint32_t magnitude = 0;
    for (RawBound v : {a, b}) {
        if (isFinite(v)) {
            magnitude |= v >= 0 ? static_cast<uint32_t>(v) : ~static_cast<uint32_t>(v);
        }
    }
    if (fits16(magnitude)) {
        uint32_t* block = allocateBlock(allocator, offset, 2);
        block[offset] = 2 | ENCODED_INT16;
        block[offset + 1] = toHalf(a) | (toHalf(b) << 16);
        return block;
    }
    uint32_t* block = allocateBlock(allocator, offset, 3);
    block[offset] = 2;
    block[offset + 1] = static_cast<uint32_t>(a);
    block[offset + 2] = static_cast<uint32_t>(b);
    return block;
}

uint32_t* writeFullCopy(const RawBound* m, uint32_t dim, bool int16, Allocator allocator,
                        uint32_t offset)
{
    return int16 ? writeFullCopyT<true>(m, dim, allocator, offset)
                 : writeFullCopyT<false>(m, dim, allocator, offset);
}

uint32_t* writeGraphBits(const RawBound* m, uint32_t dim, const uint32_t* bits, uint32_t count,
                         bool int16, Allocator allocator, uint32_t offset)
{
    const uint32_t words = bitMatrixWords(dim);
    const uint32_t size =
        1 + (count >= 1024 ? 1 : 0) + valueWords(count, int16) + words;
    uint32_t* block = allocateBlock(allocator, offset, size);
    uint32_t* after = writeGraphHead(block + offset, m, dim, bits, count, int16,
                                     dim | ENCODED_GRAPH | (int16 ? ENCODED_INT16 : 0));
    base::copyWords(after, bits, words);
    return block;
}

uint32_t* writeGraphPairs(const RawBound* m, uint32_t dim, const uint32_t* bits, uint32_t count,
                          bool int16, Allocator allocator, uint32_t offset)
{
    const uint32_t code = widthCode(dim);
    const uint32_t p = pairBits(code);
    const uint32_t pairWords = static_cast<uint32_t>((uint64_t(count) * p + 31) / 32);
    const uint32_t size =
        1 + (count >= 1024 ? 1 : 0) + valueWords(count, int16) + pairWords;
    uint32_t* block = allocateBlock(allocator, offset, size);
    uint32_t* out = writeGraphHead(block + offset, m, dim, bits, count, int16,
                                   dim | ENCODED_GRAPH | ENCODED_PAIRS |
                                       (code << ENCODED_WIDTH_SHIFT) |
                                       (int16 ? ENCODED_INT16 : 0));
    const uint32_t half = p / 2;
    const uint32_t words = bitMatrixWords(dim);
    uint64_t word = 0;
    uint32_t filled = 0;
    uint32_t k = 0;
    for (uint32_t w = 0; w < words && k < count; ++w) {
        uint32_t set = bits[w];
        while (set != 0 && k < count) {
            const uint32_t index = 32 * w + static_cast<uint32_t>(__builtin_ctz(set));
            set &= set - 1;
            const uint32_t i = index / dim;
            const uint32_t j = index % dim;
            word |= uint64_t(i | (j << half)) << filled;
            filled += p;
            if (filled == 32) {
                *out++ = static_cast<uint32_t>(word);
                word = 0;
                filled = 0;
            }
            ++k;
        }
    }
    if (filled != 0) {
        *out++ = static_cast<uint32_t>(word);
    }
    return block;
}

uint32_t* chooseEncoding(const RawBound* m, uint32_t dim, const uint32_t* bits, uint32_t count,
                         bool int16, Allocator allocator, uint32_t offset)
{
    const uint32_t f = int16 ? 1 : 0;
    const uint64_t full = 1 + ((uint64_t(dim) * (dim - 1) + f) >> f);
    const uint64_t base = 1 + (count >= 1024 ? 1 : 0) + ((uint64_t(count) + f) >> f);
    const uint64_t bitForm = base + bitMatrixWords(dim);
    const uint64_t pairForm = base + (uint64_t(count) * pairBits(widthCode(dim)) + 31) / 32;
    if (full <= bitForm && full <= pairForm) {
        return writeFullCopy(m, dim, int16, allocator, offset);
    }
    if (bitForm <= pairForm) {
        return writeGraphBits(m, dim, bits, count, int16, allocator, offset);
    }
    return writeGraphPairs(m, dim, bits, count, int16, allocator, offset);
}

uint32_t* writeEncoded(const RawBound* m, uint32_t dim, bool useGraph, bool allowInt16,
                       Allocator allocator, uint32_t offset)
{
    if (dim <= 2) {
        return writeSmallEncoded(m, dim, allocator, offset);
    }
    const bool int16 = allowInt16 && fits16(fitsInt16(m, dim));
    if (useGraph) {
        GraphBits bits(bitMatrixWords(dim));
        uint32_t count = analyseMinimalGraph(m, dim, bits.get());
        count = dropTrivialLowerBounds(m, dim, bits.get(), count);
        if (count == 0) {
            uint32_t* block = allocateBlock(allocator, offset, 1);
            block[offset] = dim | ENCODED_INIT;
            return block;
        }
        return chooseEncoding(m, dim, bits.get(), count, int16, allocator, offset);
    }
    return writeFullCopy(m, dim, int16, allocator, offset);
}

uint32_t* writeEncodedMin(const RawBound* m, uint32_t dim, uint32_t* bits, uint32_t count,
                          bool allowInt16, Allocator allocator, uint32_t offset)
{
    if (dim >= 2) {
        count = dropTrivialLowerBounds(m, dim, bits, count);
    }
    if (count == 0) {
        uint32_t* block = allocateBlock(allocator, offset, 1);
        block[offset] = dim | ENCODED_INIT;
        return block;
    }
    if (dim <= 2) {
        return writeSmallEncoded(m, dim, allocator, offset);
    }
    const bool int16 = allowInt16 && fits16(fitsInt16(m, dim));
    return chooseEncoding(m, dim, bits, count, int16, allocator, offset);
}

uint32_t readEncoded(RawBound* out, const EncodedDbm* encoded)
{
    const uint32_t h = encoded[0];
    if (h <= 1) {
        out[0] = RAW_LE_ZERO;
        return h;
    }
    return readEncodedHandlers[headerKind(h)](out, encoded);
}

uint32_t readEncodedWithGraph(uint32_t* bits, const EncodedDbm* encoded, bool alreadyDecoded,
                              RawBound* m)
{
    const uint32_t h = encoded[0];
    if (h <= 1) {
        bits[0] = 0;
        return 0;
    }
    const uint32_t dim = headerDim(h);
    const uint32_t kind = headerKind(h);
    if (kind == 2 || kind == 3) {
        fatalInvalidEncoded("read");
    }
    if (!(h & ENCODED_GRAPH)) {
        if (!alreadyDecoded) {
            readEncoded(m, encoded);
        }
        return analyseMinimalGraph(m, dim, bits);
    }
    const uint32_t count = graphCount(encoded);
    const uint32_t words = bitMatrixWords(dim);
    if (!(h & ENCODED_PAIRS)) {
        const bool int16 = (h & ENCODED_INT16) != 0;
        base::copyWords(bits, graphValues(encoded) + valueWords(count, int16), words);
        if (!alreadyDecoded) {
            readEncoded(m, encoded);
        }
        return restoreTrivialLowerBounds(bits, m, dim, count);
    }
    base::fillWords(bits, words, 0u);
    if (!alreadyDecoded) {
        setInitRaw(m, dim);
    }
    if (count == 0) {
        for (uint32_t j = 1; j < dim; ++j) {
            setBit(bits, j);
        }
        return dim - 1;
    }
    forEachConstraint(encoded, [bits, m, dim](uint32_t i, uint32_t j, RawBound v) {
        m[size_t(i) * dim + j] = v;
        setBit(bits, i * dim + j);
        return true;
    });
    if (!alreadyDecoded) {
        close(m, dim);
    }
    return restoreTrivialLowerBounds(bits, m, dim, count);
}

uint32_t encodedDimension(const EncodedDbm* encoded)
{
    return headerDim(encoded[0]);
}

uint32_t encodedSize(const EncodedDbm* encoded)
{
    const uint32_t h = encoded[0];
    const uint32_t dim = headerDim(h);
    const uint32_t f = (h & ENCODED_INT16) ? 1 : 0;
    if (!(h & ENCODED_GRAPH)) {
        if (h <= 1) {
            return 1;
        }
        return 1 + ((dim * (dim - 1) + f) >> f);
    }
    const uint32_t count = graphCount(encoded);
    uint32_t size = 1 + ((h & ENCODED_COUNT_WORD) ? 1 : 0) + ((count + f) >> f);
    if (h & ENCODED_PAIRS) {
        const uint32_t p = pairBits((h >> ENCODED_WIDTH_SHIFT) & 3u);
        size += static_cast<uint32_t>((uint64_t(count) * p + 31) / 32);
    } else {
        size += bitMatrixWords(dim);
    }
    return size;
}

uint32_t encodedFormNumber(const EncodedDbm* encoded)
{
    static const uint32_t forms[8] = {1, 4, 7, 7, 2, 5, 3, 6};
    if (encoded[0] == 1) {
        return 0;
    }
    return forms[headerKind(encoded[0])];
}

bool encodedContainsZero(const EncodedDbm* encoded)
{
    const uint32_t h = encoded[0];
    if (h <= 1) {
        return true;
    }
    const uint32_t kind = headerKind(h);
    if (kind == 2 || kind == 3) {
        fatalInvalidEncoded("test");
    }
    const bool int16 = (h & ENCODED_INT16) != 0;
    if (!(h & ENCODED_GRAPH)) {
        const uint32_t dim = headerDim(h);
        for (uint32_t k = 0; k + 1 < dim; ++k) {
            if (fullValue(encoded + 1, k, int16) <= 0) {
                return false;
            }
        }
        return true;
    }
    bool zero = true;
    forEachConstraint(encoded, [&zero](uint32_t, uint32_t, RawBound v) {
        zero = v > 0;
        return zero;
    });
    return zero;
}

bool equalsEncoded(const RawBound* m, uint32_t dim, const EncodedDbm* encoded)
{
    const uint32_t h = encoded[0];
    if (h == 1) {
        return dim == 1 && m[0] == RAW_LE_ZERO;
    }
    if (headerDim(h) != dim) {
        return false;
    }
    return equalsEncodedHandlers[0][headerKind(h)](m, dim, nullptr, nullptr, encoded);
}

bool equalsEncodedWithGraph(const RawBound* m, uint32_t dim, uint32_t* bits, uint32_t& count,
                            const EncodedDbm* encoded)
{
    const uint32_t h = encoded[0];
    if (h == 1) {
        return dim == 1 && m[0] == RAW_LE_ZERO;
    }
    if (headerDim(h) != dim) {
        return false;
    }
    return equalsEncodedHandlers[1][headerKind(h)](m, dim, bits, &count, encoded);
}

bool equalsEncodedOrDecode(const RawBound* m, uint32_t dim, const EncodedDbm* encoded,
                           RawBound* scratch)
{
    const uint32_t kind = headerKind(encoded[0]);
    if (kind == 2 || kind == 3) {
        fatalInvalidEncoded("compare with");
    }
    if (encoded[0] & ENCODED_GRAPH) {
        readEncoded(scratch, encoded);
        return base::equalWords(m, scratch, dim * dim);
    }
    return equalsFull(m, dim, nullptr, nullptr, encoded);
}

Relation relationEncodedOrDecode(const RawBound* m, uint32_t dim, const EncodedDbm* encoded,
                                 RawBound* scratch)
{
    return relationEncoded(m, dim, encoded, scratch, false);
}

Relation relationEncodedQuick(const RawBound* m, uint32_t dim, const EncodedDbm* encoded,
                              RawBound* scratch)
{
    return relationEncoded(m, dim, encoded, scratch, true);
}

bool graphApartFrom(const RawBound* m, uint32_t dim, const EncodedDbm* encoded)
{
    const uint32_t h = encoded[0];
    if (h <= 1 || !(h & ENCODED_GRAPH) || headerDim(h) != dim) {
        return false;
    }
    // The bounds of a minimal graph are entries of the closed matrix.
    bool apart = false;
    forEachConstraint(encoded, [&](uint32_t i, uint32_t j, RawBound v) {
        const RawBound back = m[size_t(j) * dim + i];
        apart = separated(back, v);
        return !apart;
    });
    return apart;
}

bool encodedGraphBounds(const EncodedDbm* encoded, ClockConstraint* out, uint32_t& count)
{
    const uint32_t h = encoded[0];
    count = 0;
    if (h <= 1) {
        return true;
    }
    if (!(h & ENCODED_GRAPH)) {
        return false;
    }
    forEachConstraint(encoded, [out, &count](uint32_t i, uint32_t j, RawBound v) {
        out[count++] = ClockConstraint{int32_t(i), int32_t(j), v};
        return true;
    });
    return true;
}

void convexUnionEncoded(RawBound* m, uint32_t dim, const EncodedDbm* encoded, RawBound* scratch)
{
    if (dim <= 1) {
        return;
    }
    const uint32_t h = encoded[0];
    if (h & ENCODED_GRAPH) {
        if (graphCount(encoded) == 0) {
            setInitRaw(m, dim);
            return;
        }
        readEncoded(scratch, encoded);
        convexUnionCore(m, scratch, dim);
        return;
    }
    const bool int16 = (h & ENCODED_INT16) != 0;
    uint32_t k = 0;
    for (uint32_t i = 0; i < dim; ++i) {
        RawBound* mi = m + size_t(i) * dim;
        for (uint32_t j = 0; j < dim; ++j) {
            if (i != j) {
                mi[j] = std::max(mi[j], fullValue(encoded + 1, k++, int16));
            }
        }
    }
}

void graphToIndexPairs(const uint32_t* bits, uint32_t count, uint32_t* out, uint32_t dim)
{
    uint32_t k = 0;
    const uint32_t words = bitMatrixWords(dim);
    for (uint32_t w = 0; w < words && k < count; ++w) {
        uint32_t set = bits[w];
        while (set != 0 && k < count) {
            const uint32_t index = 32 * w + static_cast<uint32_t>(__builtin_ctz(set));
            set &= set - 1;
            out[k++] = (index / dim) | ((index % dim) << 16);
        }
    }
}

} // namespace dbm
