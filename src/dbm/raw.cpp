#include "dbm/raw.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VESKAR_AVX2_SCAN 1
#endif

#include "base/assert.h"
#include "dbm/narrow_lanes.h"
#include "dbm/scratch.h"

namespace dbm {

namespace {

// Clock bit vectors of every dimension a matrix can have fit here.
const size_t MAX_BIT_WORDS = 1024;
typedef Scratch<uint32_t, MAX_BIT_WORDS> ClockBits;

// What the sanitizer build checks of the preconditions: a closed, non-empty
// matrix has every diagonal entry exactly <= 0 (the full closure test is
// left to the handles, which take matrices from outside), and clocks that
// are freed, set or swapped are not the reference clock.
[[maybe_unused]] inline bool closedDiagonal(const RawBound* m, uint32_t dim)
{
    for (uint32_t i = 0; i < dim; ++i) {
        if (m[size_t(i) * dim + i] != RAW_LE_ZERO) {
            return false;
        }
    }
    return dim >= 1;
}

[[maybe_unused]] inline bool isClock(uint32_t k, uint32_t dim)
{
    return k >= 1 && k < dim;
}

#if defined(VESKAR_AVX2_SCAN)

// The magnitudes of eight entries, zero for the infinite ones.
__attribute__((target("avx2"))) inline __m256i magnitudes8(const RawBound* p, __m256i infinity)
{
    const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return _mm256_and_si256(_mm256_xor_si256(r, _mm256_srai_epi32(r, 31)),
                            _mm256_cmpgt_epi32(infinity, r));
}

// magnitudeBits on eight entries at a time, for n >= 8: the last eight read
// again where n is no multiple of eight (OR takes them twice alike).
__attribute__((target("avx2"))) uint32_t magnitudeBitsAvx2(const RawBound* v, size_t n)
{
    const __m256i infinity = _mm256_set1_epi32(RAW_INFINITY);
    __m256i acc0 = _mm256_setzero_si256();
    __m256i acc1 = _mm256_setzero_si256();
    size_t x = 0;
    for (; x + 16 <= n; x += 16) {
        acc0 = _mm256_or_si256(acc0, magnitudes8(v + x, infinity));
        acc1 = _mm256_or_si256(acc1, magnitudes8(v + x + 8, infinity));
    }
    if (x + 8 <= n) {
        acc0 = _mm256_or_si256(acc0, magnitudes8(v + x, infinity));
        x += 8;
    }
    if (x < n) {
        acc1 = _mm256_or_si256(acc1, magnitudes8(v + n - 8, infinity));
    }
    const __m256i acc = _mm256_or_si256(acc0, acc1);
    __m128i half = _mm_or_si128(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    half = _mm_or_si128(half, _mm_shuffle_epi32(half, 0x4e));
    half = _mm_or_si128(half, _mm_shuffle_epi32(half, 0xb1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(half));
}

// Whether the processor runs magnitudeBitsAvx2, asked once.
bool hasAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    return avx2;
}

// Entries from which a whole matrix is scanned eight at a time where the
// processor can: below, the question costs more than it saves.
const size_t WIDE_SCAN_FROM = 256;

#endif

// The OR of the magnitudes of the finite entries (less one for negative
// ones): it covers the magnitude of each, less at most one.
inline uint32_t magnitudeBits(const RawBound* v, size_t n)
{
    uint32_t bits = 0;
    size_t x = 0;
#if defined(VESKAR_AVX2_SCAN)
    if (n >= WIDE_SCAN_FROM && hasAvx2()) {
        return magnitudeBitsAvx2(v, n);
    }
#endif
#if defined(__SSE2__)
    // Four at a time (the compiler leaves the loop scalar), the last four
    // read again where n is no multiple of four: OR takes them twice alike.
    if (n >= 4) {
        const __m128i infinity = _mm_set1_epi32(RAW_INFINITY);
        __m128i acc = _mm_setzero_si128();
        auto add = [&acc, &infinity](const RawBound* p) {
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            acc = _mm_or_si128(acc, _mm_and_si128(_mm_xor_si128(r, _mm_srai_epi32(r, 31)),
                                                  _mm_cmplt_epi32(r, infinity)));
        };
        for (; x + 4 <= n; x += 4) {
            add(v + x);
        }
        if (x < n) {
            add(v + n - 4);
        }
        acc = _mm_or_si128(acc, _mm_shuffle_epi32(acc, 0x4e));
        acc = _mm_or_si128(acc, _mm_shuffle_epi32(acc, 0xb1));
        return static_cast<uint32_t>(_mm_cvtsi128_si32(acc));
    }
#endif
    for (; x < n; ++x) {
        const RawBound r = v[x];
        const uint32_t a = static_cast<uint32_t>(r ^ (r >> 31));
        bits |= a & (0u - static_cast<uint32_t>(isFinite(r)));
    }
    return bits;
}

// a (+) b for a sum known to lie in range.
inline RawBound addInRange(RawBound a, RawBound b)
{
    return static_cast<RawBound>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b) -
                                 (static_cast<uint32_t>(a | b) & 1u));
}

// |a| + |b| + 1 at most -RAW_LOWEST: a (+) b lies in range and adds in 32
// bits without overflow.  The largest |b| that a leaves; b = 0 always fits.
inline uint32_t roomBeside(int64_t a)
{
    const int64_t room = -int64_t(RAW_LOWEST) - 1 - (a < 0 ? -a : a);
    return room < 0 ? 0u : static_cast<uint32_t>(room);
}

// |a| <= room, in one comparison.
inline bool within(RawBound a, uint32_t room)
{
    return static_cast<uint32_t>(a) + room <= 2 * room;
}

inline bool within(int64_t a, uint32_t room)
{
    return static_cast<uint64_t>(a) + room <= 2 * uint64_t(room);
}

// The terms whose sums with every entry of a row stay in range.
class RowBound {
public:
    RowBound(const RawBound* row, uint32_t dim)
        : room(roomBeside(int64_t(magnitudeBits(row, size_t(dim))) + 1))
    {
        // Without room only 0 fits: < 0 (+) b stays within b's range.
        limit = room == 0 ? 0 : room - 1;
    }
    // |a| + 1 at most the room: what a (+) b adds to a fits as well.
    bool fits(RawBound a) const { return within(a, limit); }
    bool fits(int64_t a) const { return within(a, limit); }
    // The terms b for which b (+) c fits, c fitting.
    uint32_t roomNextTo(RawBound c) const
    {
        return limit - (c < 0 ? 0u - static_cast<uint32_t>(c) : static_cast<uint32_t>(c));
    }

private:
    uint32_t room;
    uint32_t limit;
};

// Sums a (+) b of one bound a with many b, as rawAdd forms them: in 32 bits
// where they cannot leave the range, else by rawAdd.  (No bound a leaves
// no room but for b = < 0, whose sum in 32 bits is no bound again.)
class SumsWith {
public:
    explicit SumsWith(RawBound a) : a(a), room(roomBeside(a)) {}
    RawBound operator()(RawBound b) const
    {
        if (within(b, room)) {
            return addInRange(a, b);
        }
        return isFinite(b) ? rawAdd(a, b) : RAW_INFINITY;
    }

private:
    RawBound a;
    uint32_t room;
};

// Row i := min(row i, mik (+) row k) for a finite mik whose sums with row
// k stay within the range.  The select keeps infinite terms out of the sum
// and lets the loop run without branches.
inline void relaxRow(RawBound* mi, const RawBound* mk, RawBound mik, uint32_t dim)
{
    for (uint32_t j = 0; j < dim; ++j) {
        const RawBound mkj = mk[j];
        const RawBound s = isFinite(mkj) ? addInRange(mik, mkj) : RAW_INFINITY;
        mi[j] = std::min(mi[j], s);
    }
}

enum PivotResult { PIVOTED, NEGATIVE_CYCLE, OUT_OF_RANGE };

// The pivot step of the closure through clock k.  It stops at a negative
// diagonal (unless no cycle can be negative), and when checked, before a
// row whose sums could leave the range; the rows relaxed before are exact
// either way.
template <bool checked, bool cycles = true>
inline PivotResult pivot(RawBound* m, uint32_t dim, uint32_t k)
{
    const RawBound* mk = m + size_t(k) * dim;
    const RowBound bound = checked ? RowBound(mk, dim) : RowBound(mk, 0);
    RawBound* mi = m;
    for (uint32_t i = 0; i < dim; ++i, mi += dim) {
        if (i == k) {
            continue;
        }
        const RawBound mik = mi[k];
        if (isFinite(mik)) {
            if (checked && !bound.fits(mik)) {
                return OUT_OF_RANGE;
            }
            relaxRow(mi, mk, mik, dim);
        }
        if (cycles && mi[i] <= 0) {
            return NEGATIVE_CYCLE;
        }
    }
    return PIVOTED;
}

// Whether no sum of a closure can leave the range: until a cycle turns
// negative, every bound it forms is a path of at most dim entries, and it
// adds two of them.
inline bool sumsStayInRange(uint32_t bits, uint32_t dim)
{
    return (int64_t(bits) + 2) * 2 * dim <= -int64_t(RAW_LOWEST);
}

inline void markEmpty(RawBound* m)
{
    m[0] = -1;
}

// The closure in 64 bits, for a matrix whose sums may leave the range: its
// tight bounds are found exactly and then saturated into the range.  False
// on a negative cycle, which leaves the matrix as it was (marked empty when
// asked).
bool closeExactly(RawBound* m, uint32_t dim, bool mark)
{
    const int64_t none = INT64_MAX;
    const size_t n = size_t(dim) * dim;
    Scratch<int64_t, 1024> w(n);
    for (size_t x = 0; x < n; ++x) {
        w[x] = isFinite(m[x]) ? m[x] : none;
    }
    for (uint32_t k = 0; k < dim; ++k) {
        const int64_t* wk = w.get() + size_t(k) * dim;
        int64_t* wi = w.get();
        for (uint32_t i = 0; i < dim; ++i, wi += dim) {
            const int64_t wik = wi[k];
            if (i == k || wik == none) {
                continue;
            }
            for (uint32_t j = 0; j < dim; ++j) {
                if (wk[j] != none) {
                    wi[j] = std::min(wi[j], wik + wk[j] - ((wik | wk[j]) & 1));
                }
            }
            // Path sums stay bounded while no cycle is negative.
            if (wi[i] < RAW_LE_ZERO) {
                if (mark) {
                    markEmpty(m);
                }
                return false;
            }
        }
    }
    for (size_t x = 0; x < n; ++x) {
        m[x] = w[x] == none ? RAW_INFINITY : rawSaturate(w[x]);
    }
    return true;
}

// Set by noteSaturatedBound.
bool saturationSeen = false;

// Whether sums of the matrix's entries may not imply all its bounds: only
// when it holds an entry beyond half the range, after some bound has
// saturated.  A bound that saturated hides the path that implied it, so
// that closing through some clocks would miss what that path implies
// beyond them; and without such entries every sum of two entries lies in
// range, so no bound of the matrix can have saturated.
inline bool beyondHalfRange(uint32_t bits)
{
    return bits >= uint32_t(RAW_INFINITY / 2 - 2);
}

inline bool mayHide(uint32_t bits)
{
    return saturationSeen && beyondHalfRange(bits);
}

inline bool mayHideSaturation(const RawBound* m, uint32_t dim)
{
    return saturationSeen && mayHide(magnitudeBits(m, size_t(dim) * dim));
}

// Runs a step that adds bounds outside a closure.  Where saturated bounds
// may hide paths, before the step or after it, its sums can miss what
// these paths imply (a step may also move the bounds that hide them back
// into range): the result is closed again.
template <typename Step>
void addBounds(RawBound* m, uint32_t dim, Step step)
{
    const bool hidden = mayHideSaturation(m, dim);
    step();
    if (hidden || mayHideSaturation(m, dim)) {
        closeExactly(m, dim, false);
    }
}

// The pivots through the clocks that pick(k) selects: by 32-bit steps
// where no sum can leave the range, else by steps that check their sums
// and hand over to the exact closure when one might, and by the exact
// closure alone where saturated bounds may hide paths (a full closure,
// whose steps cannot miss these, need not ask).
//
// A few pivots check their own rows rather than have the whole matrix
// scanned first.
template <bool cycles = true, typename Pick>
bool closeThrough(RawBound* m, uint32_t dim, bool mark, bool full, uint32_t pivots, Pick pick)
{
    bool unchecked = false;
    if (5 * pivots < 2 * dim) {
        if (!full && mayHideSaturation(m, dim)) {
            return closeExactly(m, dim, mark);
        }
    } else {
        const uint32_t bits = magnitudeBits(m, size_t(dim) * dim);
        if (!full && mayHide(bits)) {
            return closeExactly(m, dim, mark);
        }
        unchecked = sumsStayInRange(bits, dim);
    }
    for (uint32_t k = 0; k < dim; ++k) {
        if (!pick(k)) {
            continue;
        }
        switch (unchecked ? pivot<false, cycles>(m, dim, k) : pivot<true, cycles>(m, dim, k)) {
        case PIVOTED:
            break;
        case NEGATIVE_CYCLE:
            if (mark) {
                markEmpty(m);
            }
            return false;
        case OUT_OF_RANGE:
            return closeExactly(m, dim, mark);
        }
    }
    return true;
}

// How the single-constraint closure in 32 bits ended: done, or given up
// where a sum may leave the range (SATURATES: x_r - x_j would), with the
// rows before relaxed exactly.
enum StepResult { STEP_DONE, STEP_OUT_OF_RANGE, STEP_SATURATES };
// Inlined: it is the body of the closure after every guard and invariant.
__attribute__((always_inline)) inline StepResult closeConstraintInRange(RawBound* m, uint32_t dim,
                                                                       uint32_t i, uint32_t j);

// An entry a constraint list lowers.
struct Lowered {
    uint32_t i;
    uint32_t j;
    RawBound value;
};

// The lists that closeInTurn takes.
const uint32_t IN_TURN_UP_TO = 8;

// Closes a closed matrix after each tightening of the list in turn: the
// exact closure, as closeClocks gives it after all of them (false when
// empty, unmarked, the content then unspecified), but at the cost of one
// row update per tightened row and column instead of whole pivots.  A step
// whose sums may leave the range hands over to the exact closure of all.
// Only where no bound has saturated (no saturated bound hides a path) and
// for three clocks or more.
bool closeInTurn(RawBound* m, uint32_t dim, const Lowered* list, uint32_t n)
{
    VESKAR_ASSERT(!saturationSeen && dim >= 3);
    for (uint32_t x = 0; x < n; ++x) {
        const Lowered& t = list[x];
        RawBound& entry = m[size_t(t.i) * dim + t.j];
        if (t.value >= entry) {
            continue;
        }
        if (rawNegate(t.value) >= m[size_t(t.j) * dim + t.i]) {
            return false;
        }
        entry = t.value;
        if (closeConstraintInRange(m, dim, t.i, t.j) != STEP_DONE) {
            // What the steps made so far are sums of the bounds: the
            // closure of all is the same.
            for (uint32_t y = x + 1; y < n; ++y) {
                RawBound& e = m[size_t(list[y].i) * dim + list[y].j];
                e = std::min(e, list[y].value);
            }
            return closeExactly(m, dim, false);
        }
    }
    return true;
}

// Lowers entries one by one, marking the clocks of each change, and then
// closes through the cheapest sufficient closure: nothing, one re-closure
// after a single change, the re-closures after a few changes in turn, or
// the closure through every marked clock.
class Tightening {
public:
    Tightening(RawBound* m, uint32_t dim) : m(m), dim(dim), bits(bitWords(dim), true) {}

