// Zone storages: the DBM of each stored state in the zone library's
// encoded form, interned (equal DBMs share one entry, counted by
// reference) behind a one-word handle.  Relations between a DBM and a
// stored zone, or between two stored zones, are answered on the encoded
// form where the zone library can, and through a cache of decoded
// matrices otherwise (sets of CACHE_WAYS slots; a zone may sit in any slot
// of set handle mod the number of sets, one of them at random giving way).
//
// Handles are 32-bit on every platform: 0 is the zone of dimension 1 (only
// the reference clock), any other handle an entry reference.  Entry words:
// 0 next entry of the bucket chain, 1 back link (ChainTable), 2 reference
// count in bits 0-15 (0xFFFF: permanent, never counted or freed again) and
// the top 16 bits of the hash, then the zone's bound summary when the
// storage keeps them (DBMStorage), then the encoded DBM.
//
// Relation codes are the zone library's: of the given (or first) zone
// with respect to the stored (or second) one.  With the exact-relation
// flag off, relations answer only SUBSET or DIFFERENT.
//
// Preconditions: DBMs handed in are closed and non-empty (a dimension-1
// DBM may be an empty marker for store); a DBM and the stored zone it is
// related to, merged or joined with have the same dimension; handles were
// handed out by the storage, are not yet released to a count of 0, and no
// clear came between.
#ifndef VESKAR_RUNTIME_STORAGE_ZONE_STORAGE_H
#define VESKAR_RUNTIME_STORAGE_ZONE_STORAGE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "base/allocator.h"
#include "base/object.h"
#include "dbm/constraints.h"
#include "dbm/dbm.h"
#include "runtime/storage/arena.h"
#include "runtime/storage/chain_table.h"
#include "runtime/storage/discrete_storage.h"
#include "runtime/storage/summary_gap.h"

