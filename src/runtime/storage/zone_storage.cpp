#include "runtime/storage/zone_storage.h"

#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/assert.h"
#include "base/huge_heap.h"
#include "base/property_keys.h"
#include "dbm/encoded.h"
#include "dbm/fed.h"
#include "dbm/raw.h"
#include "dbm/scratch.h"
#include "runtime/storage/summary_gap.h"

namespace storage {

using namespace summary_gap;

using dbm::RawBound;
using dbm::Relation;

namespace {

const uint32_t HASH_BITS = 0xFFFF0000u;
const uint32_t COUNT_MASK = 0xFFFF;
const uint32_t INITIAL_SCRATCH = 13;

inline void copyMatrix(RawBound* dst, const RawBound* src, uint32_t dim)
{
    std::memcpy(dst, src, sizeof(RawBound) * size_t(dim) * dim);
}

// A private block of the dimension in d: d's own when it is the only
// holder and of that dimension, else a new one.  The entries are left as
// they are, for the caller to fill.
RawBound* privateMatrix(dbm::dbm_t& d, uint32_t dim)
{
    if (!d.isEmpty() && d.getDimension() == dim && d.refCount() == 1) {
        return d.setMutable();
    }
    dbm::DbmBlock* b = dbm::allocDbmBlock(dim);
    b->info = dim;
    b->refcount = 1;
    d = dbm::dbm_t::adopt(b);
    return b->matrix();
}

// Entries of a decoded zone.
class MatrixEntries {
public:
    MatrixEntries(const RawBound* m, uint32_t n) : m(m), n(n) {}
    // Every entry costs one read: the union test asks first whether s
    // exceeds d's bound at all.
    static constexpr bool DECODED = true;
    RawBound at(uint32_t i, uint32_t j) const { return m[size_t(i) * n + j]; }
    RawBound columnAt(uint32_t i, uint32_t j) const { return at(i, j); }

private:
    const RawBound* m;
    uint32_t n;
};

} // namespace

// The closed entries of a zone known by the bounds of its minimal graph
// and every clock's lower bound 0: each row (shortest paths from a clock)
// or column (to a clock) is computed when an entry in it is first asked
// for.  A merge that fails, as most do, needs a few rows and columns, not
// the closure of the whole matrix.  One object serves every merge of the
// storage (reset), so that its arrays are allocated once.
class DBMStorage::GraphEntries {
public:
    static constexpr bool DECODED = false;

    void reset(const dbm::ClockConstraint* bounds, uint32_t count, uint32_t dim)
    {
        n = dim;
        outStart.assign(n + 1, 0);
        inStart.assign(n + 1, 0);
        outEdges.resize(count);
        inEdges.resize(count);
        for (uint32_t t = 0; t < count; ++t) {
            ++outStart[uint32_t(bounds[t].i) + 1];
            ++inStart[uint32_t(bounds[t].j) + 1];
        }
        for (uint32_t k = 0; k < n; ++k) {
            outStart[k + 1] += outStart[k];
            inStart[k + 1] += inStart[k];
        }
        fill.assign(outStart.begin(), outStart.end() - 1);
        for (uint32_t t = 0; t < count; ++t) {
            const uint32_t i = uint32_t(bounds[t].i);
            outEdges[fill[i]++] = Edge{uint32_t(bounds[t].j), bounds[t].value};
        }
        fill.assign(inStart.begin(), inStart.end() - 1);
        for (uint32_t t = 0; t < count; ++t) {
            const uint32_t j = uint32_t(bounds[t].j);
            inEdges[fill[j]++] = Edge{uint32_t(bounds[t].i), bounds[t].value};
        }
        rows.resize(size_t(n) * n);
        columns.resize(size_t(n) * n);
        rowKnown.assign(n, 0);
        columnKnown.assign(n, 0);
        listed.assign(n, 0);
    }

    // Entry (i, j) from a row or column already known, else from row i
    // (at) or column j (columnAt).
    RawBound at(uint32_t i, uint32_t j) { return entry(i, j, false); }
    RawBound columnAt(uint32_t i, uint32_t j) { return entry(i, j, true); }

private:
    struct Edge {
        uint32_t to;
        RawBound value;
    };

    RawBound entry(uint32_t i, uint32_t j, bool byColumn)
    {
        if (!rowKnown[i] && !columnKnown[j]) {
            if (byColumn) {
                paths(j, inStart, inEdges, false, &columns[size_t(j) * n]);
                columnKnown[j] = 1;
            } else {
                paths(i, outStart, outEdges, true, &rows[size_t(i) * n]);
                rowKnown[i] = 1;
            }
        }
        return rowKnown[i] ? rows[size_t(i) * n + j] : columns[size_t(j) * n + i];
    }

    // Shortest paths from (forward) or to the clock, by a work list; the
    // zone is not empty, so no cycle is negative and the list runs dry.
    // Clock 0 leads to every clock with <= 0 (forward), every clock to 0
    // with <= 0 (backward).
    void paths(uint32_t from, const std::vector<uint32_t>& start, const std::vector<Edge>& edges,
               bool forward, RawBound* out)
    {
        std::fill(out, out + n, dbm::RAW_INFINITY);
        out[from] = dbm::RAW_LE_ZERO;
        work.clear();
        work.push_back(from);
        listed[from] = 1;
        auto lower = [&](uint32_t k, RawBound value) {
            if (value < out[k]) {
                out[k] = value;
                if (!listed[k]) {
                    listed[k] = 1;
                    work.push_back(k);
                }
            }
        };
        for (size_t next = 0; next < work.size(); ++next) {
            const uint32_t k = work[next];
            listed[k] = 0;
            const RawBound here = out[k];
            for (uint32_t e = start[k]; e < start[k + 1]; ++e) {
                lower(edges[e].to, dbm::rawAdd(here, edges[e].value));
            }
            if (forward && k == 0) {
                for (uint32_t l = 1; l < n; ++l) {
                    lower(l, here);
                }
            } else if (!forward && k != 0) {
                lower(0, here);
            }
        }
    }