    // m[i][j] := raw when tighter; false (and the matrix marked empty) when
    // it contradicts the opposite bound, read after the write.
    bool lower(uint32_t i, uint32_t j, RawBound raw, const RawBound& opposite)
    {
        RawBound& entry = m[size_t(i) * dim + j];
        if (raw >= entry) {
            return true;
        }
        if (changes < IN_TURN_UP_TO) {
            lowered[changes] = Lowered{i, j, raw};
            previous[changes] = entry;
        }
        entry = raw;
        if (rawNegate(raw) >= opposite) {
            markEmpty(m);
            return false;
        }
        setBit(bits.get(), i);
        setBit(bits.get(), j);
        ++changes;
        return true;
    }

    bool close()
    {
        if (changes == 0) {
            return true;
        }
        if (changes == 1) {
            return closeConstraint(m, dim, lowered[0].i, lowered[0].j);
        }
        if (changes <= IN_TURN_UP_TO && !saturationSeen && dim >= 3) {
            // Back to the closed matrix (the last change first, for an
            // entry lowered twice), then one constraint at a time.
            for (uint32_t x = changes; x-- > 0;) {
                m[size_t(lowered[x].i) * dim + lowered[x].j] = previous[x];
            }
            return closeInTurn(m, dim, lowered, changes);
        }
        return closeClocks(m, dim, bits.get());
    }

private:
    RawBound* m;
    uint32_t dim;
    ClockBits bits;
    uint32_t changes = 0;
    Lowered lowered[IN_TURN_UP_TO];
    RawBound previous[IN_TURN_UP_TO];
};

template <typename Index>
bool constrainMany(RawBound* m, uint32_t dim, Index index, const ClockConstraint* constraints,
                   uint32_t n)
{
    if (n == 0) {
        return true;
    }
    Tightening t(m, dim);
    for (uint32_t c = 0; c < n; ++c) {
        const uint32_t i = index(constraints[c].i);
        const uint32_t j = index(constraints[c].j);
        if (!t.lower(i, j, constraints[c].value, m[size_t(j) * dim + i])) {
            return false;
        }
    }
    return t.close();
}

} // namespace