namespace storage {

// The summaries' gap test of one merge subject, which a walk asks of
// candidate after candidate through a direct call (see
// ZoneStorage::mergeGapTest): most candidates end here.
class MergeGapTest {
public:
    static constexpr uint32_t KEPT = 3;
    // Whether the summary of a stored zone (copySummary) shows that the
    // subject's union with the zone is not convex; false leaves it open.
    bool showsGap(const int8_t* summary)
    {
        return summary_gap::summaryShowsGap(subject, codes, dim, pairs, places, summary, *froms,
                                            *bounds);
    }

private:
    friend class DBMStorage;
    const dbm::RawBound* subject = nullptr;
    const int8_t* codes = nullptr;  // the subject's summary
    uint32_t dim = 0;
    const uint8_t* pairs = nullptr;
    const uint8_t* places = nullptr;
    // Where the summaries last showed gaps (the storage's, kept across walks).
    uint32_t (*froms)[KEPT] = nullptr;
    uint32_t (*bounds)[KEPT] = nullptr;
};

class ZoneStorage : public base::Object {
public:
    // A key this storage does not know is ignored.
    virtual void setProperty(const char* key, void* value);
    // d becomes the stored zone; returns its dimension.
    virtual uint32_t restore(dbm::dbm_t& d, handle_t h) = 0;
    // Whether the stored zone holds the valuation where every clock is 0.
    virtual bool hasTrivialLowerBounds(handle_t h) = 0;
    // Interns d with one more reference; 0 for dimension 1.
    virtual handle_t store(const dbm::dbm_t& d, uint32_t hash) = 0;
    // Drops one reference; the entry goes with its last one.
    virtual void release(handle_t h) = 0;
    // Forgets every zone; handles handed out before become invalid.
    virtual void clear() = 0;
    virtual dbm::Relation relation(const dbm::dbm_t& d, handle_t h) = 0;
    virtual dbm::Relation relationBetween(handle_t h1, handle_t h2) = 0;
    // Writes d's summary as copySummary writes a stored zone's; false
    // (nothing written) when the storage makes none for d's dimension, or
    // while its summaries tell too few relations to pay.
    virtual bool summariseDbm(const dbm::dbm_t& d, int8_t* out)
    {
        (void)d, (void)out;
        return false;
    }
    // relation(d, h), given d's summary (summariseDbm) and a copy of h's
    // (copySummary): most zones are told apart or related by the two
    // alone, without the stored zone.
    virtual dbm::Relation relationSummarised(const dbm::dbm_t& d, const int8_t* dCodes,
                                             handle_t h, const int8_t* hCodes)
    {
        (void)dCodes, (void)hCodes;
        return relation(d, h);
    }
    // When d and the stored zone together form one DBM, d becomes it and
    // the answer is true; otherwise d stays as it is.
    virtual bool mergeIfConvex(dbm::dbm_t& d, handle_t h) = 0;
    // The same, given a copy of the stored zone's summary (copySummary),
    // so that a caller that keeps the copies of many zones side by side
    // has most candidates rejected without reaching the zones themselves.
    // A storage without summaries ignores it.
    virtual bool mergeIfConvex(dbm::dbm_t& d, handle_t h, const int8_t* summary)
    {
        (void)summary;
        return mergeIfConvex(d, h);
    }
    // The summaries' test of d for a walk that tries d with candidate after
    // candidate: one that it answers true does not merge, and one that it
    // leaves is merged by mergeIfConvex(d, h, nullptr), which then tests
    // the zones only.  Null where the summaries cannot answer (the walk
    // then asks mergeIfConvex with the summary).  Valid while d stays as it
    // is and no zone is restored or merged with another DBM.
    virtual MergeGapTest* mergeGapTest(const dbm::dbm_t& d)
    {
        (void)d;
        return nullptr;
    }
    // The bytes of a stored zone's summary: 0 while the storage makes none
    // (or has not yet fixed their size by a first zone).
    virtual uint32_t summarySize() const { return 0; }
    // Copies the summary of h (any zone, handle 0 too) to out, summarySize()
    // bytes.
    virtual void copySummary(handle_t h, int8_t* out) { (void)h, (void)out; }
    // Asks the storage to keep no summaries of its own, before it stores a
    // zone: the caller keeps copies of those it merges with most.  Merges
    // without a copy then test the zone itself.
    virtual void leaveSummariesToCaller() {}
    virtual bool isExactRelation() const = 0;
    // d becomes the convex hull of itself and the stored zone.
    virtual void convexUnion(dbm::dbm_t& d, handle_t h) = 0;
    virtual uint32_t dimension(handle_t h) = 0;
    // A hint for walks over many stored zones, which wait on memory more
    // than they test: h's zone is asked for next.  Changes nothing.
    virtual void prefetch(handle_t) const {}
};

// The interning table over the storage's own pages.
class AbstractZoneStorage : public ZoneStorage {
public:
    // A null allocator makes the storage take one of its own.
    AbstractZoneStorage(base::DataAllocator* allocator, uint8_t loadShift);

    // Entries stored, the table's bucket mask, and the bytes of the entries
    // and of the pages that hold them.
    uint32_t size() const { return table.size(); }
    uint32_t bucketMask() const { return table.bucketMask(); }
    uint64_t usedBytes() const { return arena.usedBytes(); }
    uint64_t reservedBytes() const { return arena.reservedBytes(); }

protected:
    static constexpr uint32_t HEADER_WORDS = 3;

    const uint32_t* encoded(handle_t h) const { return arena.at(h) + headerWords; }