    uint32_t n = 0;
    std::vector<uint32_t> outStart;
    std::vector<uint32_t> inStart;
    std::vector<uint32_t> fill;
    std::vector<Edge> outEdges;
    std::vector<Edge> inEdges;
    std::vector<RawBound> rows;     // row i at i * n, once rowKnown[i]
    std::vector<RawBound> columns;  // column j at j * n, once columnKnown[j]
    std::vector<char> rowKnown;
    std::vector<char> columnKnown;
    std::vector<uint32_t> work;
    std::vector<char> listed;
};

namespace {

// A minimal graph as bounds.
struct BoundGraph {
    const dbm::ClockConstraint* bounds;
    uint32_t count;
    uint32_t row(uint32_t p) const { return uint32_t(bounds[p].i); }
    uint32_t column(uint32_t p) const { return uint32_t(bounds[p].j); }
    RawBound value(uint32_t p) const { return bounds[p].value; }
};

// A minimal graph as pairs of words: i | (j << 16), then the bound.
struct PairGraph {
    const uint32_t* words;
    uint32_t count;
    uint32_t row(uint32_t p) const { return words[2 * p] & 0xffffu; }
    uint32_t column(uint32_t p) const { return words[2 * p] >> 16; }
    RawBound value(uint32_t p) const { return RawBound(words[2 * p + 1]); }
};

// Whether the union of the closed, non-empty zones d and s is their hull
// u (entry by entry the larger bound), that is whether u minus s lies
// inside d.  u minus s is the union, over the bounds of s's minimal graph
// that d exceeds, of u with that bound negated: a bound implied by others
// cuts off nothing they do not.  Such a piece lies inside d when it meets
// every bound of d's minimal graph.  A piece's closed entry (a, b) is
// min(u_ab, u_al + c + u_kb) once its entry (l, k) became c; it can only
// exceed d_ab where s does, so s's entry there is asked for first when
// it is at hand and last when it must be computed.  The
// graph of d is a list of i | (j << 16); a stored graph of s may leave
// out the lower bounds 0, which only a d that lets a clock go below 0
// exceeds.  The answer does not depend on the order of d's graph: the
// bound that showed a piece outside moves to the front, as the zones of
// one discrete state, merged with d one after another, mostly stick out
// of d at the same few bounds.
template <class Entries, class Graph>
bool unionIsHull(const RawBound* d, uint32_t n, uint32_t* dGraph, uint32_t dCount,
                 const Graph& sGraph, Entries& s)
{
    auto inside = [&](uint32_t k, uint32_t l, RawBound skl) {
        if (skl >= d[size_t(k) * n + l]) {
            return true;
        }
        // The negated bound, unless u's own bound on x_l - x_k is tighter.
        const RawBound outside = dbm::rawNegate(skl);
        const RawBound dlk = d[size_t(l) * n + k];
        const RawBound c = dlk >= outside ? outside : std::min(outside, std::max(dlk, s.at(l, k)));
        for (uint32_t t = 0; t < dCount; ++t) {
            const uint32_t a = dGraph[t] & 0xffffu;
            const uint32_t b = dGraph[t] >> 16;
            const RawBound dab = d[size_t(a) * n + b];
            if (Entries::DECODED && s.at(a, b) <= dab) {
                continue;
            }
            const RawBound ual = std::max(d[size_t(a) * n + l], s.columnAt(a, l));
            const RawBound ukb = std::max(d[size_t(k) * n + b], s.at(k, b));
            if (dbm::isFinite(ual) && dbm::isFinite(ukb) &&
                dbm::rawAdd(dbm::rawAdd(ual, c), ukb) <= dab) {
                continue;
            }
            if (s.at(a, b) > dab) {
                std::swap(dGraph[0], dGraph[t]);
                return false;
            }
        }
        return true;
    };
    for (uint32_t p = 0; p < sGraph.count; ++p) {
        if (!inside(sGraph.row(p), sGraph.column(p), sGraph.value(p))) {
            return false;
        }
    }
    for (uint32_t l = 1; l < n; ++l) {
        if (d[l] > dbm::RAW_LE_ZERO && !inside(0, l, s.at(0, l))) {
            return false;
        }
    }
    return true;
}

// A bound in one byte for the summaries: -126 to 125 as they are, 126 for
// any larger finite bound, 127 for none, -127 for any smaller bound.
int8_t summaryCode(RawBound r)
{
    if (r >= dbm::RAW_INFINITY) {
        return 127;
    }
    return int8_t(std::max<RawBound>(-127, std::min<RawBound>(r, 126)));
}

uint32_t summaryBytes(uint32_t dim)
{
    return dim * (dim - 1);
}

// The summary of a closed matrix: its bounds off the diagonal, row by
// row, as codes.  Every merge walk codes its zone: sixteen bounds go at
// once where the machine allows.
void writeSummary(const RawBound* m, uint32_t dim, int8_t* out)
{
    const uint32_t size = dim * dim;
    int8_t codes[DBMStorage::SUMMARY_DIMENSION_LIMIT * DBMStorage::SUMMARY_DIMENSION_LIMIT];
    int8_t* coded = dim <= DBMStorage::SUMMARY_DIMENSION_LIMIT ? codes : nullptr;
    uint32_t k = 0;
#ifdef __SSE2__
    if (coded != nullptr) {
        // Saturated to 16 bits, then clamped to [-127, 126]; none stays 127.
        const __m128i infinite = _mm_set1_epi32(dbm::RAW_INFINITY - 1);
        const __m128i most = _mm_set1_epi16(126);
        const __m128i least = _mm_set1_epi16(-127);
        const __m128i none = _mm_set1_epi16(127);
        auto eight = [&](const RawBound* at) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 4));
            const __m128i clamped =
                _mm_max_epi16(_mm_min_epi16(_mm_packs_epi32(x, y), most), least);
            const __m128i inf =
                _mm_packs_epi32(_mm_cmpgt_epi32(x, infinite), _mm_cmpgt_epi32(y, infinite));
            return _mm_or_si128(_mm_andnot_si128(inf, clamped), _mm_and_si128(inf, none));
        };
        for (; k + 16 <= size; k += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(coded + k),
                             _mm_packs_epi16(eight(m + k), eight(m + k + 8)));
        }
    }