bool close(RawBound* m, uint32_t dim)
{
    return closeThrough(m, dim, true, true, dim, [](uint32_t) { return true; });
}

void noteSaturatedBound()
{
    saturationSeen = true;
}

bool mayHoldSaturatedBounds(const RawBound* m, uint32_t dim)
{
    // Not by the history of saturations: callers that encode zones must
    // answer alike for equal zones.
    return beyondHalfRange(magnitudeBits(m, size_t(dim) * dim));
}

void closeThroughBoundedClocks(RawBound* m, uint32_t dim, const int32_t* first,
                               const int32_t* second)
{
    // The extrapolations that call this only widen: no cycle turns negative.
    closeThrough<false>(m, dim, false, false, dim, [first, second](uint32_t k) {
        return first[k] != MINUS_INFINITY || second[k] != MINUS_INFINITY;
    });
}

#if defined(__SSE2__)

// Largest path length (in raw units) that closeWidenedNarrow takes: a sum
// of two such paths stays below what a path through no bound leaves.
constexpr int32_t NARROW_PATH_UP_TO = 0x3ffe;

// closeWidenedRows on 16-bit lanes, for at most 8 * V clocks whose paths
// stay within NARROW_PATH_UP_TO.  Every bound the pivots make is the length
// of a path through distinct clocks, so at most that in magnitude, and a
// sum of two such lengths fits too; "no bound" is 0x7fff, and its
// saturated sum with any path stays above every length, as does anything
// above the limit, which counts as no bound.  Sums of a strict mik take
// the terms with their lowest bit cleared, as the 32-bit steps do.
template <uint32_t V>
void closeWidenedNarrow(RawBound* m, uint32_t dim, const uint32_t* list, uint32_t n,
                        const int32_t* first, const int32_t* second)
{
    constexpr uint32_t W = 8 * V;
    // Rows of W lanes, no bound beyond the last clock.
    alignas(16) int16_t packed[W * W + W];
    narrow::packMatrix<V, false>(m, dim, packed);
    alignas(16) int16_t rows[W * W];
    narrow::spreadRows<V>(packed, dim, rows, [](uint32_t, uint32_t, __m128i) {});
    const __m128i noBound = _mm_set1_epi16(0x7fff);
    const __m128i limit = _mm_set1_epi16(int16_t(NARROW_PATH_UP_TO));
    int16_t* widened[W];
    for (uint32_t y = 0; y < n; ++y) {
        widened[y] = rows + list[y] * W;
    }
    for (uint32_t k = 0; k < dim; ++k) {
        if (first[k] == MINUS_INFINITY && second[k] == MINUS_INFINITY) {
            continue;
        }
        // Row k's terms, anything above the limit no bound.
        narrow::PivotTerms<V> terms;
        for (uint32_t v = 0; v < V; ++v) {
            terms.set(v, narrow::replaceAbove(_mm_load_si128(narrow::lanes(rows, k, v, W)), limit,
                                              noBound));
        }
        const int16_t* pivotRow = rows + k * W;
        for (uint32_t y = 0; y < n; ++y) {
            int16_t* row = widened[y];
            const int32_t mrk = row[k];
            if (mrk > NARROW_PATH_UP_TO || row == pivotRow) {
                continue;
            }
            narrow::relax<V, narrow::SaturatingSum>(row, terms, mrk);
        }
    }
    for (uint32_t y = 0; y < n; ++y) {
        narrow::widenRow(rows + list[y] * W, dim, NARROW_PATH_UP_TO, m + size_t(list[y]) * dim);
    }
}

#endif