    base::Ref<base::DataAllocator> allocator;
    Arena arena;
    ChainTable table;
    // Words of an entry before its encoded DBM.
    uint32_t headerWords = HEADER_WORDS;
};

// Full matrices without the diagonal, on 16-bit values when asked and the
// values allow it.
class DBMStorage : public AbstractZoneStorage {
public:
    static constexpr uint32_t PERMANENT = 0xFFFF;
    // The decode cache starts with FIRST_CACHE_SLOTS slots and grows
    // four-fold whenever the storage holds more zones than it has slots,
    // up to mostCacheSlots for the dimension of the first zone cached, in
    // sets of CACHE_WAYS.  Many zones of one discrete state then stay
    // decoded while a search compares new zones with all of them; the
    // sets keep zones whose handles collide from driving each other out.
    static constexpr uint32_t CACHE_WAYS = 8;
    static constexpr uint32_t MIN_CACHE_SLOTS = 372;
    static constexpr uint32_t FIRST_CACHE_SLOTS = 1024;
    static constexpr uint32_t MAX_CACHE_SLOTS = 32768;
    // Zones below LAZY_MERGE_DIMENSION decode in a few hundred cycles,
    // about what reading a slot costs once the cache outgrows the
    // processor's second-level cache and its page table cache: their cache
    // keeps within SMALL_CACHE_BYTES, on the heap's huge pages.  Larger
    // zones are expensive to decode; their cache takes up to CACHE_BYTES,
    // on small pages, since it fills only where zones are cached.
    static constexpr size_t SMALL_CACHE_BYTES = size_t(1) << 20;
    static constexpr size_t CACHE_BYTES = size_t(128) << 20;
    // From this dimension on, a merge with a zone that is not decoded
    // computes only the entries it asks for; smaller zones are decoded.
    static constexpr uint32_t LAZY_MERGE_DIMENSION = 16;
    // Below that dimension every entry keeps a summary of its zone, each
    // bound in one byte (summaryCode), so that a merge walk rejects most
    // candidates from a line or two of the entry, without the decode
    // cache.  The dimension of the first zone stored fixes the summary's
    // size until the storage is cleared; zones of another dimension have
    // an unused one.
    static constexpr uint32_t SUMMARY_DIMENSION_LIMIT = LAZY_MERGE_DIMENSION;
    static_assert(SUMMARY_DIMENSION_LIMIT == summary_gap::DIMENSION_LIMIT, "one limit");
    // Words of a cache slot for zones of the dimension: the matrix, the
    // size of the zone's minimal graph and room for it as pairs of words.
    static size_t slotWords(uint32_t dim) { return size_t(dim) * dim + 1 + 2 * size_t(slotGraphPairs(dim)); }
    static uint32_t slotGraphPairs(uint32_t dim) { return 3 * dim + 8; }
    // The most slots the decode cache takes for zones of the dimension.
    static size_t mostCacheSlots(uint32_t dim);
    // See summaryTries.
    static constexpr uint32_t SUMMARY_ROUND = 1024;
    static constexpr uint32_t SUMMARY_REST = 64 * 1024;

    DBMStorage(base::DataAllocator* allocator, uint8_t loadShift, bool int16);
    void prefetch(handle_t h) const override;
    ~DBMStorage() override;

    // base::EXACT_RELATION with a non-null value: the flag becomes the
    // byte the value points to.
    void setProperty(const char* key, void* value) override;
    void setExactRelation(bool exact) { this->exact = exact; }

    uint32_t restore(dbm::dbm_t& d, handle_t h) override;
    bool hasTrivialLowerBounds(handle_t h) override;
    handle_t store(const dbm::dbm_t& d, uint32_t hash) override;
    void release(handle_t h) override;
    void clear() override;
    dbm::Relation relation(const dbm::dbm_t& d, handle_t h) override;
    dbm::Relation relationBetween(handle_t h1, handle_t h2) override;
    bool summariseDbm(const dbm::dbm_t& d, int8_t* out) override;
    dbm::Relation relationSummarised(const dbm::dbm_t& d, const int8_t* dCodes, handle_t h,
                                     const int8_t* hCodes) override;
    bool mergeIfConvex(dbm::dbm_t& d, handle_t h) override;
    bool mergeIfConvex(dbm::dbm_t& d, handle_t h, const int8_t* summary) override;
    MergeGapTest* mergeGapTest(const dbm::dbm_t& d) override;
    uint32_t summarySize() const override;
    void copySummary(handle_t h, int8_t* out) override;
    void leaveSummariesToCaller() override;
    bool isExactRelation() const override { return exact; }
    void convexUnion(dbm::dbm_t& d, handle_t h) override;
    uint32_t dimension(handle_t h) override;