#endif
    if (coded == nullptr) {
        for (uint32_t i = 0; i < dim; ++i) {
            for (uint32_t j = 0; j < dim; ++j) {
                if (i != j) {
                    *out++ = summaryCode(m[size_t(i) * dim + j]);
                }
            }
        }
        return;
    }
    for (; k < size; ++k) {
        coded[k] = summaryCode(m[k]);
    }
    // Off the diagonal: the dim codes between two diagonal places, each
    // run moved as sixteen bytes (dim is at most sixteen) into a buffer
    // with room for the last run's spill, rather than one call a run.
    static_assert(DBMStorage::SUMMARY_DIMENSION_LIMIT <= 16, "a run of codes fits sixteen bytes");
    int8_t runs[DBMStorage::SUMMARY_DIMENSION_LIMIT * DBMStorage::SUMMARY_DIMENSION_LIMIT + 16];
    for (uint32_t i = 0; i + 1 < dim; ++i) {
        std::memcpy(runs + size_t(i) * dim, coded + size_t(i) * (dim + 1) + 1, 16);
    }
    std::memcpy(out, runs, summaryBytes(dim));
}

// Which way two summaries of the same dimension differ, as bits: ABOVE
// where a code of s exceeds t's, BELOW where it is less, UNSURE where both
// are the same clamped code (126 or -127), whose bounds may differ either
// way.  Codes keep the order of their bounds, so a place where they differ
// tells which bound is the greater.
constexpr uint32_t CODES_ABOVE = 1;
constexpr uint32_t CODES_BELOW = 2;
constexpr uint32_t CODES_UNSURE = 4;

uint32_t codeOrder(const int8_t* s, const int8_t* t, uint32_t size)
{
#ifdef __SSE2__
    if (size >= 16) {
        const __m128i most = _mm_set1_epi8(126);
        const __m128i least = _mm_set1_epi8(-127);
        __m128i above = _mm_setzero_si128();
        __m128i below = _mm_setzero_si128();
        __m128i unsure = _mm_setzero_si128();
        // The last sixteen overlap places already seen, which changes no
        // "some place" answer.
        const auto block = [&](uint32_t at) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at));
            above = _mm_or_si128(above, _mm_cmpgt_epi8(x, y));
            below = _mm_or_si128(below, _mm_cmplt_epi8(x, y));
            const __m128i clamped = _mm_or_si128(_mm_cmpeq_epi8(x, most), _mm_cmpeq_epi8(x, least));
            unsure = _mm_or_si128(unsure, _mm_and_si128(clamped, _mm_cmpeq_epi8(x, y)));
        };
        uint32_t p = 0;
        for (; p + 16 <= size; p += 16) {
            block(p);
        }
        if (p < size) {
            block(size - 16);
        }
        return (_mm_movemask_epi8(above) != 0 ? CODES_ABOVE : 0) |
               (_mm_movemask_epi8(below) != 0 ? CODES_BELOW : 0) |
               (_mm_movemask_epi8(unsure) != 0 ? CODES_UNSURE : 0);
    }
#endif
    uint32_t order = 0;
    for (uint32_t p = 0; p < size; ++p) {
        if (s[p] > t[p]) {
            order |= CODES_ABOVE;
        } else if (s[p] < t[p]) {
            order |= CODES_BELOW;
        } else if (s[p] == 126 || s[p] == -127) {
            order |= CODES_UNSURE;
        }
    }
    return order;
}

// Some pair of clocks on which both zones have the same two bounds; the
// pairs with the reference clock first, which a zone known by its graph
// answers from one row and one column.
template <class Entries>
bool agreeOnAPair(const RawBound* m, Entries& s, uint32_t n)
{
    for (uint32_t i = 1; i < n; ++i) {
        if (m[size_t(i) * n] == s.columnAt(i, 0) && m[i] == s.at(0, i)) {
            return true;
        }
    }
    for (uint32_t i = 2; i < n; ++i) {
        for (uint32_t j = 1; j < i; ++j) {
            if (m[size_t(i) * n + j] == s.at(i, j) && m[size_t(j) * n + i] == s.at(j, i)) {
                return true;
            }
        }
    }
    return false;
}

// The minimal graph of a closed matrix as a list of i | (j << 16).
void minimalGraphPairs(const RawBound* m, uint32_t dim, std::vector<uint32_t>& out)
{
    dbm::Scratch<uint32_t, 2048> bits((size_t(dim) * dim + 31) / 32);
    const uint32_t count = dbm::analyseMinimalGraph(m, dim, bits.get());
    out.resize(count);
    dbm::graphToIndexPairs(bits.get(), count, out.data(), dim);
}

// The same as bounds.
void minimalGraphBounds(const RawBound* m, uint32_t dim, std::vector<dbm::ClockConstraint>& out)
{
    std::vector<uint32_t> pairs;
    minimalGraphPairs(m, dim, pairs);
    out.resize(pairs.size());
    for (size_t t = 0; t < pairs.size(); ++t) {
        const uint32_t i = pairs[t] & 0xffffu;
        const uint32_t j = pairs[t] >> 16;
        out[t] = dbm::ClockConstraint{int32_t(i), int32_t(j), m[size_t(i) * dim + j]};
    }
}

inline Relation turnAround(Relation r)
{
    return Relation(((r & 1) << 1) | ((r & 2) >> 1));
}

void ignoreDeallocate(uint32_t*, uint32_t, void*)
{
    // The encoders never give their block back.
}

} // namespace

// ---------------------------------------------------------------------------

void ZoneStorage::setProperty(const char*, void*)
{
}

AbstractZoneStorage::AbstractZoneStorage(base::DataAllocator* allocator, uint8_t loadShift)
    : allocator(allocatorOrNew(allocator)), arena(*this->allocator, ChainTable::BUCKET_LINK),
      table(arena, loadShift, 2, true)
{
}

DBMStorage::DBMStorage(base::DataAllocator* allocator, uint8_t loadShift, bool int16)
    : AbstractZoneStorage(allocator, loadShift), int16(int16), exact(true),
      scratchCapacity(INITIAL_SCRATCH), scratch(INITIAL_SCRATCH * INITIAL_SCRATCH),
      written(0), subjectDim(0), graphEntries(new GraphEntries())
{
    resetCache();
}

DBMStorage::~DBMStorage() = default;

namespace {

bool isPrime(uint32_t n)
{
    if (n < 2) {
        return false;
    }
    for (uint32_t d = 2; d * d <= n; ++d) {
        if (n % d == 0) {
            return false;
        }
    }
    return true;
}

} // namespace

size_t DBMStorage::mostCacheSlots(uint32_t dim)
{
    const size_t budget = dim < LAZY_MERGE_DIMENSION ? SMALL_CACHE_BYTES : CACHE_BYTES;
    return std::max<size_t>(std::min<size_t>(MAX_CACHE_SLOTS, budget / (sizeof(RawBound) * slotWords(dim))),
                            MIN_CACHE_SLOTS);
}