void closeWidenedRows(RawBound* m, uint32_t dim, const uint32_t* rows, const int32_t* first,
                      const int32_t* second)
{
    // The input was closed, and widening only loosened it: every bound of
    // the closure lies between the two, so the entries left alone already
    // hold theirs, and the pivots change only the widened rows.  Row by row
    // (in vector steps) they make the same steps as the pivots over the
    // whole matrix; that takes exact sums, so a matrix whose sums may leave
    // the range, or that may have been closed with saturated sums, goes the
    // whole way.  (Steps over the widened entries alone cost more: they
    // are a third of these rows, and scalar.)
    const uint32_t bits = magnitudeBits(m, size_t(dim) * dim);
    if (saturationSeen || !sumsStayInRange(bits, dim)) {
        closeThroughBoundedClocks(m, dim, first, second);
        return;
    }
    Scratch<uint32_t, 64> list(dim);
    uint32_t n = 0;
    for (uint32_t i = 0; i < dim; ++i) {
        if (testBit(rows, i)) {
            list[n++] = i;
        }
    }
#if defined(__SSE2__)
    // Small matrices with short paths on 16-bit lanes: a path passes each
    // clock once, each bound lies within bits + 1, and a raw sum of l
    // bounds within l * (bits + 1) + l - 1.
    if (dim >= 3 && dim <= 16 && int64_t(dim - 1) * (int64_t(bits) + 2) <= NARROW_PATH_UP_TO) {
        if (dim <= 8) {
            closeWidenedNarrow<1>(m, dim, list.get(), n, first, second);
        } else {
            closeWidenedNarrow<2>(m, dim, list.get(), n, first, second);
        }
        return;
    }
#endif
    for (uint32_t k = 0; k < dim; ++k) {
        if (first[k] == MINUS_INFINITY && second[k] == MINUS_INFINITY) {
            continue;
        }
        const RawBound* mk = m + size_t(k) * dim;
        for (uint32_t x = 0; x < n; ++x) {
            RawBound* mr = m + size_t(list[x]) * dim;
            const RawBound mrk = mr[k];
            if (list[x] != k && isFinite(mrk)) {
                relaxRow(mr, mk, mrk, dim);
            }
        }
    }
}

void closeDroppedClocks(RawBound* m, uint32_t dim, const uint32_t* dropped, const int32_t* first,
                        const int32_t* second)
{
    if (mayHideSaturation(m, dim)) {
        closeThroughBoundedClocks(m, dim, first, second);
        return;
    }
    // The other entries only lost paths, and no path passes through a
    // dropped clock: the one way into x_i is through its lower bound.
    for (uint32_t i = 1; i < dim; ++i) {
        if (!testBit(dropped, i)) {
            continue;
        }
        VESKAR_ASSERT(!isFinite(m[size_t(i) * dim]));
        const SumsWith fromLower(m[i]);
        for (uint32_t j = 1; j < dim; ++j) {
            if (j != i) {
                m[size_t(j) * dim + i] = fromLower(m[size_t(j) * dim]);
            }
        }
    }
}

bool closeClock(RawBound* m, uint32_t dim, uint32_t k)
{
    if (dim == 0) {
        return true;
    }
    if (mayHideSaturation(m, dim)) {
        return closeExactly(m, dim, true);
    }
    switch (pivot<true>(m, dim, k)) {
    case PIVOTED:
        return true;
    case NEGATIVE_CYCLE:
        markEmpty(m);
        return false;
    default:
        return closeExactly(m, dim, true);
    }
}

bool lowerAndClose(RawBound* m, uint32_t dim, const ClockConstraint* entries, uint32_t n)
{
    if (n <= IN_TURN_UP_TO && !saturationSeen && dim >= 3) {
        Lowered list[IN_TURN_UP_TO];
        for (uint32_t x = 0; x < n; ++x) {
            list[x] = Lowered{uint32_t(entries[x].i), uint32_t(entries[x].j), entries[x].value};
        }
        return closeInTurn(m, dim, list, n);
    }
    ClockBits bits(bitWords(dim), true);
    for (uint32_t x = 0; x < n; ++x) {
        const uint32_t i = uint32_t(entries[x].i);
        const uint32_t j = uint32_t(entries[x].j);
        RawBound& e = m[size_t(i) * dim + j];
        e = std::min(e, entries[x].value);
        setBit(bits.get(), i);
        setBit(bits.get(), j);
    }
    return closeClocks(m, dim, bits.get());
}

bool closeClocks(RawBound* m, uint32_t dim, const uint32_t* bits)
{
    if (dim <= 1) {
        return true;
    }
    uint32_t pivots = 0;
    for (uint32_t w = 0; 32 * w < dim; ++w) {
        pivots += uint32_t(__builtin_popcount(bits[w]));
    }
    return closeThrough(m, dim, false, false, pivots, [bits](uint32_t k) { return testBit(bits, k); });
}

// The largest dimension whose single-constraint closure keeps a list of
// the columns it tightens.
const uint32_t SPARSE_ROWS_UP_TO = 64;

bool closeConstraint(RawBound* m, uint32_t dim, uint32_t i, uint32_t j)
{
    VESKAR_ASSERT(i < dim && j < dim && i != j);
    if (dim <= 2) {
        return true;
    }
    if (mayHideSaturation(m, dim)) {
        return closeExactly(m, dim, true);
    }
    switch (closeConstraintInRange(m, dim, i, j)) {
    case STEP_DONE:
        return true;
    case STEP_SATURATES:
        // Beyond the range, x_r - x_j saturates to no bound, but its sums
        // with row j may come back into range.
        noteSaturatedBound();
        break;
    case STEP_OUT_OF_RANGE:
        break;
    }
    return closeExactly(m, dim, true);
}

namespace {

__attribute__((always_inline)) inline StepResult closeConstraintInRange(RawBound* m, uint32_t dim,
                                                                       uint32_t i, uint32_t j)
{
    // Every new bound is m[r][i] (+) c (+) a term of row j.
    const RawBound c = m[size_t(i) * dim + j];
    const RawBound* mj = m + size_t(j) * dim;
    const RowBound bound(mj, dim);
    if (!bound.fits(c)) {
        return STEP_OUT_OF_RANGE;
    }
    // Row i first, noting the columns k where it tightens: elsewhere
    // c (+) m[j][k] >= m[i][k], so m[r][i] (+) c (+) m[j][k] >= m[r][k] by
    // the closure of the rest, and no other row can tighten there either.
    // Column j, tightened by the caller, is the rows' own first step.
    // (Larger matrices, which the list would not fit, relax whole rows.)
    RawBound* mi = m + size_t(i) * dim;
    uint32_t tightened[SPARSE_ROWS_UP_TO];
    uint32_t nColumns = 0;
    const bool sparse = dim <= SPARSE_ROWS_UP_TO;
    if (sparse) {
        for (uint32_t k = 0; k < dim; ++k) {
            const RawBound mjk = mj[k];
            if (isFinite(mjk)) {
                const RawBound s = addInRange(c, mjk);
                if (s < mi[k]) {
                    mi[k] = s;
                    tightened[nColumns++] = k;
                }
            }
        }
    } else {
        relaxRow(mi, mj, c, dim);
    }
    // Where row i tightened in most columns, whole rows (in vector steps)
    // cost less than the list.
    const bool columnsAlone = sparse && 2 * nColumns <= dim;
    // The terms m[r][i] whose sums with c fit the row in 32 bits.
    const uint32_t room = bound.roomNextTo(c);
    RawBound* mr = m;
    for (uint32_t r = 0; r < dim; ++r, mr += dim) {
        const RawBound mri = mr[i];
        RawBound t;
        if (within(mri, room)) {
            t = addInRange(mri, c);
        } else if (!isFinite(mri)) {
            continue;
        } else {
            const int64_t wide = int64_t(mri) + c - ((mri | c) & 1);
            if (wide >= RAW_INFINITY) {
                return STEP_SATURATES;
            }
            if (wide >= mr[j]) {
                continue;
            }
            if (!bound.fits(wide)) {
                return STEP_OUT_OF_RANGE;
            }
            t = RawBound(wide);
        }
        if (t < mr[j]) {
            mr[j] = t;
            if (!columnsAlone) {
                relaxRow(mr, mj, t, dim);
                continue;
            }
            for (uint32_t x = 0; x < nColumns; ++x) {
                const uint32_t k = tightened[x];
                mr[k] = std::min(mr[k], addInRange(t, mj[k]));
            }
        }
    }
    return STEP_DONE;
}

} // namespace

