#include "runtime/storage/zone_storage.h"

#include <algorithm>
#include <cstring>

#include "base/assert.h"
#include "base/property_keys.h"
#include "dbm/encoded.h"
#include "dbm/fed.h"
#include "dbm/raw.h"
#include "dbm/scratch.h"

namespace storage {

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

// Whether the hull u of the closed, non-empty zones a and b holds no point
// outside both, that is whether their union is convex.  u minus a is the
// union, over the bounds of a tighter than u's, of u with that bound
// negated; each such piece must lie in b.  A piece is u with one entry
// tightened: its closed entry (k, l) is min(u_kl, u_kj + c + u_il), never
// above u_kl, so only the entries where b is below u (a above b) can lie
// outside b, and only those are computed.  The first one outside b ends
// the test.
bool hullOutsideWithin(const RawBound* u, const RawBound* a, const RawBound* b, uint32_t n)
{
    const size_t size = size_t(n) * n;
    dbm::Scratch<uint32_t, 1024> rows(size);
    dbm::Scratch<uint32_t, 1024> columns(size);
    size_t count = 0;
    for (uint32_t k = 0; k < n; ++k) {
        for (uint32_t l = 0; l < n; ++l) {
            if (a[size_t(k) * n + l] > b[size_t(k) * n + l]) {
                rows[count] = k;
                columns[count] = l;
                ++count;
            }
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        const RawBound* ui = u + size_t(i) * n;
        for (uint32_t j = 0; j < n; ++j) {
            const RawBound aij = a[size_t(i) * n + j];
            if (i == j || aij >= ui[j]) {
                continue;
            }
            // x_j - x_i beyond the negated bound of a: no piece when u's own
            // bound on x_i - x_j leaves no room for it.
            const RawBound outside = dbm::rawNegate(aij);
            if (dbm::rawNegate(ui[j]) >= outside) {
                continue;
            }
            const RawBound c = std::min(outside, u[size_t(j) * n + i]);
            for (size_t t = 0; t < count; ++t) {
                const uint32_t k = rows[t];
                const uint32_t l = columns[t];
                const RawBound ukj = u[size_t(k) * n + j];
                RawBound p = u[size_t(k) * n + l];
                if (dbm::isFinite(ukj) && dbm::isFinite(ui[l])) {
                    p = std::min(p, dbm::rawAdd(dbm::rawAdd(ukj, c), ui[l]));
                }
                if (p > b[size_t(k) * n + l]) {
                    return false;
                }
            }
        }
    }
    return true;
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
      cache(CACHE_SLOTS), cacheSized(false), written(0)
{
}

void DBMStorage::setProperty(const char* key, void* value)
{
    if (key == base::EXACT_RELATION && value != nullptr) {
        exact = *static_cast<const unsigned char*>(value) != 0;
    }
}

// --- Decode cache and scratch matrix --------------------------------------

const RawBound* DBMStorage::cached(handle_t h, uint32_t& dim) const
{
    const CacheEntry& e = cache[h % cache.size()];
    if (h == 0 || e.handle != h) {
        return nullptr;
    }
    dim = e.dim;
    return e.matrix.get();
}

bool DBMStorage::isCached(handle_t h) const
{
    uint32_t dim;
    return cached(h, dim) != nullptr;
}

void DBMStorage::cachePut(handle_t h, const RawBound* m, uint32_t dim)
{
    if (!cacheSized) {
        // Primes, so that handles spread over the slots.
        static const uint32_t SIZES[] = {MAX_CACHE_SLOTS, 2039, 1021, 509};
        const size_t matrix = sizeof(RawBound) * size_t(dim) * dim;
        for (uint32_t slots : SIZES) {
            if (slots * matrix <= CACHE_BYTES) {
                cache = std::vector<CacheEntry>(slots);
                break;
            }
        }
        cacheSized = true;
    }
    CacheEntry& e = cache[h % cache.size()];
    if (e.handle == h) {
        return;
    }
    if (!e.matrix || e.dim != dim) {
        e.matrix.reset(new RawBound[size_t(dim) * dim]);
        e.dim = dim;
    }
    copyMatrix(e.matrix.get(), m, dim);
    e.handle = h;
}

void DBMStorage::cacheDrop(handle_t h)
{
    CacheEntry& e = cache[h % cache.size()];
    if (e.handle == h) {
        e.handle = 0;
        e.matrix.reset();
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
    RawBound* s = scratchFor(dim);
    dbm::readEncoded(s, encoded(h));
    cachePut(h, s, dim);
    return s;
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
    uint32_t count = 0;
    if (minimal) {
        graph.resize((size_t(dim) * dim + 31) / 32);
        count = dbm::analyseMinimalGraph(m, dim, graph.data());
    }
    const uint32_t top = hash & HASH_BITS;
    for (uint32_t ref = table.first(hash); ref != 0; ref = table.next(ref)) {
        uint32_t* e = arena.at(ref);
        if ((e[2] & HASH_BITS) != top) {
            continue;
        }
        const bool same = minimal
                              ? dbm::equalsEncodedWithGraph(m, dim, graph.data(), count, e + 3)
                              : dbm::equalsEncoded(m, dim, e + 3);
        if (same) {
            if ((e[2] & COUNT_MASK) != PERMANENT) {
                ++e[2];
            }
            cachePut(ref, m, dim);
            return ref;
        }
    }
    const dbm::Allocator into = {this, &DBMStorage::allocateEntry, &ignoreDeallocate};
    if (minimal) {
        dbm::writeEncodedMin(m, dim, graph.data(), count, int16, into, HEADER_WORDS);
    } else {
        dbm::writeEncoded(m, dim, false, int16, into, HEADER_WORDS);
    }
    const uint32_t ref = written;
    arena.at(ref)[2] = top | 1;
    table.link(ref, hash);
    cachePut(ref, m, dim);
    return ref;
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
    if (const RawBound* m = cached(h, dim)) {
        copyMatrix(privateMatrix(d, dim), m, dim);
        return dim;
    }
    dim = dbm::encodedDimension(encoded(h));
    RawBound* m = privateMatrix(d, dim);
    dbm::readEncoded(m, encoded(h));
    cachePut(h, m, dim);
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
    const uint32_t words = HEADER_WORDS + dbm::encodedSize(e + HEADER_WORDS);
    table.unlink(h);
    arena.deallocate(h, words);
    cacheDrop(h);
}

void DBMStorage::clear()
{
    table.clear();
    arena.reset();
    cache = std::vector<CacheEntry>(CACHE_SLOTS);
    cacheSized = false;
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
    // The library decodes into the scratch matrix only when the stored
    // form alone cannot decide; its first entry then holds the diagonal.
    RawBound* s = scratchFor(dim);
    s[0] = 0;
    const Relation r = dbm::relationEncodedOrDecode(m, dim, encoded(h), s);
    if (s[0] == dbm::RAW_LE_ZERO) {
        cachePut(h, s, dim);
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
    uint32_t dim;
    uint32_t dim2;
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

bool DBMStorage::mergeIfConvex(dbm::dbm_t& d, handle_t h)
{
    if (h == 0) {
        return false;
    }
    VESKAR_ASSERT(!d.isEmpty());
    const uint32_t n = d.getDimension();
    // Most candidates lie apart, which a stored graph shows undecoded.
    if (!isCached(h) && dbm::graphApartFrom(d.getMatrix(), n, encoded(h))) {
        return false;
    }
    uint32_t storedDim;
    const RawBound* s = decoded(h, storedDim);
    if (storedDim != n) {
        return false;
    }
    const RawBound* m = d.getMatrix();
    // Cheap rejections before any union: a pair of clocks that separates
    // the zones, or (three or more clocks) no pair on which they agree.
    bool agree = false;
    for (uint32_t i = 1; i < n; ++i) {
        for (uint32_t j = 0; j < i; ++j) {
            const RawBound mij = m[size_t(i) * n + j];
            const RawBound mji = m[size_t(j) * n + i];
            const RawBound sij = s[size_t(i) * n + j];
            const RawBound sji = s[size_t(j) * n + i];
            if (dbm::separated(mij, sji) || dbm::separated(mji, sij)) {
                return false;
            }
            agree = agree || (mij == sij && mji == sji);
        }
    }
    if (n >= 3 && !agree) {
        return false;
    }
    dbm::Scratch<RawBound, 256> hull(size_t(n) * n);
    copyMatrix(hull.get(), m, n);
    dbm::convexUnionCore(hull.get(), s, n);
    if (!hullOutsideWithin(hull.get(), m, s, n)) {
        return false;
    }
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