void DBMStorage::sizeCache(size_t wanted)
{
    // A prime number of sets, so that handles spread over them.  The slots
    // are left uninitialised.
    const size_t most = mostCacheSlots(cacheDim);
    const size_t slots = std::min(std::max<size_t>(wanted, MIN_CACHE_SLOTS), most);
    cacheGrows = slots < most;
    uint32_t count = uint32_t(slots / CACHE_WAYS);
    while (!isPrime(count)) {
        --count;
    }
    sets = count;
    slotHandles.assign(size_t(sets) * CACHE_WAYS, 0);
    matrices.reset(new RawBound[slotHandles.size() * stride]);
    if (cacheDim >= LAZY_MERGE_DIMENSION) {
        // Filled only where zones are cached (a small cache is filled
        // soon, and huge pages serve it better).
        base::keepOnSmallPages(matrices.get(), slotHandles.size() * stride * sizeof(RawBound));
    }
}

void DBMStorage::resetCache()
{
    // One set of empty slots until the first put sizes the cache.
    sets = 1;
    cacheDim = 0;
    cacheGrows = false;
    slotHandles.assign(CACHE_WAYS, 0);
    matrices.reset();
}

void DBMStorage::setProperty(const char* key, void* value)
{
    if (key == base::EXACT_RELATION && value != nullptr) {
        exact = *static_cast<const unsigned char*>(value) != 0;
    }
}

// --- Decode cache and scratch matrix --------------------------------------

uint32_t DBMStorage::findSlot(handle_t h) const
{
    if (h == 0) {
        return NO_SLOT;
    }
    const uint32_t first = (h % sets) * CACHE_WAYS;
    const handle_t* set = &slotHandles[first];
    for (uint32_t w = 0; w < CACHE_WAYS; ++w) {
        if (set[w] == h) {
            return first + w;
        }
    }
    return NO_SLOT;
}

void DBMStorage::prefetch(handle_t h) const
{
    if (h == 0) {
        return;
    }
    if (keepsSummaries()) {
        // The merge reads the summary, and most often nothing more.
        const char* p = reinterpret_cast<const char*>(arena.at(h));
        const size_t last = (size_t(headerWords) - 1) * sizeof(uint32_t);
        for (size_t at = 0; at < last; at += 64) {
            __builtin_prefetch(p + at);
        }
        __builtin_prefetch(p + last);
        return;
    }
    // Large zones are read at a few scattered entries: no hint pays there.
    if (cacheDim >= LAZY_MERGE_DIMENSION) {
        return;
    }
    const uint32_t slot = findSlot(h);
    if (slot == NO_SLOT) {
        __builtin_prefetch(arena.at(h));
        return;
    }
    // The matrix and the start of the graph kept after it.
    const char* p = reinterpret_cast<const char*>(slotMatrix(slot));
    const size_t bytes = (size_t(cacheDim) * cacheDim + 8) * sizeof(RawBound);
    for (size_t at = 0; at < bytes; at += 64) {
        __builtin_prefetch(p + at);
    }
}

const RawBound* DBMStorage::cached(handle_t h, uint32_t& dim) const
{
    const uint32_t slot = findSlot(h);
    if (slot == NO_SLOT) {
        return nullptr;
    }
    dim = cacheDim;
    return slotMatrix(slot);
}

bool DBMStorage::isCached(handle_t h) const
{
    return findSlot(h) != NO_SLOT;
}

void DBMStorage::cachePut(handle_t h, const RawBound* m, uint32_t dim)
{
    if (cacheDim == 0) {
        graphCapacity = slotGraphPairs(dim);
        stride = slotWords(dim);
        cacheDim = dim;
        sizeCache(FIRST_CACHE_SLOTS);
    } else if (cacheWantsGrowth(dim)) {
        // The cache grows with the store, so that small models stay small;
        // the zones cached so far are dropped.
        sizeCache(4 * slotHandles.size());
    }
    if (dim != cacheDim || findSlot(h) != NO_SLOT) {
        return;  // zones of another dimension are not cached
    }
    uint32_t next;
    const uint32_t slot = slotToFill(h, next);
    copyMatrix(slotMatrix(slot), m, dim);
    fill(slot, h, next);
}