bool upWithin(const RawBound* m, uint32_t dim, const ClockConstraint* list, uint32_t n,
              RawBound* column)
{
    for (uint32_t c = 0; c < n; ++c) {
        if (m[size_t(list[c].i) * dim + uint32_t(list[c].j)] > list[c].value) {
            return false;
        }
    }
    // A matrix that may hide saturated bounds is not exactly closed.
    if (mayHideSaturation(m, dim)) {
        return false;
    }
    // Only the upper bounds (column 0) move.  A path through the cut
    // x_i <= c bounds another entry m[r][k] by m[r][i] + c + m[0][k], which
    // is at least m[r][i] + m[i][0] + m[0][k] because the zone met the cut
    // before the delay (m[i][0] <= c, tested above), and that is at least
    // m[r][k] by the closure before the delay, which left m[r][k], m[r][i]
    // and m[0][k] alone; the list's other constraints held and still do.
    // The new upper bounds are closed: a path to one through a clock k adds
    // m[r][k] + m[k][i] >= m[r][i].
    for (uint32_t r = 1; r < dim; ++r) {
        column[r] = RAW_INFINITY;
    }
    for (uint32_t c = 0; c < n; ++c) {
        if (list[c].j != 0) {
            continue;
        }
        const RawBound* mi = m + list[c].i;
        const RawBound b = list[c].value;
        for (uint32_t r = 1; r < dim; ++r) {
            const RawBound a = mi[size_t(r) * dim];
            if (!isFinite(a)) {
                continue;
            }
            const int64_t s = int64_t(a) + b - ((a | b) & 1);
            // Where the sum would saturate, the closure notes it: so
            // does the general way.
            if (s < RAW_LOWEST || s >= RAW_INFINITY) {
                return false;
            }
            column[r] = std::min(column[r], RawBound(s));
        }
    }
    return true;
}

bool isClosed(const RawBound* m, uint32_t dim)
{
    for (uint32_t k = 0; k < dim; ++k) {
        const RawBound* mk = m + size_t(k) * dim;
        for (uint32_t i = 0; i < dim; ++i) {
            const RawBound* mi = m + size_t(i) * dim;
            if (!isFinite(mi[k])) {
                continue;
            }
            for (uint32_t j = 0; j < dim; ++j) {
                if (isFinite(mk[j]) && mi[j] > rawAdd(mi[k], mk[j])) {
                    return false;
                }
            }
        }
    }
    return true;
}

bool isValidRaw(const RawBound* m, uint32_t dim)
{
    if (m[0] <= 0) {
        return false;
    }
    for (uint32_t i = 0; i < dim; ++i) {
        if (m[size_t(i) * dim + i] <= 0 || m[i] > RAW_LE_ZERO) {
            return false;
        }
    }
    return isClosed(m, dim);
}

bool isEmptyRaw(const RawBound* m, uint32_t dim)
{
    if (m[0] <= 0) {
        return true;
    }
    for (uint32_t i = 1; i < dim; ++i) {
        if (m[size_t(i) * dim + i] <= 0) {
            return true;
        }
    }
    return false;
}

bool isDiagonalAtMostZero(const RawBound* m, uint32_t dim)
{
    for (uint32_t i = 0; i < dim; ++i) {
        if (m[size_t(i) * dim + i] > RAW_LE_ZERO) {
            return false;
        }
    }
    return true;
}

bool constrainOne(RawBound* m, uint32_t dim, uint32_t i, uint32_t j, RawBound raw)
{
    VESKAR_ASSERT(i < dim && j < dim && i != j);
    VESKAR_ASSERT(closedDiagonal(m, dim));
    RawBound& entry = m[size_t(i) * dim + j];
    if (entry <= raw) {
        return true;
    }
    entry = raw;
    if (rawNegate(raw) >= m[size_t(j) * dim + i]) {
        markEmpty(m);
        return false;
    }
    return closeConstraint(m, dim, i, j);
}

bool constrainList(RawBound* m, uint32_t dim, const ClockConstraint* constraints, uint32_t n)
{
    return constrainMany(m, dim, [](int32_t c) { return static_cast<uint32_t>(c); }, constraints,
                         n);
}

bool constrainIndexed(RawBound* m, uint32_t dim, const uint32_t* indexTable,
                      const ClockConstraint* constraints, uint32_t n)
{
    return constrainMany(m, dim, [indexTable](int32_t c) { return indexTable[c]; }, constraints,
                         n);
}

bool constrainClockValueRaw(RawBound* m, uint32_t dim, uint32_t k, int32_t v)
{
    VESKAR_ASSERT(isClock(k, dim));
    VESKAR_ASSERT(closedDiagonal(m, dim));
    const RawBound upper = rawBoundSaturated(v, false);                   // x_k <= v
    const RawBound lower = rawBoundSaturated(-int64_t(v), false);         // -x_k <= -v
    RawBound& mk0 = m[size_t(k) * dim];
    RawBound& m0k = m[k];
    bool changed = false;
    if (upper < mk0) {
        mk0 = upper;
        changed = true;
        if (rawNegate(upper) >= m0k) {
            markEmpty(m);
            m[size_t(k) * dim + k] = -1;
            return false;
        }
    }
    if (lower < m0k) {
        m0k = lower;
        changed = true;
        if (rawNegate(lower) >= mk0) {
            markEmpty(m);
            m[size_t(k) * dim + k] = -1;
            return false;
        }
    }
    if (!changed) {
        return true;
    }
    return closeClock(m, dim, 0) && closeClock(m, dim, k);
}

bool tightenAndMark(RawBound* m, uint32_t dim, uint32_t i, uint32_t j, RawBound raw,
                    uint32_t* bits)
{
    RawBound& entry = m[size_t(i) * dim + j];
    if (entry <= raw) {
        return true;
    }
    entry = raw;
    if (rawNegate(raw) >= m[size_t(j) * dim + i]) {
        return false;
    }
    setBit(bits, i);
    setBit(bits, j);
    return true;
}

bool intersectionCore(RawBound* dst, const RawBound* src, uint32_t dim)
{
    VESKAR_ASSERT(closedDiagonal(dst, dim) && closedDiagonal(src, dim));
    if (dim <= 1) {
        return true;
    }
    Tightening t(dst, dim);
    for (uint32_t i = 0; i < dim; ++i) {
        const RawBound* si = src + size_t(i) * dim;
        for (uint32_t k = 0; k < dim; ++k) {
            if (!t.lower(i, k, si[k], dst[size_t(k) * dim + i])) {
                return false;
            }
        }
    }
    return t.close();
}

bool relaxedIntersection(RawBound* dst, const RawBound* a, const RawBound* b, uint32_t dim)
{
    VESKAR_ASSERT(closedDiagonal(a, dim) && closedDiagonal(b, dim));
    const size_t n = size_t(dim) * dim;
    for (size_t x = 0; x < n; ++x) {
        dst[x] = isFinite(a[x]) ? rawRelax(a[x]) : a[x];
    }
    Tightening t(dst, dim);
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t k = 0; k < dim; ++k) {
            const RawBound opposite = rawRelax(a[size_t(k) * dim + i]);
            if (!t.lower(i, k, rawRelax(b[size_t(i) * dim + k]), opposite)) {
                return false;
            }
        }
    }
    return t.close();
}