    // The reference count of a stored zone; handle 0 counts as permanent.
    uint32_t referenceCount(handle_t h) const;
    // Whether the decode cache holds the zone.
    bool isCached(handle_t h) const;
    // Drops the zone's decoded matrix from the cache, so that the next
    // answer about it starts from the stored form.
    void uncache(handle_t h) { cacheDrop(h); }
    // The sets of the decode cache: zones whose handles are equal modulo
    // this number share the CACHE_WAYS slots of one set.
    uint32_t cacheSets() const { return sets; }

protected:
    // Finds or adds the entry of d; `minimal` keeps only the constraints of
    // the minimal graph in new entries.
    handle_t intern(const dbm::dbm_t& d, uint32_t hash, bool minimal);

private:
    static constexpr uint32_t NO_SLOT = ~0u;
    // Whether the entries hold summaries; summary(h) then is that of h.
    bool keepsSummaries() const { return headerWords > HEADER_WORDS; }
    const int8_t* summary(handle_t h) const
    {
        return reinterpret_cast<const int8_t*>(arena.at(h) + HEADER_WORDS);
    }
    // Fixes the entries' layout for the first zone stored.
    void chooseLayout(uint32_t dim);
    void takeSubject(const dbm::RawBound* m, uint32_t dim);
    // Makes the subject's summary (subjectCodes) unless it is made.
    void codeSubject();
    // Writes the summary of m (of the summaries' dimension): the one the
    // merges made when m is their subject.
    void summaryOf(const dbm::RawBound* m, uint32_t dim, int8_t* out) const;
    // Reads the subject's graph from the entry restore left it in.
    void readSubjectPairs();

    // The size word of a slot's graph before a merge needed it, and when
    // it did not fit.
    static constexpr uint32_t GRAPH_UNKNOWN = ~0u;
    static constexpr uint32_t GRAPH_TOO_LARGE = ~0u - 1;

    const dbm::RawBound* cached(handle_t h, uint32_t& dim) const;
    // The slot holding h, or NO_SLOT.
    uint32_t findSlot(handle_t h) const;
    dbm::RawBound* slotMatrix(uint32_t slot) const { return matrices.get() + slot * stride; }
    uint32_t* slotGraph(uint32_t slot) const
    {
        return reinterpret_cast<uint32_t*>(slotMatrix(slot) + size_t(cacheDim) * cacheDim);
    }
    void resetCache();
    // Empty slots, about `wanted` of them within the limits.
    void sizeCache(size_t wanted);
    void cachePut(handle_t h, const dbm::RawBound* m, uint32_t dim);
    // Whether a put of a zone of the dimension grows the cache first.
    bool cacheWantsGrowth(uint32_t dim) const
    {
        return cacheGrows && dim == cacheDim && storedZones > slotHandles.size();
    }
    // The state of the choice of slots to replace after `state`.
    static uint32_t nextVictim(uint32_t state);
    // The slot a put of h (not cached) fills in a cache that keeps its
    // size, and the state of the choice of slots once it has (`next`); the
    // cache changes with fill only.
    uint32_t slotToFill(handle_t h, uint32_t& next) const;
    void fill(uint32_t slot, handle_t h, uint32_t next);
    // The slot a put of h (not cached, of the dimension) would fill,
    // where it would fill one without resizing the cache; else NO_SLOT.
    uint32_t slotToDecode(handle_t h, uint32_t dim, uint32_t& next) const;
    // Caches h decoded as m: in `slot` (slotToDecode's, m its matrix), or
    // by a put where there was none.
    void keepDecoded(handle_t h, const dbm::RawBound* m, uint32_t dim, uint32_t slot,
                     uint32_t next);
    void cacheDrop(handle_t h);
    // The scratch matrix, grown for the dimension.
    dbm::RawBound* scratchFor(uint32_t dim);
    // The decoded zone: from the cache, or decoded into the slot that
    // caches it (into the scratch matrix when none would).
    const dbm::RawBound* decoded(handle_t h, uint32_t& dim);
    // The scratch for the bounds of a stored graph, sized for the dimension.
    dbm::ClockConstraint* graphBounds(uint32_t dim);
    // The minimal graph of the stored zone h, decoded as m, as pairs of
    // words (i | (j << 16), bound): the bounds its stored graph holds, or
    // computed from m for the full form; kept with the zone while it is
    // cached.
    const uint32_t* storedGraph(handle_t h, const dbm::RawBound* m, uint32_t dim, uint32_t& count);
    // d becomes the subject of the merges, the DBM they are tried with.
    void holdSubject(const dbm::dbm_t& d);
    // The subject's minimal graph, worked out when first asked for.  Its
    // order changes with the merges tried.
    uint32_t* subjectGraph(uint32_t& count);
    // Of m (not the scratch matrix) to an uncached zone; exact answers may
    // decode the zone, which is then cached.
    dbm::Relation relationToEncoded(const dbm::RawBound* m, uint32_t dim, handle_t h);
    dbm::Relation compare(const dbm::RawBound* a, const dbm::RawBound* b, uint32_t dim) const;
    static uint32_t* allocateEntry(uint32_t n, void* storage);