uint32_t DBMStorage::nextVictim(uint32_t state)
{
    // A zone of the set at random: a search walks the zones of a discrete
    // state in one order, again and again, which drives out every zone of
    // a crowded set in turn under any fixed order.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

uint32_t DBMStorage::slotToFill(handle_t h, uint32_t& next) const
{
    const uint32_t first = (h % sets) * CACHE_WAYS;
    next = victim;
    for (uint32_t way = 0; way < CACHE_WAYS; ++way) {
        if (slotHandles[first + way] == 0) {
            return first + way;
        }
    }
    next = nextVictim(victim);
    return first + next % CACHE_WAYS;
}

void DBMStorage::fill(uint32_t slot, handle_t h, uint32_t next)
{
    slotHandles[slot] = h;
    slotGraph(slot)[0] = GRAPH_UNKNOWN;
    victim = next;
}

void DBMStorage::keepDecoded(handle_t h, const RawBound* m, uint32_t dim, uint32_t slot,
                             uint32_t next)
{
    if (slot != NO_SLOT) {
        fill(slot, h, next);
    } else {
        cachePut(h, m, dim);
    }
}

uint32_t DBMStorage::slotToDecode(handle_t h, uint32_t dim, uint32_t& next) const
{
    // Only where cachePut would take the same slot without first sizing
    // the cache (which drops every zone) - so that the cache holds the
    // same zones either way.
    if (cacheDim == 0 || dim != cacheDim || cacheWantsGrowth(dim)) {
        return NO_SLOT;
    }
    VESKAR_ASSERT(findSlot(h) == NO_SLOT);
    return slotToFill(h, next);
}

dbm::ClockConstraint* DBMStorage::graphBounds(uint32_t dim)
{
    boundScratch.resize(size_t(dim) * dim);
    return boundScratch.data();
}

const uint32_t* DBMStorage::storedGraph(handle_t h, const RawBound* m, uint32_t dim, uint32_t& count)
{
    const uint32_t slot = findSlot(h);
    uint32_t* kept = slot == NO_SLOT ? nullptr : slotGraph(slot);
    if (kept != nullptr && kept[0] <= graphCapacity) {
        count = kept[0];
        return kept + 1;
    }
    // Read at full size.
    uint32_t stored;
    const dbm::ClockConstraint* bounds = graphBounds(dim);
    if (!dbm::encodedGraphBounds(encoded(h), boundScratch.data(), stored)) {
        // The full form: the graph of the decoded matrix.
        minimalGraphBounds(m, dim, uncachedBounds);
        bounds = uncachedBounds.data();
        stored = uint32_t(uncachedBounds.size());
    }
    uncachedGraph.resize(size_t(2) * stored);
    for (uint32_t t = 0; t < stored; ++t) {
        uncachedGraph[2 * t] = uint32_t(bounds[t].i) | (uint32_t(bounds[t].j) << 16);
        uncachedGraph[2 * t + 1] = uint32_t(bounds[t].value);
    }
    if (kept != nullptr) {
        // Kept beside the matrix when it fits, else read again each time.
        kept[0] = stored <= graphCapacity ? stored : GRAPH_TOO_LARGE;
        if (stored <= graphCapacity) {
            std::copy(uncachedGraph.begin(), uncachedGraph.end(), kept + 1);
        }
    }
    count = uint32_t(uncachedGraph.size() / 2);
    return uncachedGraph.data();
}

void DBMStorage::holdSubject(const dbm::dbm_t& d)
{
    const RawBound* m = d.getMatrix();
    const uint32_t dim = d.getDimension();
    const size_t size = size_t(dim) * dim;
    // A block held here is shared, so no one writes it (copy on write):
    // the same block is the same matrix.
    if (heldSubject.isEmpty() || heldSubject.getWord() != d.getWord()) {
        if (subjectDim != dim || !std::equal(m, m + size, subject.begin())) {
            takeSubject(m, dim);
        }
        heldSubject = d;
    }
    VESKAR_ASSERT(subjectDim == dim && std::equal(m, m + size, subject.begin()));
}

uint32_t* DBMStorage::subjectGraph(uint32_t& count)
{
    readSubjectPairs();
    if (!subjectPairsKnown) {
        minimalGraphPairs(subject.data(), subjectDim, subjectPairs);
        subjectPairsKnown = true;
    }
    count = uint32_t(subjectPairs.size());
    return subjectPairs.data();
}

void DBMStorage::cacheDrop(handle_t h)
{
    const uint32_t slot = findSlot(h);
    if (slot != NO_SLOT) {
        slotHandles[slot] = 0;
    }
}

RawBound* DBMStorage::scratchFor(uint32_t dim)
{
    if (dim > scratchCapacity) {
        const uint32_t capacity = dim + 2;
        scratch.assign(size_t(capacity) * capacity, 0);
        scratchCapacity = capacity;
    }
    return scratch.data();
}

const RawBound* DBMStorage::decoded(handle_t h, uint32_t& dim)
{
    if (const RawBound* m = cached(h, dim)) {
        return m;
    }
    dim = dbm::encodedDimension(encoded(h));
    // Straight into the slot that keeps it where there is one, without a
    // copy.  `next` is set only with a slot, but passed on either way.
    uint32_t next = 0;
    const uint32_t slot = slotToDecode(h, dim, next);
    RawBound* m = slot != NO_SLOT ? slotMatrix(slot) : scratchFor(dim);
    dbm::readEncoded(m, encoded(h));
    keepDecoded(h, m, dim, slot, next);
    return m;
}

// --- Storing and restoring --------------------------------------------------

uint32_t* DBMStorage::allocateEntry(uint32_t n, void* storage)
{
    DBMStorage* self = static_cast<DBMStorage*>(storage);
    self->written = self->arena.allocate(n);
    return self->arena.at(self->written);
}

handle_t DBMStorage::intern(const dbm::dbm_t& d, uint32_t hash, bool minimal)
{
    const uint32_t dim = d.getDimension();
    if (dim == 1) {
        return 0;
    }
    VESKAR_ASSERT(!d.isEmpty());
    const RawBound* m = d.getMatrix();
    const size_t size = size_t(dim) * dim;
    uint32_t count = 0;
    bool analysed = false;
    // The subject's graph was worked out here: the entry holds it.
    bool graphUnread = false;
    auto leaveGraphIn = [&](handle_t ref) {
        if (graphUnread && (encoded(ref)[0] & dbm::ENCODED_GRAPH)) {
            subjectEntry = ref;
        }
    };
    // The minimal graph only when a comparison or the new entry needs it: a
    // zone met again is most often still in the cache, where closed
    // matrices compare as they are.
    auto analyse = [&] {
        if (analysed) {
            return;
        }
        analysed = true;
        graph.resize((size + 31) / 32);
        if (subjectDim == dim && std::equal(m, m + size, subject.begin())) {
            // A zone grown by merges is stored once they are done: its
            // graph is known from the last of them, when one needed it (the
            // encoders drop the trivial lower bounds a stored graph may
            // already lack).  The subject stays, with its summary.
            readSubjectPairs();
            if (subjectPairsKnown) {
                std::fill(graph.begin(), graph.end(), 0u);
                for (uint32_t p : subjectPairs) {
                    dbm::setBit(graph.data(), (p & 0xffffu) * dim + (p >> 16));
                }
                count = uint32_t(subjectPairs.size());
                return;
            }
            // Read back from the entry if a merge asks, which is rare.
            count = dbm::analyseMinimalGraph(m, dim, graph.data());
            graphUnread = true;
            return;
        }
        // Not kept as the subject of merges: a merge with this zone
        // restores it from the entry, and takes its graph from there.
        count = dbm::analyseMinimalGraph(m, dim, graph.data());
    };
    const uint32_t top = hash & HASH_BITS;
    for (uint32_t ref = table.first(hash); ref != 0; ref = table.next(ref)) {
        uint32_t* e = arena.at(ref);
        if ((e[2] & HASH_BITS) != top) {
            continue;
        }
        bool same;
        uint32_t cachedDim = 0;
        if (const RawBound* c = minimal ? cached(ref, cachedDim) : nullptr) {
            same = cachedDim == dim && std::equal(m, m + size, c);
        } else if (minimal) {
            analyse();
            same = dbm::equalsEncodedWithGraph(m, dim, graph.data(), count, encoded(ref));
        } else {
            same = dbm::equalsEncoded(m, dim, encoded(ref));
        }
        if (same) {
            if ((e[2] & COUNT_MASK) != PERMANENT) {
                ++e[2];
            }
            cachePut(ref, m, dim);
            leaveGraphIn(ref);
            return ref;
        }
    }
    if (minimal) {
        analyse();
    }
    if (summaryDim == 0) {
        chooseLayout(dim);
    }
    otherDimensions = otherDimensions || dim != summaryDim;
    const dbm::Allocator into = {this, &DBMStorage::allocateEntry, &ignoreDeallocate};
    if (minimal) {
        dbm::writeEncodedMin(m, dim, graph.data(), count, int16, into, headerWords);
    } else {
        dbm::writeEncoded(m, dim, false, int16, into, headerWords);
    }
    const uint32_t ref = written;
    if (headerWords > HEADER_WORDS) {
        int8_t* codes = reinterpret_cast<int8_t*>(arena.at(ref) + HEADER_WORDS);
        if (dim == summaryDim) {
            summaryOf(m, dim, codes);
        } else {
            std::fill(codes, codes + (headerWords - HEADER_WORDS) * sizeof(uint32_t), 0);
        }
    }
    ++storedZones;
    arena.at(ref)[2] = top | 1;
    table.link(ref, hash);
    cachePut(ref, m, dim);
    leaveGraphIn(ref);
    return ref;
}

// The zone that the next merges start from; its summary is made when a
// merge first needs it.
void DBMStorage::summaryOf(const RawBound* m, uint32_t dim, int8_t* out) const
{
    VESKAR_ASSERT(dim == summaryDim);
    if (subjectCoded && subjectDim == dim &&
        std::equal(m, m + size_t(dim) * dim, subject.begin())) {
        // A zone stored after merges were tried with it: they made its
        // summary.
        std::copy(subjectCodes.begin(), subjectCodes.end(), out);
    } else {
        writeSummary(m, dim, out);
    }
}

void DBMStorage::takeSubject(const RawBound* m, uint32_t dim)
{
    subject.assign(m, m + size_t(dim) * dim);
    subjectDim = dim;
    subjectCoded = false;
    subjectEntry = 0;
    subjectPairsKnown = false;
}

void DBMStorage::readSubjectPairs()
{
    if (subjectEntry == 0) {
        return;
    }
    uint32_t count;
    dbm::encodedGraphBounds(encoded(subjectEntry), graphBounds(subjectDim), count);
    subjectPairs.resize(count);
    for (uint32_t t = 0; t < count; ++t) {
        subjectPairs[t] = uint32_t(boundScratch[t].i) | (uint32_t(boundScratch[t].j) << 16);
    }
    subjectEntry = 0;
    subjectPairsKnown = true;
}

void DBMStorage::chooseLayout(uint32_t dim)
{
    summaryDim = dim < SUMMARY_DIMENSION_LIMIT ? dim : 1;
    // The clocks of each place of a summary, for the merges' test.
    summaryPairs.clear();
    summaryPlaces.assign(SUMMARY_ROW * SUMMARY_ROW, 0);
    for (uint32_t i = 0; summaryDim > 1 && i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            if (i != j) {
                summaryPlaces[i * SUMMARY_ROW + j] = uint8_t(summaryPairs.size());
                summaryPairs.push_back(uint8_t(i | (j << 4)));
            }
        }
    }
    headerWords = HEADER_WORDS;
    if (summaryDim > 1 && ownSummaries) {
        headerWords += (summaryBytes(dim) + sizeof(uint32_t) - 1) / sizeof(uint32_t);
    }
}