void convexUnionCore(RawBound* dst, const RawBound* src, uint32_t dim)
{
    VESKAR_ASSERT(closedDiagonal(dst, dim) && closedDiagonal(src, dim));
    if (dim < 2) {
        return;
    }
    const size_t last = size_t(dim) * dim - 1;
    for (size_t x = 1; x < last; ++x) {
        dst[x] = std::max(dst[x], src[x]);
    }
}

void up(RawBound* m, uint32_t dim)
{
    VESKAR_ASSERT(closedDiagonal(m, dim));
    for (uint32_t i = 1; i < dim; ++i) {
        m[size_t(i) * dim] = RAW_INFINITY;
    }
}

void down(RawBound* m, uint32_t dim, uint32_t firstClock)
{
    VESKAR_ASSERT(closedDiagonal(m, dim));
    for (uint32_t j = firstClock; j < dim; ++j) {
        if (m[j] > 0) {
            continue;  // x_j is not bounded away from 0
        }
        RawBound lower = RAW_LE_ZERO;
        for (uint32_t i = 1; i < dim; ++i) {
            lower = std::min(lower, m[size_t(i) * dim + j]);
        }
        m[j] = lower;
    }
}

void upStopRaw(RawBound* m, uint32_t dim, const uint32_t* stopped)
{
    VESKAR_ASSERT(closedDiagonal(m, dim));
    for (uint32_t i = 1; i < dim; ++i) {
        if (!testBit(stopped, i)) {
            m[size_t(i) * dim] = RAW_INFINITY;
            continue;
        }
        // A running clock moves away from a stopped one.
        for (uint32_t j = 1; j < dim; ++j) {
            if (j != i && !testBit(stopped, j)) {
                m[size_t(j) * dim + i] = RAW_INFINITY;
            }
        }
    }
}

void downStopRaw(RawBound* m, uint32_t dim, const uint32_t* stopped)
{
    VESKAR_ASSERT(closedDiagonal(m, dim));
    addBounds(m, dim, [&] {
        for (uint32_t i = 1; i < dim; ++i) {
            if (testBit(stopped, i)) {
                continue;
            }
            RawBound lower = m[i];
            if (lower <= 0) {
                lower = RAW_LE_ZERO;
                for (uint32_t j = 1; j < dim; ++j) {
                    if (!testBit(stopped, j)) {
                        lower = std::min(lower, m[size_t(j) * dim + i]);
                    }
                }
                m[i] = lower;
            }
            for (uint32_t j = 1; j < dim; ++j) {
                if (testBit(stopped, j)) {
                    m[size_t(j) * dim + i] = rawAdd(m[size_t(j) * dim], lower);
                }
            }
        }
    });
}

void freeClockRaw(RawBound* m, uint32_t dim, uint32_t k)
{
    VESKAR_ASSERT(isClock(k, dim));
    VESKAR_ASSERT(closedDiagonal(m, dim));
    RawBound* mk = m + size_t(k) * dim;
    for (uint32_t i = 0; i < dim; ++i) {
        if (i != k) {
            mk[i] = RAW_INFINITY;
            m[size_t(i) * dim + k] = m[size_t(i) * dim];
        }
    }
}

void freeUpRaw(RawBound* m, uint32_t dim, uint32_t k)
{
    VESKAR_ASSERT(isClock(k, dim));
    VESKAR_ASSERT(closedDiagonal(m, dim));
    RawBound* mk = m + size_t(k) * dim;
    for (uint32_t i = 0; i < dim; ++i) {
        if (i != k) {
            mk[i] = RAW_INFINITY;
        }
    }
}

void freeDownRaw(RawBound* m, uint32_t dim, uint32_t k)
{
    VESKAR_ASSERT(isClock(k, dim));
    VESKAR_ASSERT(closedDiagonal(m, dim));
    for (uint32_t i = 0; i < dim; ++i) {
        if (i != k) {
            m[size_t(i) * dim + k] = m[size_t(i) * dim];
        }
    }
}

void freeAllUpRaw(RawBound* m, uint32_t dim)
{
    VESKAR_ASSERT(closedDiagonal(m, dim));
    for (uint32_t i = 1; i < dim; ++i) {
        RawBound* mi = m + size_t(i) * dim;
        std::fill(mi, mi + dim, RAW_INFINITY);
        mi[i] = RAW_LE_ZERO;
    }
}

void freeAllDownRaw(RawBound* m, uint32_t dim)
{
    VESKAR_ASSERT(closedDiagonal(m, dim));
    for (uint32_t i = 0; i < dim; ++i) {
        RawBound* mi = m + size_t(i) * dim;
        const RawBound upper = mi[0];
        for (uint32_t j = 1; j < dim; ++j) {
            if (j != i) {
                mi[j] = upper;
            }
        }
    }
}

void updateValueRaw(RawBound* m, uint32_t dim, uint32_t k, int32_t v)
{
    VESKAR_ASSERT(isClock(k, dim));
    VESKAR_ASSERT(closedDiagonal(m, dim));
    addBounds(m, dim, [&] {
        RawBound* mk = m + size_t(k) * dim;
        const RawBound upper = rawBoundSaturated(v, false);
        const RawBound lower = rawBoundSaturated(-int64_t(v), false);
        mk[0] = upper;
        m[k] = lower;
        if (v == 0) {
            // <= 0 adds nothing: x_k takes the bounds of the reference clock.
            for (uint32_t i = 1; i < dim; ++i) {
                mk[i] = m[i];
                m[size_t(i) * dim + k] = m[size_t(i) * dim];
            }
            mk[k] = RAW_LE_ZERO;
            return;
        }
        SumsWith fromUpper(upper);
        SumsWith fromLower(lower);
        for (uint32_t i = 1; i < dim; ++i) {
            mk[i] = fromUpper(m[i]);
            m[size_t(i) * dim + k] = fromLower(m[size_t(i) * dim]);
        }
        mk[k] = RAW_LE_ZERO;
    });
}

bool updateValueChanges(const RawBound* m, uint32_t dim, uint32_t k, int32_t v)
{
    VESKAR_ASSERT(isClock(k, dim));
    if (mayHideSaturation(m, dim)) {
        return true;
    }
    // The entries updateValueRaw writes, formed as it forms them.
    const RawBound* mk = m + size_t(k) * dim;
    const RawBound upper = rawBoundSaturated(v, false);
    const RawBound lower = rawBoundSaturated(-int64_t(v), false);
    if (mk[0] != upper || m[k] != lower || mk[k] != RAW_LE_ZERO) {
        return true;
    }
    const SumsWith fromUpper(upper);
    const SumsWith fromLower(lower);
    for (uint32_t i = 1; i < dim; ++i) {
        if (i == k) {
            continue;
        }
        const RawBound row = v == 0 ? m[i] : fromUpper(m[i]);
        const RawBound column = v == 0 ? m[size_t(i) * dim] : fromLower(m[size_t(i) * dim]);
        if (mk[i] != row || m[size_t(i) * dim + k] != column) {
            return true;
        }
    }
    // A bound or sum that saturated here would make the reset close the
    // zone again, which may move other entries: not answered here.
    return saturationSeen;
}