    bool int16;
    bool exact;
    uint32_t scratchCapacity;
    std::vector<dbm::RawBound> scratch;
    // The cache: per slot the handle (0: empty), and in one block from
    // slot * stride on its matrix and its graph (only zones of the
    // dimension of the first zone cached are cached).  The first put
    // sizes it.
    std::vector<handle_t> slotHandles;
    std::unique_ptr<dbm::RawBound[]> matrices;
    size_t stride = 0;
    uint32_t graphCapacity = 0;  // pairs of words a slot keeps
    uint32_t sets;      // slotHandles.size() / CACHE_WAYS
    uint32_t cacheDim;  // 0 until the first put
    uint32_t victim = 0x9e3779b9u;  // the state of the choice of slots to replace
    size_t storedZones = 0;         // entries in the storage
    uint32_t summaryDim = 0;        // 0 until the first store fixes it; 1: no summaries
    bool ownSummaries = true;       // the entries keep them
    // A zone of another dimension than the summaries' was stored: equal
    // summaries then do not tell that zones are equal.
    bool otherDimensions = false;
    // Relations given summaries in this round of SUMMARY_ROUND, and those
    // the summaries told; after a round where they told fewer than half
    // (bounds mostly beyond the codes' range), summariseDbm
    // declines the next SUMMARY_REST zones.
    uint32_t summaryTries = 0;
    uint32_t summaryTold = 0;
    uint32_t summaryRest = 0;
    bool cacheGrows = false;        // below its largest size
    // The graph of a zone no slot keeps, as pairs and as read.
    std::vector<uint32_t> uncachedGraph;
    std::vector<dbm::ClockConstraint> uncachedBounds;
    std::vector<uint32_t> graph;  // minimal-graph bits of the DBM being stored
    uint32_t written;             // the entry the encoders allocated last
    // The DBM of the last merge and its minimal graph.
    std::vector<dbm::RawBound> subject;
    uint32_t subjectDim;
    std::vector<uint32_t> subjectPairs;
    handle_t subjectEntry = 0;  // the entry holding subjectPairs, not yet read
    bool subjectPairsKnown = false;    // subjectPairs holds its graph
    std::vector<int8_t> subjectCodes;  // its summary, once subjectCoded
    bool subjectCoded = false;
    // Where the summaries last showed gaps, the latest first: the place of
    // the bound of the stored zone that d exceeds, and that of the bound
    // of d's that the piece beyond it leaves.
    static constexpr uint32_t GAPS_KEPT = MergeGapTest::KEPT;
    uint32_t gapPlaces[GAPS_KEPT] = {};
    uint32_t gapBounds[GAPS_KEPT] = {};
    MergeGapTest gapTest;  // of the subject, handed to walks
    // The clocks i | (j << 4) of each place of a summary, and the place of
    // each pair of clocks (i, j) at i * SUMMARY_DIMENSION_LIMIT + j.
    std::vector<uint8_t> summaryPairs;
    std::vector<uint8_t> summaryPlaces;
    // The DBM last merged, held so that its block stays the same matrix.
    dbm::dbm_t heldSubject;
    std::vector<dbm::ClockConstraint> boundScratch;  // a stored graph as read
    class GraphEntries;
    std::unique_ptr<GraphEntries> graphEntries;  // its entries as the merge asks for them
};

// Only the constraints of each DBM's minimal graph.
class MinDBMStorage : public DBMStorage {
public:
    MinDBMStorage(base::DataAllocator* allocator, uint8_t loadShift, bool int16);

    handle_t store(const dbm::dbm_t& d, uint32_t hash) override;
};

// Kind 0 DBMStorage, 1 DBMStorage on 16 bits, 2 MinDBMStorage, 3
// MinDBMStorage on 16 bits; any other kind as 1.
ZoneStorage* makeZoneStorage(base::DataAllocator* allocator, uint8_t loadShift, int kind);
const char* zoneStorageName(int kind);

} // namespace storage

#endif