handle_t DBMStorage::store(const dbm::dbm_t& d, uint32_t hash)
{
    return intern(d, hash, false);
}

uint32_t DBMStorage::restore(dbm::dbm_t& d, handle_t h)
{
    if (h == 0) {
        d = dbm::sharedUnitDbm();
        return 1;
    }
    uint32_t dim;
    RawBound* m;
    if (const RawBound* c = cached(h, dim)) {
        m = privateMatrix(d, dim);
        copyMatrix(m, c, dim);
    } else {
        dim = dbm::encodedDimension(encoded(h));
        m = privateMatrix(d, dim);
        dbm::readEncoded(m, encoded(h));
        cachePut(h, m, dim);
    }
    // A zone restored to be merged with its neighbours brings its stored
    // graph along (the lower bounds 0 that it leaves out decide nothing:
    // no zone goes below them), read when a merge first asks for it: most
    // zones are restored to compute successors.
    if (encoded(h)[0] & dbm::ENCODED_GRAPH) {
        takeSubject(m, dim);
        heldSubject = dbm::dbm_t();
        subjectEntry = h;
    }
    return dim;
}

void DBMStorage::release(handle_t h)
{
    if (h == 0) {
        return;
    }
    uint32_t* e = arena.at(h);
    const uint32_t count = e[2] & COUNT_MASK;
    if (count == PERMANENT) {
        return;
    }
    VESKAR_ASSERT(count != 0);
    if (count > 1) {
        --e[2];
        return;
    }
    if (h == subjectEntry) {
        readSubjectPairs();
    }
    const uint32_t words = headerWords + dbm::encodedSize(encoded(h));
    table.unlink(h);
    arena.deallocate(h, words);
    --storedZones;
    cacheDrop(h);
}

void DBMStorage::clear()
{
    readSubjectPairs();
    heldSubject = dbm::dbm_t();
    storedZones = 0;
    summaryDim = 0;
    // The next summaries may be shorter: no place kept may lie beyond them.
    std::fill(std::begin(gapPlaces), std::end(gapPlaces), 0);
    std::fill(std::begin(gapBounds), std::end(gapBounds), 0);
    headerWords = HEADER_WORDS;
    table.clear();
    arena.reset();
    resetCache();
}

uint32_t DBMStorage::referenceCount(handle_t h) const
{
    return h == 0 ? PERMANENT : arena.at(h)[2] & COUNT_MASK;
}

uint32_t DBMStorage::dimension(handle_t h)
{
    return h == 0 ? 1 : dbm::encodedDimension(encoded(h));
}

bool DBMStorage::hasTrivialLowerBounds(handle_t h)
{
    if (h == 0) {
        return true;
    }
    uint32_t dim;
    if (const RawBound* m = cached(h, dim)) {
        return dbm::containsZero(m, dim);
    }
    return dbm::encodedContainsZero(encoded(h));
}