void updateClockRaw(RawBound* m, uint32_t dim, uint32_t a, uint32_t b)
{
    VESKAR_ASSERT(isClock(a, dim) && b < dim);
    VESKAR_ASSERT(closedDiagonal(m, dim));
    if (a == b || dim == 0) {
        return;
    }
    RawBound* ma = m + size_t(a) * dim;
    const RawBound* mb = m + size_t(b) * dim;
    for (uint32_t i = 0; i < dim; ++i) {
        if (i != a) {
            ma[i] = mb[i];
            m[size_t(i) * dim + a] = m[size_t(i) * dim + b];
        }
    }
}

void updateIncrementRaw(RawBound* m, uint32_t dim, uint32_t a, int32_t v)
{
    VESKAR_ASSERT(isClock(a, dim));
    VESKAR_ASSERT(closedDiagonal(m, dim));
    if (v == 0) {
        return;
    }
    addBounds(m, dim, [&] {
        RawBound* ma = m + size_t(a) * dim;
        for (uint32_t i = 0; i < dim; ++i) {
            if (i == a) {
                continue;
            }
            if (isFinite(ma[i])) {
                ma[i] = rawShift(ma[i], v);
            }
            RawBound& mia = m[size_t(i) * dim + a];
            if (isFinite(mia)) {
                mia = rawShift(mia, -int64_t(v));
            }
        }
    });
}

void updateRaw(RawBound* m, uint32_t dim, uint32_t a, uint32_t b, int32_t v)
{
    VESKAR_ASSERT(isClock(a, dim) && b < dim);
    VESKAR_ASSERT(closedDiagonal(m, dim));
    if (a == b) {
        if (dim != 0) {
            updateIncrementRaw(m, dim, a, v);
        }
        return;
    }
    if (v == 0) {
        updateClockRaw(m, dim, a, b);
        return;
    }
    addBounds(m, dim, [&] {
        RawBound* ma = m + size_t(a) * dim;
        const RawBound* mb = m + size_t(b) * dim;
        for (uint32_t i = 0; i < dim; ++i) {
            RawBound mbi = mb[i];
            ma[i] = isFinite(mbi) ? rawShift(mbi, v) : mbi;
            RawBound mib = m[size_t(i) * dim + b];
            m[size_t(i) * dim + a] = isFinite(mib) ? rawShift(mib, -int64_t(v)) : mib;
        }
        ma[a] = RAW_LE_ZERO;
    });
}

void swapClocksRaw(RawBound* m, uint32_t dim, uint32_t a, uint32_t b)
{
    VESKAR_ASSERT(isClock(a, dim) && isClock(b, dim));
    VESKAR_ASSERT(closedDiagonal(m, dim));
    for (uint32_t i = 0; i < dim; ++i) {
        std::swap(m[size_t(i) * dim + a], m[size_t(i) * dim + b]);
    }
    std::swap_ranges(m + size_t(a) * dim, m + size_t(a) * dim + dim, m + size_t(b) * dim);
}

void setInitRaw(RawBound* m, uint32_t dim)
{
    std::fill(m, m + dim, RAW_LE_ZERO);
    for (uint32_t i = 1; i < dim; ++i) {
        RawBound* mi = m + size_t(i) * dim;
        std::fill(mi, mi + dim, RAW_INFINITY);
        mi[i] = RAW_LE_ZERO;
    }
}

void relaxAll(RawBound* m, uint32_t dim)
{
    const size_t n = size_t(dim) * dim;
    for (size_t x = 1; x < n; ++x) {
        if (isFinite(m[x]) && rawIsStrict(m[x])) {
            m[x] = rawRelax(m[x]);
        }
    }
}

void relaxUpClockRaw(RawBound* m, uint32_t dim, uint32_t k)
{
    VESKAR_ASSERT(k < dim);
    VESKAR_ASSERT(closedDiagonal(m, dim));
    addBounds(m, dim, [&] {
        RawBound* mk = m + size_t(k) * dim;
        for (uint32_t i = 0; i < dim; ++i) {
            const RawBound e = mk[i];
            if (!isFinite(e) || !rawIsStrict(e)) {
                continue;
            }
            const RawBound relaxed = rawRelax(e);
            mk[i] = relaxed;
            // A path through j whose first step is relaxed may keep it strict.
            for (uint32_t j = 0; j < dim; ++j) {
                RawBound mji = m[size_t(j) * dim + i];
                RawBound mkj = mk[j];
                if (isFinite(mji) && isFinite(mkj)) {
                    RawBound t = rawAdd(mji, rawRelax(mkj));
                    if (relaxed > t) {
                        mk[i] = t;
                        break;
                    }
                }
            }
        }
    });
}

void relaxDownClockRaw(RawBound* m, uint32_t dim, uint32_t k)
{
    VESKAR_ASSERT(k < dim);
    VESKAR_ASSERT(closedDiagonal(m, dim));
    addBounds(m, dim, [&] {
        for (uint32_t i = 0; i < dim; ++i) {
            RawBound* mi = m + size_t(i) * dim;
            const RawBound e = mi[k];
            if (!isFinite(e) || !rawIsStrict(e)) {
                continue;
            }
            const RawBound relaxed = rawRelax(e);
            mi[k] = relaxed;
            for (uint32_t j = 0; j < dim; ++j) {
                RawBound mij = mi[j];
                RawBound mjk = m[size_t(j) * dim + k];
                if (isFinite(mij) && isFinite(mjk)) {
                    RawBound t = rawAdd(mij, rawRelax(mjk));
                    if (relaxed > t) {
                        mi[k] = t;
                        break;
                    }
                }
            }
        }
    });
}

bool tightenDown(RawBound* m, uint32_t dim)
{
    if (dim <= 1) {
        return true;
    }
    ClockBits bits(bitWords(dim), true);
    uint32_t changes = 0;
    uint32_t last = 0;
    for (uint32_t j = 1; j < dim; ++j) {
        if (rawIsStrict(m[j])) {
            continue;
        }
        m[j] = rawTighten(m[j]);
        if (rawNegate(m[j]) >= m[size_t(j) * dim]) {
            markEmpty(m);
            return false;
        }
        setBit(bits.get(), j);
        ++changes;
        last = j;
    }
    if (changes == 0) {
        return true;
    }
    if (changes == 1) {
        return closeConstraint(m, dim, 0, last);
    }
    setBit(bits.get(), 0);
    return closeClocks(m, dim, bits.get());
}