// --- Relations ----------------------------------------------------------------

Relation DBMStorage::compare(const RawBound* a, const RawBound* b, uint32_t dim) const
{
    if (exact) {
        return dbm::relation(a, b, dim);
    }
    return dbm::isSubsetEq(a, b, dim) ? dbm::SUBSET : dbm::DIFFERENT;
}

Relation DBMStorage::relationToEncoded(const RawBound* m, uint32_t dim, handle_t h)
{
    if (!exact) {
        return dbm::relationEncodedOrDecode(m, dim, encoded(h), nullptr);
    }
    // The library decodes into the matrix it is given only when the stored
    // form alone cannot decide; its first entry then holds the diagonal.
    // That matrix is the slot that would cache the zone, where the slot
    // does not hold m itself: a zone it held stays whole when nothing is
    // decoded (the library writes nothing else then), once its diagonal
    // entry is back.
    uint32_t next = 0;  // set only with a slot, but passed on either way
    uint32_t slot = slotToDecode(h, dim, next);
    if (slot != NO_SLOT && slotMatrix(slot) == m) {
        slot = NO_SLOT;
    }
    RawBound* s = slot != NO_SLOT ? slotMatrix(slot) : scratchFor(dim);
    s[0] = 0;
    const Relation r = dbm::relationEncodedOrDecode(m, dim, encoded(h), s);
    if (s[0] == dbm::RAW_LE_ZERO) {
        keepDecoded(h, s, dim, slot, next);
    } else {
        s[0] = dbm::RAW_LE_ZERO;
    }
    return r;
}

Relation DBMStorage::relation(const dbm::dbm_t& d, handle_t h)
{
    if (h == 0) {
        return exact ? dbm::EQUAL : dbm::SUBSET;
    }
    VESKAR_ASSERT(!d.isEmpty());
    const uint32_t dim = d.getDimension();
    uint32_t cachedDim;
    if (const RawBound* c = cached(h, cachedDim)) {
        return cachedDim == dim ? compare(d.getMatrix(), c, dim) : dbm::DIFFERENT;
    }
    return relationToEncoded(d.getMatrix(), dim, h);
}

bool DBMStorage::summariseDbm(const dbm::dbm_t& d, int8_t* out)
{
    if (summaryDim <= 1 || d.isEmpty() || d.getDimension() != summaryDim) {
        return false;
    }
    if (summaryRest > 0) {
        --summaryRest;
        return false;
    }
    writeSummary(d.getMatrix(), summaryDim, out);
    return true;
}

Relation DBMStorage::relationSummarised(const dbm::dbm_t& d, const int8_t* dCodes, handle_t h,
                                        const int8_t* hCodes)
{
    if (h == 0 || dCodes == nullptr || hCodes == nullptr) {
        return relation(d, h);
    }
    VESKAR_ASSERT(d.getDimension() == summaryDim);
    // Zones compare bound by bound: a bound of d above h's keeps d out of
    // h, one below keeps h out of d.  Equal codes stand for equal bounds
    // unless clamped, or unless h's zone has another dimension (its
    // summary is zeros; its relation to d is DIFFERENT).
    const uint32_t order = codeOrder(dCodes, hCodes, summaryBytes(summaryDim));
    const bool above = (order & CODES_ABOVE) != 0;
    const bool below = (order & CODES_BELOW) != 0;
    // Either way apart; an inexact relation needs only the one way.
    const bool apart = above && (below || !exact);
    const bool told = apart || ((order & CODES_UNSURE) == 0 && !otherDimensions);
    summaryTold += told ? 1 : 0;
    if (++summaryTries == SUMMARY_ROUND) {
        summaryRest = summaryTold * 2 < summaryTries ? SUMMARY_REST : 0;
        summaryTries = 0;
        summaryTold = 0;
    }
    Relation r;
    if (!told) {
        return relation(d, h);
    } else if (apart) {
        r = dbm::DIFFERENT;
    } else if (!exact) {
        r = dbm::SUBSET;
    } else {
        r = above ? dbm::SUPERSET : below ? dbm::SUBSET : dbm::EQUAL;
    }
    VESKAR_ASSERT(r == relation(d, h));
    return r;
}

// A matrix from the cache stays valid until the next cache put, which may
// reuse it: every answer below is computed before anything is cached.
Relation DBMStorage::relationBetween(handle_t h1, handle_t h2)
{
    if (h1 == 0) {
        return h2 == 0 && exact ? dbm::EQUAL : dbm::SUBSET;
    }
    if (h2 == 0) {
        return exact ? dbm::SUPERSET : dbm::DIFFERENT;
    }
    uint32_t dim = 0;
    uint32_t dim2 = 0;
    const RawBound* c1 = cached(h1, dim);
    const RawBound* c2 = cached(h2, dim2);
    if (c1 == nullptr) {
        dim = dimension(h1);
    }
    if (c2 == nullptr) {
        dim2 = dimension(h2);
    }
    if (dim != dim2) {
        return dbm::DIFFERENT;
    }
    if (c1 != nullptr && c2 != nullptr) {
        return compare(c1, c2, dim);
    }
    if (c1 != nullptr) {
        return relationToEncoded(c1, dim, h2);
    }
    if (c2 != nullptr) {
        if (exact) {
            return turnAround(relationToEncoded(c2, dim, h1));
        }
        RawBound* s = scratchFor(dim);
        dbm::readEncoded(s, encoded(h1));
        const Relation r = compare(s, c2, dim);
        cachePut(h1, s, dim);
        return r;
    }
    std::vector<RawBound> first(size_t(dim) * dim);
    dbm::readEncoded(first.data(), encoded(h1));
    cachePut(h1, first.data(), dim);
    RawBound* s = scratchFor(dim);
    dbm::readEncoded(s, encoded(h2));
    cachePut(h2, s, dim);
    return compare(first.data(), s, dim);
}

// --- Unions -------------------------------------------------------------------

uint32_t DBMStorage::summarySize() const
{
    return summaryDim > 1 ? summaryBytes(summaryDim) : 0;
}

void DBMStorage::copySummary(handle_t h, int8_t* out)
{
    const uint32_t size = summarySize();
    if (h != 0 && keepsSummaries()) {
        std::copy(summary(h), summary(h) + size, out);
        return;
    }
    uint32_t dim = 0;
    const RawBound* m = h != 0 && size != 0 ? decoded(h, dim) : nullptr;
    // Zones of another dimension have a summary of zeros, as kept ones do.
    if (dim == summaryDim) {
        summaryOf(m, dim, out);
    } else {
        std::fill(out, out + size, 0);
    }
}

void DBMStorage::leaveSummariesToCaller()
{
    VESKAR_ASSERT(summaryDim == 0);
    ownSummaries = false;
}

void DBMStorage::codeSubject()
{
    if (!subjectCoded) {
        subjectCodes.resize(summaryBytes(subjectDim));
        writeSummary(subject.data(), subjectDim, subjectCodes.data());
        subjectCoded = true;
    }
}

MergeGapTest* DBMStorage::mergeGapTest(const dbm::dbm_t& d)
{
    VESKAR_ASSERT(!d.isEmpty());
    const uint32_t n = d.getDimension();
    if (n == 1 || n != summaryDim) {
        return nullptr;
    }
    holdSubject(d);
    codeSubject();
    gapTest.subject = d.getMatrix();
    gapTest.codes = subjectCodes.data();
    gapTest.dim = n;
    gapTest.pairs = summaryPairs.data();
    gapTest.places = summaryPlaces.data();
    gapTest.froms = &gapPlaces;
    gapTest.bounds = &gapBounds;
    return &gapTest;
}

bool DBMStorage::mergeIfConvex(dbm::dbm_t& d, handle_t h)
{
    return mergeIfConvex(d, h, h != 0 && keepsSummaries() ? summary(h) : nullptr);
}

bool DBMStorage::mergeIfConvex(dbm::dbm_t& d, handle_t h, const int8_t* codes)
{
    if (h == 0) {
        return false;
    }
    VESKAR_ASSERT(!d.isEmpty());
    const uint32_t n = d.getDimension();
    if (n == 1) {
        return false;  // every other stored zone has more clocks
    }
    const RawBound* m = d.getMatrix();
    // The walk tries one DBM with candidate after candidate.
    if (heldSubject.isEmpty() || heldSubject.getWord() != d.getWord()) {
        holdSubject(d);
    }
    VESKAR_ASSERT(subjectDim == n && std::equal(m, m + size_t(n) * n, subject.begin()));
    // A stored zone of another dimension has no summary of its own; it
    // does not merge, whatever the test answers.
    if (codes != nullptr) {
        if (MergeGapTest* gaps = mergeGapTest(d); gaps != nullptr && gaps->showsGap(codes)) {
            return false;
        }
    }
    // The summaries reject most candidates without d's graph, which the
    // rest of the test needs: it is worked out for the few zones they leave.
    uint32_t givenCount;
    uint32_t* given = subjectGraph(givenCount);
    uint32_t storedDim;
    const RawBound* s = cached(h, storedDim);
    if (s == nullptr) {
        storedDim = dbm::encodedDimension(encoded(h));
    }
    if (storedDim != n) {
        return false;
    }
    // With three or more clocks the zones must also agree on some pair of
    // clocks.  A pair that separates the zones makes their union not
    // convex, which the test of the hull finds; the hull is tested first,
    // as it rejects nearly every candidate for less.  Most candidates lie
    // apart, which a stored graph shows undecoded.
    if (s == nullptr && dbm::graphApartFrom(m, n, encoded(h))) {
        return false;
    }
    bool convex;
    uint32_t storedCount;
    if (s == nullptr && n >= LAZY_MERGE_DIMENSION &&
        dbm::encodedGraphBounds(encoded(h), graphBounds(n), storedCount)) {
        // The test needs some of the stored zone's entries, seldom all.
        graphEntries->reset(boundScratch.data(), storedCount, n);
        convex = unionIsHull(m, n, given, givenCount, BoundGraph{boundScratch.data(), storedCount},
                             *graphEntries) &&
                 (n < 3 || agreeOnAPair(m, *graphEntries, n));
    } else {
        // Small zones and full copies decode cheaply, and later relations
        // find them decoded.
        if (s == nullptr) {
            s = decoded(h, storedDim);
        }
        MatrixEntries entries(s, n);
        const uint32_t* stored = storedGraph(h, s, n, storedCount);
        convex = unionIsHull(m, n, given, givenCount, PairGraph{stored, storedCount}, entries) &&
                 (n < 3 || agreeOnAPair(m, entries, n));
    }
    if (convex && s == nullptr) {
        s = decoded(h, storedDim);
    }
    if (!convex) {
        return false;
    }
    dbm::Scratch<RawBound, 256> hull(size_t(n) * n);
    copyMatrix(hull.get(), m, n);
    dbm::convexUnionCore(hull.get(), s, n);
    d = dbm::dbm_t(hull.get(), n);
    return true;
}

void DBMStorage::convexUnion(dbm::dbm_t& d, handle_t h)
{
    if (h == 0) {
        return;
    }
    VESKAR_ASSERT(!d.isEmpty() && d.getDimension() == dimension(h));
    const uint32_t dim = d.getDimension();
    RawBound* m = d.setMutable();
    uint32_t cachedDim;
    if (const RawBound* c = cached(h, cachedDim)) {
        dbm::convexUnionCore(m, c, dim);
    } else {
        dbm::convexUnionEncoded(m, dim, encoded(h), scratchFor(dim));
    }
}

// ---------------------------------------------------------------------------

MinDBMStorage::MinDBMStorage(base::DataAllocator* allocator, uint8_t loadShift, bool int16)
    : DBMStorage(allocator, loadShift, int16)
{
}

handle_t MinDBMStorage::store(const dbm::dbm_t& d, uint32_t hash)
{
    return intern(d, hash, true);
}

ZoneStorage* makeZoneStorage(base::DataAllocator* allocator, uint8_t loadShift, int kind)
{
    switch (kind) {
    case 0:
        return new DBMStorage(allocator, loadShift, false);
    case 2:
        return new MinDBMStorage(allocator, loadShift, false);
    case 3:
        return new MinDBMStorage(allocator, loadShift, true);
    default:
        return new DBMStorage(allocator, loadShift, true);
    }
}

const char* zoneStorageName(int kind)
{
    switch (kind) {
    case 0:
        return "DBM copy without diagonal";
    case 2:
        return "DBM minimal graph reduction";
    case 3:
        return "DBM minimal graph reduction on int16";
    default:
        return "DBM copy on int16 without diagonal";
    }
}

} // namespace storage