Relation relation(const RawBound* a, const RawBound* b, uint32_t dim)
{
    VESKAR_ASSERT(closedDiagonal(a, dim) && closedDiagonal(b, dim));
    if (dim <= 1 || a == b) {
        return EQUAL;
    }
    const size_t last = size_t(dim) * dim - 1;
    size_t x = 1;
#if defined(__SSE2__)
    // Eight entries at a time: which way they differ anywhere decides, and
    // both ways end the walk (checked every sixteen).
    {
        const __m128i* pa = reinterpret_cast<const __m128i*>(a + x);
        const __m128i* pb = reinterpret_cast<const __m128i*>(b + x);
        __m128i greater = _mm_setzero_si128();
        __m128i less = _mm_setzero_si128();
        size_t round = 0;
        for (; x + 8 <= last; x += 8, pa += 2, pb += 2) {
            const __m128i a0 = _mm_loadu_si128(pa);
            const __m128i b0 = _mm_loadu_si128(pb);
            const __m128i a1 = _mm_loadu_si128(pa + 1);
            const __m128i b1 = _mm_loadu_si128(pb + 1);
            greater = _mm_or_si128(greater, _mm_or_si128(_mm_cmpgt_epi32(a0, b0),
                                                         _mm_cmpgt_epi32(a1, b1)));
            less = _mm_or_si128(less, _mm_or_si128(_mm_cmpgt_epi32(b0, a0),
                                                   _mm_cmpgt_epi32(b1, a1)));
            if ((++round & 1) == 0) {
                // Greater's lanes in the low byte of the mask, less's in the
                // high one.
                const uint32_t ways =
                    uint32_t(_mm_movemask_epi8(_mm_packs_epi32(greater, less)));
                if ((ways & 0xff) != 0 && (ways >> 8) != 0) {
                    return DIFFERENT;
                }
            }
        }
        // The rest four at a time, the last four overlapping entries seen
        // (from dimension 3 on, entry 1 at the earliest).
        const auto step = [&](size_t at) {
            const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at));
            const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
            greater = _mm_or_si128(greater, _mm_cmpgt_epi32(va, vb));
            less = _mm_or_si128(less, _mm_cmpgt_epi32(vb, va));
        };
        if (x + 4 <= last) {
            step(x);
            x += 4;
        }
        if (x < last && last >= 5) {
            step(last - 4);
            x = last;
        }
        const uint32_t ways = uint32_t(_mm_movemask_epi8(_mm_packs_epi32(greater, less)));
        bool larger = (ways & 0xff) != 0;
        bool smaller = (ways >> 8) != 0;
        for (; x < last; ++x) {
            larger = larger || a[x] > b[x];
            smaller = smaller || a[x] < b[x];
        }
        return larger ? (smaller ? DIFFERENT : SUPERSET) : (smaller ? SUBSET : EQUAL);
    }
#endif
    while (x < last && a[x] == b[x]) {
        ++x;
    }
    if (x == last) {
        return EQUAL;
    }
    if (a[x] > b[x]) {
        for (++x; x < last; ++x) {
            if (a[x] < b[x]) {
                return DIFFERENT;
            }
        }
        return SUPERSET;
    }
    for (++x; x < last; ++x) {
        if (a[x] > b[x]) {
            return DIFFERENT;
        }
    }
    return SUBSET;
}

bool isSubsetEq(const RawBound* a, const RawBound* b, uint32_t dim)
{
    VESKAR_ASSERT(closedDiagonal(a, dim) && closedDiagonal(b, dim));
    if (dim <= 1 || a == b) {
        return true;
    }
    const size_t last = size_t(dim) * dim - 1;
    size_t x = 1;
#if defined(__SSE2__)
    // Eight entries at a time, the last four overlapping entries seen.
    const auto above = [a, b](size_t at) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
        return _mm_cmpgt_epi32(va, vb);
    };
    for (; x + 8 <= last; x += 8) {
        if (_mm_movemask_epi8(_mm_or_si128(above(x), above(x + 4))) != 0) {
            return false;
        }
    }
    if (x + 4 <= last) {
        if (_mm_movemask_epi8(above(x)) != 0) {
            return false;
        }
        x += 4;
    }
    if (x < last && last >= 5) {
        return _mm_movemask_epi8(above(last - 4)) == 0;
    }
#endif
    for (; x < last; ++x) {
        if (a[x] > b[x]) {
            return false;
        }
    }
    return true;
}

bool intersects(const RawBound* a, const RawBound* b, uint32_t dim)
{
    if (!mayIntersect(a, b, dim)) {
        return false;
    }
    if (dim <= 3) {
        // A negative cycle of the conjunction alternates between the two
        // closed operands; on three nodes it shortens to one of two edges,
        // which the pairwise test sees.
        return true;
    }
    Scratch<RawBound, 1024> meet(size_t(dim) * dim);
    std::copy(a, a + size_t(dim) * dim, meet.get());
    return intersectionCore(meet.get(), b, dim);
}

bool mayIntersect(const RawBound* a, const RawBound* b, uint32_t dim)
{
    VESKAR_ASSERT(closedDiagonal(a, dim) && closedDiagonal(b, dim));
    for (uint32_t i = 1; i < dim; ++i) {
        for (uint32_t j = 0; j < i; ++j) {
            RawBound aij = a[size_t(i) * dim + j];
            RawBound bij = b[size_t(i) * dim + j];
            if ((isFinite(aij) && rawNegate(aij) >= b[size_t(j) * dim + i]) ||
                (isFinite(bij) && rawNegate(bij) >= a[size_t(j) * dim + i])) {
                return false;
            }
        }
    }
    return true;
}

bool containsIntPoint(const int32_t* point, const RawBound* m, uint32_t dim)
{
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            int64_t bound = 2 * (int64_t(point[i]) - point[j]) + 1;
            if (bound > m[size_t(i) * dim + j]) {
                return false;
            }
        }
    }
    return true;
}

bool containsRealPoint(const double* point, const RawBound* m, uint32_t dim)
{
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            if (!realBoundHolds(point[i], point[j], m[size_t(i) * dim + j])) {
                return false;
            }
        }
    }
    return true;
}

bool containsZero(const RawBound* m, uint32_t dim)
{
    VESKAR_ASSERT(closedDiagonal(m, dim));
    for (uint32_t i = 1; i < dim; ++i) {
        if (m[i] <= 0) {
            return false;
        }
    }
    return true;
}

bool isUnboundedRaw(const RawBound* m, uint32_t dim, const uint32_t* stopped)
{
    VESKAR_ASSERT(closedDiagonal(m, dim));
    for (uint32_t i = 1; i < dim; ++i) {
        if (isFinite(m[size_t(i) * dim]) && (stopped == nullptr || !testBit(stopped, i))) {
            return false;
        }
    }
    return true;
}

namespace {

// Rows 1 onwards infinite off the diagonal and <= 0 on it.
bool upperRowsFree(const RawBound* m, uint32_t dim)
{
    for (uint32_t i = 1; i < dim; ++i) {
        const RawBound* mi = m + size_t(i) * dim;
        for (uint32_t j = 0; j < dim; ++j) {
            if (mi[j] != (i == j ? RAW_LE_ZERO : RAW_INFINITY)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool isInit(const RawBound* m, uint32_t dim)
{
    for (uint32_t j = 0; j < dim; ++j) {
        if (m[j] != RAW_LE_ZERO) {
            return false;
        }
    }
    return upperRowsFree(m, dim);
}

bool isAllUpFreed(const RawBound* m, uint32_t dim)
{
    return m[0] == RAW_LE_ZERO && upperRowsFree(m, dim);
}

uint32_t findFreeAllDownChange(const RawBound* m, uint32_t dim)
{
    for (uint32_t i = 0; i < dim; ++i) {
        const RawBound* mi = m + size_t(i) * dim;
        for (uint32_t j = 1; j < dim; ++j) {
            if (j != i && mi[j] != mi[0]) {
                return i | (j << 16);
            }
        }
    }
    return 0;
}

uint32_t fitsInt16(const RawBound* m, uint32_t dim)
{
    return magnitudeBits(m, (size_t(dim) * dim) & ~size_t(1));
}

const char* relationName(int relation)
{
    switch (relation) {
    case DIFFERENT: return "Different";
    case SUPERSET: return "Superset";
    case SUBSET: return "Subset";
    case EQUAL: return "Equal";
    default: return "Error";
    }
}

} // namespace dbm
