#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "../../dbm/oracle.h"
#include "base/hash.h"
#include "base/object.h"
#include "base/property_keys.h"
#include "dbm/dbm.h"
#include "dbm/fed.h"
#include "runtime/storage/zone_storage.h"

namespace {

using dbm::Relation;
using oracle::Matrix;
using storage::DBMStorage;
using storage::handle_t;
using storage::ZoneStorage;

// A zone with its dimension.
struct Zone {
    Matrix m;
    uint32_t dim;

    bool operator<(const Zone& o) const { return dim != o.dim ? dim < o.dim : m < o.m; }
    bool operator==(const Zone& o) const { return dim == o.dim && m == o.m; }
    dbm::dbm_t dbm() const { return dbm::dbm_t(m.data(), dim); }
    uint32_t hash() const { return base::hashWords(m.data(), dim * dim, 0); }
};

Zone zoneOf(const dbm::dbm_t& d)
{
    const uint32_t dim = d.getDimension();
    return {Matrix(d.getMatrix(), d.getMatrix() + size_t(dim) * dim), dim};
}

// lo <= x <= hi for one clock; a strict side when asked.
Zone interval(int32_t lo, int32_t hi, bool strictLo = false, bool strictHi = false)
{
    Matrix m = {dbm::RAW_LE_ZERO, dbm::rawBound(-lo, strictLo),
                hi < 0 ? oracle::INF : dbm::rawBound(hi, strictHi), dbm::RAW_LE_ZERO};
    return {m, 2};
}

// A box over two clocks.
Zone box(int32_t xlo, int32_t xhi, int32_t ylo, int32_t yhi)
{
    Matrix m = oracle::initMatrix(3);
    oracle::at(m, 3, 1, 0) = dbm::rawLE(xhi);
    oracle::at(m, 3, 0, 1) = dbm::rawLE(-xlo);
    oracle::at(m, 3, 2, 0) = dbm::rawLE(yhi);
    oracle::at(m, 3, 0, 2) = dbm::rawLE(-ylo);
    EXPECT_TRUE(oracle::referenceClose(m, 3));
    return {m, 3};
}

// Of a with respect to b, entry by entry (exact for closed matrices).
Relation referenceRelation(const Zone& a, const Zone& b, bool exact)
{
    bool subset = true;
    bool superset = true;
    for (size_t k = 0; k < a.m.size(); ++k) {
        subset = subset && a.m[k] <= b.m[k];
        superset = superset && a.m[k] >= b.m[k];
    }
    if (!exact) {
        return subset ? dbm::SUBSET : dbm::DIFFERENT;
    }
    return Relation((superset ? 1 : 0) | (subset ? 2 : 0));
}

Zone hullOf(const Zone& a, const Zone& b)
{
    Zone h = a;
    for (size_t k = 0; k < h.m.size(); ++k) {
        h.m[k] = std::max(a.m[k], b.m[k]);
    }
    return h;
}

// Whether the union of two zones is one DBM: nothing of the hull outside
// both.
bool unionIsConvex(const Zone& a, const Zone& b)
{
    dbm::fed_t rest(hullOf(a, b).dbm());
    rest.subtractRaw(a.m.data());
    rest.subtractRaw(b.m.data());
    return rest.isEmpty();
}

// Some pair of clocks on which both zones have the same two bounds.
bool agreeOnAPair(const Zone& a, const Zone& b)
{
    const uint32_t n = a.dim;
    for (uint32_t i = 1; i < n; ++i) {
        for (uint32_t j = 0; j < i; ++j) {
            if (oracle::at(a.m, n, i, j) == oracle::at(b.m, n, i, j) &&
                oracle::at(a.m, n, j, i) == oracle::at(b.m, n, j, i)) {
                return true;
            }
        }
    }
    return false;
}

struct Fixture {
    base::Ref<ZoneStorage> ref;
    DBMStorage& s;

    explicit Fixture(int kind, uint8_t loadShift = 0)
        : ref(storage::makeZoneStorage(nullptr, loadShift, kind)),
          s(static_cast<DBMStorage&>(*ref))
    {
    }
    handle_t store(const Zone& z) { return s.store(z.dbm(), z.hash()); }
    Zone restore(handle_t h)
    {
        dbm::dbm_t d(5);
        const uint32_t dim = s.restore(d, h);
        EXPECT_EQ(dim, d.getDimension());
        return zoneOf(d);
    }
    // Takes h out of the decode cache.
    void evict(handle_t h)
    {
        s.uncache(h);
        EXPECT_FALSE(s.isCached(h));
    }
    void setExact(bool exact)
    {
        s.setProperty(base::EXACT_RELATION, &exact);
        EXPECT_EQ(s.isExactRelation(), exact);
    }
};

const int KINDS[] = {0, 1, 2, 3};

TEST(ZoneStorage, KindsAndNames)
{
    const struct {
        int kind;
        bool minimal;
        const char* name;
    } cases[] = {
        {0, false, "DBM copy without diagonal"},
        {1, false, "DBM copy on int16 without diagonal"},
        {2, true, "DBM minimal graph reduction"},
        {3, true, "DBM minimal graph reduction on int16"},
        {9, false, "DBM copy on int16 without diagonal"},
    };
    // Constants beyond 16 bits, and a zone whose minimal graph is small.
    const Zone wide = box(0, 100000, 0, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        base::Ref<ZoneStorage> s(storage::makeZoneStorage(nullptr, 0, c.kind));
        EXPECT_EQ(dynamic_cast<storage::MinDBMStorage*>(s.get()) != nullptr, c.minimal);
        EXPECT_STREQ(storage::zoneStorageName(c.kind), c.name);
        EXPECT_TRUE(s->isExactRelation());
        const handle_t h = s->store(wide.dbm(), wide.hash());
        dbm::dbm_t d(3);
        EXPECT_EQ(s->restore(d, h), 3u);
        EXPECT_EQ(zoneOf(d), wide);
        EXPECT_EQ(s->dimension(h), 3u);
    }
}

TEST(ZoneStorage, HandleZeroIsTheZoneOfDimensionOne)
{
    const Zone unit{{dbm::RAW_LE_ZERO}, 1};
    const Zone some = interval(1, 2);
    for (int kind : KINDS) {
        SCOPED_TRACE(kind);
        Fixture f(kind);
        EXPECT_EQ(f.store(unit), 0u);
        EXPECT_EQ(f.s.store(dbm::dbm_t(1), 0), 0u) << "an empty marker of dimension 1";
        EXPECT_EQ(f.s.size(), 0u);
        EXPECT_EQ(f.restore(0), unit);
        EXPECT_EQ(f.s.dimension(0), 1u);
        EXPECT_TRUE(f.s.hasTrivialLowerBounds(0));
        f.s.release(0);

        const handle_t h = f.store(some);
        dbm::dbm_t d = some.dbm();
        EXPECT_EQ(f.s.relation(d, 0), dbm::EQUAL);
        EXPECT_EQ(f.s.relationBetween(0, 0), dbm::EQUAL);
        EXPECT_EQ(f.s.relationBetween(0, h), dbm::SUBSET);
        EXPECT_EQ(f.s.relationBetween(h, 0), dbm::SUPERSET);
        f.setExact(false);
        EXPECT_EQ(f.s.relation(d, 0), dbm::SUBSET);
        EXPECT_EQ(f.s.relationBetween(0, 0), dbm::SUBSET);
        EXPECT_EQ(f.s.relationBetween(h, 0), dbm::DIFFERENT);
        EXPECT_FALSE(f.s.mergeIfConvex(d, 0));
        f.s.convexUnion(d, 0);
        EXPECT_EQ(zoneOf(d), some);
    }
}

TEST(ZoneStorage, ReferenceCounts)
{
    const Zone z = box(1, 3, 0, 2);
    for (int kind : KINDS) {
        SCOPED_TRACE(kind);
        Fixture f(kind);
        const handle_t h = f.store(z);
        EXPECT_NE(h, 0u);
        EXPECT_EQ(f.store(z), h);
        EXPECT_EQ(f.s.referenceCount(h), 2u);
        EXPECT_EQ(f.s.size(), 1u);
        f.s.release(h);
        EXPECT_EQ(f.s.referenceCount(h), 1u);
        EXPECT_EQ(f.restore(h), z);
        f.s.release(h);
        EXPECT_EQ(f.s.size(), 0u);
        EXPECT_EQ(f.s.usedBytes(), 0u);
        EXPECT_FALSE(f.s.isCached(h));
        // The freed entry is reused, and the cache does not remember it.
        const Zone other = box(0, 1, 0, 1);
        const handle_t h2 = f.store(other);
        EXPECT_EQ(f.restore(h2), other);
    }
}

TEST(ZoneStorage, CountBecomesPermanent)
{
    const Zone z = interval(2, 5);
    for (int kind : KINDS) {
        SCOPED_TRACE(kind);
        Fixture f(kind);
        const handle_t h = f.store(z);
        for (uint32_t k = 0; k < 65533; ++k) {
            f.store(z);
        }
        EXPECT_EQ(f.s.referenceCount(h), 0xFFFEu);
        EXPECT_EQ(f.store(z), h);
        EXPECT_EQ(f.s.referenceCount(h), DBMStorage::PERMANENT);
        f.store(z);
        EXPECT_EQ(f.s.referenceCount(h), DBMStorage::PERMANENT);
        for (uint32_t k = 0; k < 70000; ++k) {
            f.s.release(h);
        }
        EXPECT_EQ(f.s.referenceCount(h), DBMStorage::PERMANENT);
        EXPECT_EQ(f.s.size(), 1u);
        EXPECT_EQ(f.restore(h), z);
    }
}

// With the flag off only SUBSET or DIFFERENT come out, from the cache
// and from the encoded form alike.
TEST(ZoneStorage, InexactRelations)
{
    const Zone stored = box(0, 4, 0, 4);
    const struct {
        Zone given;
        Relation exact;
        Relation inexact;
    } cases[] = {
        {stored, dbm::EQUAL, dbm::SUBSET},
        {box(1, 2, 1, 2), dbm::SUBSET, dbm::SUBSET},
        {box(0, 5, 0, 4), dbm::SUPERSET, dbm::DIFFERENT},
        {box(3, 6, 0, 1), dbm::DIFFERENT, dbm::DIFFERENT},
    };
    for (int kind : KINDS) {
        for (bool cachedZone : {true, false}) {
            SCOPED_TRACE(kind * 2 + cachedZone);
            Fixture f(kind);
            const handle_t h = f.store(stored);
            for (const auto& c : cases) {
                if (!cachedZone) {
                    f.evict(h);
                }
                f.setExact(true);
                EXPECT_EQ(f.s.relation(c.given.dbm(), h), c.exact);
                if (!cachedZone) {
                    f.evict(h);
                }
                f.setExact(false);
                EXPECT_EQ(f.s.relation(c.given.dbm(), h), c.inexact);
            }
        }
    }
}

TEST(ZoneStorage, ExactRelationKeyIsKnownByIdentity)
{
    const Zone z = interval(0, 3);
    Fixture f(1);
    const handle_t h = f.store(z);
    bool off = false;
    const char sameText[] = "base:EXACT_RELATION";
    f.s.setProperty(sameText, &off);
    f.s.setProperty("verifier:STOP", &off);
    f.s.setProperty(base::EXACT_RELATION, nullptr);
    EXPECT_TRUE(f.s.isExactRelation());
    EXPECT_EQ(f.s.relation(z.dbm(), h), dbm::EQUAL);
    f.s.setProperty(base::EXACT_RELATION, &off);
    EXPECT_FALSE(f.s.isExactRelation());
    EXPECT_EQ(f.s.relation(z.dbm(), h), dbm::SUBSET);
    f.s.setExactRelation(true);
    EXPECT_EQ(f.s.relation(z.dbm(), h), dbm::EQUAL);
    // The base class ignores every key.
    struct Bare : ZoneStorage {
        uint32_t restore(dbm::dbm_t&, handle_t) override { return 1; }
        bool hasTrivialLowerBounds(handle_t) override { return true; }
        handle_t store(const dbm::dbm_t&, uint32_t) override { return 0; }
        void release(handle_t) override {}
        void clear() override {}
        Relation relation(const dbm::dbm_t&, handle_t) override { return dbm::EQUAL; }
        Relation relationBetween(handle_t, handle_t) override { return dbm::EQUAL; }
        bool mergeIfConvex(dbm::dbm_t&, handle_t) override { return false; }
        bool isExactRelation() const override { return true; }
        void convexUnion(dbm::dbm_t&, handle_t) override {}
        uint32_t dimension(handle_t) override { return 1; }
    } bare;
    bare.setProperty(base::EXACT_RELATION, &off);
    EXPECT_TRUE(bare.isExactRelation());
}

TEST(ZoneStorage, MergeIfConvex)
{
    const struct {
        const char* what;
        Zone given;
        Zone stored;
        bool merged;
        Zone result;
    } cases[] = {
        {"[0,1] and [1,2]", interval(0, 1), interval(1, 2), true, interval(0, 2)},
        {"[0,1] and [2,3]: a gap", interval(0, 1), interval(2, 3), false, {}},
        {"[1,2] and [0,1]", interval(1, 2), interval(0, 1), true, interval(0, 2)},
        {"[0,2] and [1,3]", interval(0, 2), interval(1, 3), true, interval(0, 3)},
        {"x <= 1 and x > 1", interval(0, 1), interval(1, -1, true), true, interval(0, -1)},
        {"x < 1 and x > 1: a point missing", interval(0, 1, false, true),
         interval(1, -1, true), false, {}},
        {"boxes side by side", box(0, 1, 0, 1), box(1, 2, 0, 1), true, box(0, 2, 0, 1)},
        {"boxes corner to corner", box(0, 1, 0, 1), box(1, 2, 1, 2), false, {}},
        {"boxes apart", box(0, 1, 0, 1), box(3, 4, 0, 1), false, {}},
    };
    for (int kind : KINDS) {
        for (bool cachedZone : {true, false}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(c.what) + " kind " + std::to_string(kind) +
                             (cachedZone ? " cached" : " encoded"));
                Fixture f(kind);
                const handle_t h = f.store(c.stored);
                if (!cachedZone) {
                    f.evict(h);
                }
                dbm::dbm_t d = c.given.dbm();
                const dbm::dbm_t shared = d;
                EXPECT_EQ(f.s.mergeIfConvex(d, h), c.merged);
                EXPECT_EQ(zoneOf(d), c.merged ? c.result : c.given);
                EXPECT_EQ(zoneOf(shared), c.given) << "another holder of d's block";
                EXPECT_EQ(f.restore(h), c.stored);
            }
        }
    }
}

// A box of clocks 1..n given as [lo, hi] each, hi < 0 for no upper bound.
Zone boxOf(const std::vector<std::pair<int32_t, int32_t>>& bounds)
{
    const uint32_t dim = uint32_t(bounds.size()) + 1;
    Matrix m = oracle::initMatrix(dim);
    for (uint32_t c = 1; c < dim; ++c) {
        oracle::at(m, dim, 0, c) = dbm::rawLE(-bounds[c - 1].first);
        if (bounds[c - 1].second >= 0) {
            oracle::at(m, dim, c, 0) = dbm::rawLE(bounds[c - 1].second);
        }
    }
    EXPECT_TRUE(oracle::referenceClose(m, dim));
    return {m, dim};
}

// One DBM merged again and again, written in place in between as a search
// may write it: every merge answers for the DBM as it is now, not as it
// was at the merge before (the storage keeps what it learnt of the last
// one).  The first is apart from the stored box and bounds x only from
// below; the second makes an L with it, which only x's upper bound shows.
TEST(ZoneStorage, MergeFollowsADbmWrittenInPlace)
{
    for (int kind : KINDS) {
        SCOPED_TRACE(kind);
        Fixture f(kind);
        const handle_t h = f.store(boxOf({{0, 2}, {0, 2}, {0, 1}}));
        const Zone apart = boxOf({{3, -1}, {0, 4}, {0, 1}});
        const Zone lShape = boxOf({{0, 1}, {2, 4}, {0, 1}});
        const Zone above = boxOf({{0, 2}, {2, 4}, {0, 1}});
        dbm::dbm_t d = apart.dbm();
        for (const Zone* next : {&lShape, &above, &apart, &lShape}) {
            const bool convex = next == &above;
            EXPECT_FALSE(f.s.mergeIfConvex(d, h));
            std::copy(next->m.begin(), next->m.end(), d.setMutable());
            EXPECT_EQ(f.s.mergeIfConvex(d, h), convex);
            EXPECT_EQ(zoneOf(d), convex ? boxOf({{0, 2}, {0, 4}, {0, 1}}) : *next);
            std::copy(apart.m.begin(), apart.m.end(), d.setMutable());
        }
    }
}

// The decode cache starts small and grows with the zones stored, up to
// its limit; the zones just stored are at hand.
TEST(ZoneStorage, DecodeCacheGrowsWithTheStore)
{
    for (int kind : KINDS) {
        SCOPED_TRACE(kind);
        Fixture f(kind);
        std::vector<handle_t> handles;
        auto slots = [&] { return size_t(f.s.cacheSets()) * DBMStorage::CACHE_WAYS; };
        for (int32_t c = 0; c < 20; ++c) {
            handles.push_back(f.store(interval(c, c + 1)));
        }
        EXPECT_LE(slots(), size_t(DBMStorage::FIRST_CACHE_SLOTS));
        EXPECT_GE(slots(), size_t(DBMStorage::FIRST_CACHE_SLOTS) * 3 / 4);
        for (int32_t c = 20; c < 40000; ++c) {
            handles.push_back(f.store(interval(c, c + 1)));
        }
        const size_t most = DBMStorage::mostCacheSlots(2);
        EXPECT_GE(slots(), most * 3 / 4);
        EXPECT_LE(slots(), most);
        size_t cached = 0;
        for (size_t k = handles.size() - 100; k < handles.size(); ++k) {
            cached += f.s.isCached(handles[k]) ? 1 : 0;
        }
        EXPECT_GE(cached, 95u);
        EXPECT_EQ(f.restore(handles[12345]), interval(12345, 12346));
    }
}

// Handles that share a decode-cache set replace each other there once
// they outnumber its slots; no answer may depend on which of them the set
// holds.
TEST(ZoneStorage, CacheSlotCollisions)
{
    for (int kind : KINDS) {
        SCOPED_TRACE(kind);
        Fixture f(kind);
        std::map<uint32_t, std::vector<std::pair<handle_t, Zone>>> bySlot;
        std::vector<std::pair<handle_t, Zone>> same;
        std::mt19937 rng(kind);
        const size_t crowd = DBMStorage::CACHE_WAYS + 1;
        while (same.size() < crowd) {
            // Boxes of two clocks, some cut by a diagonal bound; enough of
            // them that more than a set holds share one, however many sets
            // there are.
            const int32_t x = int32_t(rng() % 200);
            const int32_t y = int32_t(rng() % 200);
            Zone z = box(x, x + 1, y, y + 2);
            dbm::RawBound& diagonal = oracle::at(z.m, 3, 1, 2);
            diagonal = std::min(diagonal, dbm::rawLE(x - y + int32_t(rng() % 3)));
            if (!oracle::referenceClose(z.m, 3)) {
                continue;
            }
            const handle_t h = f.store(z);
            auto& list = bySlot[h % f.s.cacheSets()];
            if (std::find_if(list.begin(), list.end(),
                             [h](const std::pair<handle_t, Zone>& e) { return e.first == h; }) ==
                list.end()) {
                list.push_back({h, z});
            }
            if (list.size() == crowd) {
                same = list;
            }
        }
        for (bool exact : {true, false}) {
            f.setExact(exact);
            for (const auto& a : same) {
                for (const auto& b : same) {
                    for (const auto& inCache : same) {
                        f.restore(inCache.first);
                        ASSERT_TRUE(f.s.isCached(inCache.first));
                        EXPECT_EQ(f.s.relationBetween(a.first, b.first),
                                  referenceRelation(a.second, b.second, exact));
                        f.restore(inCache.first);
                        EXPECT_EQ(f.s.relation(a.second.dbm(), b.first),
                                  referenceRelation(a.second, b.second, exact));
                        f.restore(inCache.first);
                        dbm::dbm_t d = a.second.dbm();
                        f.s.convexUnion(d, b.first);
                        EXPECT_EQ(zoneOf(d), hullOf(a.second, b.second));
                        EXPECT_EQ(f.restore(b.first), b.second);
                    }
                }
            }
        }
    }
}

// Zones are decoded straight into the slot that caches them, the set's
// random victim included: every answer, and every zone a set still holds,
// must be what it was, however the zones of one crowded set come and go -
// a slot whose zone the stored form decides without decoding stays whole,
// the slot of a matrix being related is not decoded into, and zones of
// another dimension are related without a slot.
TEST(ZoneStorage, DecodingIntoCrowdedSetsKeepsEveryZone)
{
    enum Op {
        RELATE,
        RELATE_STORED,
        RELATE_TO_CACHED,
        MERGE,
        RESTORE,
        UNCACHE,
        OTHER_DIMENSION,
        OPS
    };
    for (int kind : KINDS) {
        for (bool exact : {true, false}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " exact " << exact);
            Fixture f(kind);
            f.setExact(exact);
            std::mt19937 rng(uint32_t(kind * 2 + (exact ? 1 : 0)));
            // The zones of the set most stored ones share, as many as the
            // store holds before it grows the cache (which would deal the
            // handles over more sets): boxes about one corner, cut by a
            // diagonal, so that many nest (a minimal graph's stored form
            // tells nesting only after decoding) and many do not (told
            // undecoded).  Entries of minimal graphs differ in size, so that
            // some sets get more zones than slots.
            std::vector<Zone> given;
            f.store(box(0, 1, 0, 1));  // the first zone sizes the cache
            const uint32_t sets = f.s.cacheSets();
            Zone wide = {oracle::initMatrix(4), 4};
            const handle_t otherDimension = f.store(wide);
            std::vector<std::vector<std::pair<handle_t, Zone>>> bySet(sets);
            while (f.s.size() < sets * DBMStorage::CACHE_WAYS) {
                const int32_t x = int32_t(rng() % 10);
                const int32_t y = int32_t(rng() % 10);
                Zone z = box(x, x + 1 + int32_t(rng() % 10), y, y + 1 + int32_t(rng() % 10));
                dbm::RawBound& diagonal = oracle::at(z.m, 3, 1, 2);
                diagonal = std::min(diagonal, dbm::rawLE(x - y + int32_t(rng() % 4)));
                if (!oracle::referenceClose(z.m, 3)) {
                    continue;
                }
                given.push_back(z);
                const handle_t h = f.store(z);
                if (f.s.referenceCount(h) == 1) {
                    bySet[h % sets].push_back({h, z});
                }
            }
            ASSERT_EQ(f.s.cacheSets(), sets);
            typedef std::vector<std::pair<handle_t, Zone>> Set;
            const Set crowd = *std::max_element(
                bySet.begin(), bySet.end(),
                [](const Set& a, const Set& b) { return a.size() < b.size(); });
            ASSERT_GE(crowd.size(), size_t(DBMStorage::CACHE_WAYS));
            // Pairs of the crowd where the first holds the second: related
            // from the first's slot, the second is decoded (any pairs where
            // none nest).
            std::vector<std::pair<size_t, size_t>> holding;
            for (size_t i = 0; i < crowd.size(); ++i) {
                for (size_t j = 0; j < crowd.size(); ++j) {
                    if (i != j && referenceRelation(crowd[i].second, crowd[j].second, true) ==
                                      dbm::SUPERSET) {
                        holding.push_back({i, j});
                    }
                }
            }
            for (size_t i = 0; holding.empty() && i < crowd.size(); ++i) {
                holding.push_back({i, (i + 1) % crowd.size()});
            }
            ASSERT_EQ(f.s.cacheSets(), sets);
            for (int step = 0; step < 3000 && !HasFailure(); ++step) {
                const auto& a = crowd[rng() % crowd.size()];
                const auto& b = crowd[rng() % crowd.size()];
                const Zone& g = given[rng() % given.size()];
                switch (Op(rng() % OPS)) {
                case RELATE:
                    ASSERT_EQ(f.s.relation(g.dbm(), b.first),
                              referenceRelation(g, b.second, exact));
                    break;
                case RELATE_STORED:
                    ASSERT_EQ(f.s.relationBetween(a.first, b.first),
                              referenceRelation(a.second, b.second, exact));
                    break;
                case RELATE_TO_CACHED: {
                    // The cached zone's slot may be the victim for the other.
                    const auto& pair = holding[rng() % holding.size()];
                    const auto& outer = crowd[pair.first];
                    const auto& inner = crowd[pair.second];
                    // A full set, the inner zone not in it.
                    f.evict(inner.first);
                    for (const auto& e : crowd) {
                        if (e.first != inner.first) {
                            f.restore(e.first);
                        }
                    }
                    f.restore(outer.first);
                    ASSERT_EQ(f.s.relationBetween(outer.first, inner.first),
                              referenceRelation(outer.second, inner.second, exact));
                    break;
                }
                case MERGE: {
                    dbm::dbm_t d = g.dbm();
                    if (f.s.mergeIfConvex(d, b.first)) {
                        ASSERT_EQ(zoneOf(d), hullOf(g, b.second));
                    } else {
                        ASSERT_EQ(zoneOf(d), g);
                    }
                    break;
                }
                case RESTORE:
                    ASSERT_EQ(f.restore(b.first), b.second);
                    break;
                case UNCACHE:
                    f.evict(b.first);
                    break;
                default:
                    ASSERT_EQ(f.s.relation(g.dbm(), otherDimension), dbm::DIFFERENT);
                    ASSERT_EQ(f.s.relation(wide.dbm(), b.first), dbm::DIFFERENT);
                    break;
                }
                // A cached zone restores from its slot.
                for (const auto& e : crowd) {
                    if (f.s.isCached(e.first)) {
                        ASSERT_EQ(f.restore(e.first), e.second) << "step " << step;
                    }
                }
            }
        }
    }
}

TEST(ZoneStorage, TableGrowsAndShrinksThroughBackLinks)
{
    for (int kind : {1, 3}) {
        SCOPED_TRACE(kind);
        Fixture f(kind, 8);  // doubles when the count exceeds 255
        std::vector<std::pair<handle_t, Zone>> stored;
        for (int32_t c = 0; c < 600; ++c) {
            const Zone z = interval(c, c + 1 + c % 3);
            stored.push_back({f.store(z), z});
            if (c == 254) {
                EXPECT_EQ(f.s.bucketMask(), 0xFFFFu);
            }
            if (c == 255) {
                EXPECT_EQ(f.s.bucketMask(), 0x1FFFFu);
            }
        }
        EXPECT_EQ(f.s.bucketMask(), 0x3FFFFu);
        std::mt19937 rng(3);
        std::shuffle(stored.begin(), stored.end(), rng);
        while (!stored.empty()) {
            f.s.release(stored.back().first);
            stored.pop_back();
            ASSERT_EQ(f.s.size(), stored.size());
            if (stored.size() % 37 == 0) {
                for (const auto& e : stored) {
                    ASSERT_EQ(f.store(e.second), e.first);
                    f.s.release(e.first);
                }
            }
        }
        EXPECT_EQ(f.s.usedBytes(), 0u);
    }
}

TEST(ZoneStorage, ClearForgetsEverything)
{
    for (int kind : KINDS) {
        SCOPED_TRACE(kind);
        Fixture f(kind);
        const Zone a = box(0, 1, 2, 3);
        const Zone b = box(4, 5, 6, 7);
        f.store(a);
        f.store(b);
        f.s.clear();
        EXPECT_EQ(f.s.size(), 0u);
        EXPECT_EQ(f.s.usedBytes(), 0u);
        const handle_t h = f.store(b);
        EXPECT_EQ(f.s.referenceCount(h), 1u);
        EXPECT_EQ(f.restore(h), b);
        EXPECT_EQ(f.s.relation(a.dbm(), h), dbm::DIFFERENT);
    }
}

// Random zones of one dimension, and pairs split from one zone along a
// constraint, whose union is that zone again.
struct Pool {
    std::vector<Zone> zones;
    std::vector<std::pair<Zone, Zone>> halves;
};

Pool zonePool(std::mt19937& rng, uint32_t dim)
{
    Pool pool;
    for (int k = 0; k < 40; ++k) {
        const int32_t maxC = k % 10 == 0 ? 20000 : 4;
        pool.zones.push_back({oracle::randomDbm(rng, dim, maxC, rng() % (2 * dim + 1)), dim});
    }
    while (dim > 1 && pool.halves.size() < 20) {
        const Matrix whole = oracle::randomDbm(rng, dim, 6, rng() % dim);
        const dbm::ClockConstraint c = oracle::randomConstraint(rng, dim, 6);
        Matrix below = whole;
        Matrix above = whole;
        dbm::RawBound& bound = oracle::at(below, dim, c.i, c.j);
        bound = std::min(bound, c.value);
        dbm::RawBound& back = oracle::at(above, dim, c.j, c.i);
        back = std::min(back, dbm::rawRelax(dbm::rawNegate(c.value)));
        if (oracle::referenceClose(below, dim) && oracle::referenceClose(above, dim)) {
            pool.halves.push_back({{below, dim}, {above, dim}});
        }
    }
    return pool;
}

// Stores, restores, relates and merges random zones of the given
// dimensions against a map of copies.
void checkRandomEquivalence(const std::vector<uint32_t>& dims, uint32_t seed, int steps)
{
    typedef uint32_t (*HashOf)(const Zone&);
    const HashOf hashes[] = {
        [](const Zone& z) { return z.hash(); },
        // Few buckets and no hash bits in the header: long chains.
        [](const Zone& z) { return z.hash() & 7; },
    };
    std::mt19937 rng(seed);
    std::vector<Pool> pools(*std::max_element(dims.begin(), dims.end()) + 1);
    for (uint32_t dim : dims) {
        pools[dim] = zonePool(rng, dim);
    }
    for (int kind : KINDS) {
        for (HashOf hashOf : hashes) {
            SCOPED_TRACE(kind);
            Fixture f(kind);
            std::map<Zone, std::pair<handle_t, uint32_t>> reference;  // handle, count
            std::map<handle_t, Zone> byHandle;
            auto storeZone = [&](const Zone& z) {
                const handle_t h = f.s.store(z.dbm(), hashOf(z));
                if (z.dim == 1) {
                    EXPECT_EQ(h, 0u);
                    return h;
                }
                auto known = reference.find(z);
                if (known != reference.end()) {
                    EXPECT_EQ(h, known->second.first);
                    known->second.second = std::min(known->second.second + 1, 0xFFFFu);
                } else {
                    EXPECT_EQ(byHandle.count(h), 0u) << "two zones share a handle";
                    reference[z] = {h, 1};
                    byHandle[h] = z;
                }
                EXPECT_EQ(f.s.referenceCount(h), reference[z].second);
                return h;
            };
            auto randomZone = [&](uint32_t dim) -> const Zone& {
                return pools[dim].zones[rng() % pools[dim].zones.size()];
            };
            for (int step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
                const uint32_t op = rng() % 10;
                if (op < 3 || byHandle.empty()) {
                    storeZone(randomZone(dims[rng() % dims.size()]));
                    continue;
                }
                auto it = byHandle.begin();
                std::advance(it, rng() % byHandle.size());
                const handle_t h = it->first;
                const Zone stored = it->second;
                const uint32_t dim = stored.dim;
                if (rng() % 4 == 0) {
                    f.evict(h);  // compared as stored, not as cached
                }
                switch (op) {
                case 3:
                    f.s.release(h);
                    if (--reference[stored].second == 0) {
                        reference.erase(stored);
                        byHandle.erase(h);
                    }
                    ASSERT_EQ(f.s.size(), reference.size());
                    break;
                case 4: {
                    ASSERT_EQ(f.restore(h), stored);
                    ASSERT_EQ(f.s.dimension(h), dim);
                    const bool zero = std::all_of(stored.m.begin(), stored.m.end(),
                                                  [](dbm::RawBound r) { return r >= 1; });
                    ASSERT_EQ(f.s.hasTrivialLowerBounds(h), zero);
                    break;
                }
                case 5: {
                    const bool exact = rng() % 3 != 0;
                    f.s.setExactRelation(exact);
                    const Zone& given = randomZone(dim);
                    ASSERT_EQ(f.s.relation(given.dbm(), h),
                              referenceRelation(given, stored, exact));
                    auto other = byHandle.begin();
                    std::advance(other, rng() % byHandle.size());
                    if (other->second.dim == dim) {
                        ASSERT_EQ(f.s.relationBetween(other->first, h),
                                  referenceRelation(other->second, stored, exact));
                    }
                    break;
                }
                case 6:
                case 7: {
                    // A random zone, or the other half of a split one.
                    Zone given = randomZone(dim);
                    handle_t target = h;
                    Zone into = stored;
                    if (op == 7 && dim > 1) {
                        const auto& pair = pools[dim].halves[rng() % pools[dim].halves.size()];
                        const bool swap = rng() % 2 == 0;
                        given = swap ? pair.second : pair.first;
                        into = swap ? pair.first : pair.second;
                        target = storeZone(into);
                    }
                    dbm::dbm_t d = given.dbm();
                    if (f.s.mergeIfConvex(d, target)) {
                        ASSERT_TRUE(unionIsConvex(given, into));
                        ASSERT_EQ(zoneOf(d), hullOf(given, into));
                        if (rng() % 2 == 0) {
                            // Stored right after its merge, as the passed
                            // list does.
                            const handle_t grown = storeZone(zoneOf(d));
                            ASSERT_EQ(f.restore(grown), zoneOf(d));
                        }
                    } else {
                        ASSERT_TRUE(!unionIsConvex(given, into) ||
                                    (dim >= 3 && !agreeOnAPair(given, into)));
                        ASSERT_EQ(zoneOf(d), given);
                    }
                    break;
                }
                case 8: {
                    const Zone& given = randomZone(dim);
                    dbm::dbm_t d = given.dbm();
                    f.s.convexUnion(d, h);
                    ASSERT_EQ(zoneOf(d), hullOf(given, stored));
                    break;
                }
                default:
                    // Equal zones, stored and given, in a freshly cached slot.
                    f.restore(h);
                    ASSERT_EQ(f.s.relation(stored.dbm(), h),
                              f.s.isExactRelation() ? dbm::EQUAL : dbm::SUBSET);
                    break;
                }
            }
            for (const auto& e : byHandle) {
                ASSERT_EQ(f.restore(e.first), e.second);
            }
        }
    }
}

TEST(ZoneStorage, RandomEquivalence)
{
    checkRandomEquivalence({1, 2, 3, 4, 5, 6, 7, 8}, 19, 8000);
}

// Zones of models with many clocks: beyond the scratch matrix first made
// for decoding (dimension 13) and beyond the dimensions that keep
// summaries (16).
TEST(ZoneStorage, RandomEquivalenceOfWideZones)
{
    checkRandomEquivalence({1, 3, 13, 14, 16, 17, 21}, 23, 3000);
}

} // namespace

namespace {

// The union test the storage was first written with, kept as the reference
// of the merge: the pair pre-test (a pair of clocks that separates the
// zones, or with three or more clocks no pair on which they agree), then
// every piece of the hull outside the given zone (the hull with one bound
// of the given zone negated) checked entry by entry against the stored
// zone.  MERGED with the hull in result when the union is one DBM.
enum MergeOutcome { PRE_TEST, PIECE_OUTSIDE, MERGED };

MergeOutcome referenceMerge(const Zone& given, const Zone& stored, Zone& result)
{
    const uint32_t n = given.dim;
    const Matrix& m = given.m;
    const Matrix& s = stored.m;
    bool agree = false;
    for (uint32_t i = 1; i < n; ++i) {
        for (uint32_t j = 0; j < i; ++j) {
            const dbm::RawBound mij = oracle::at(m, n, i, j);
            const dbm::RawBound mji = oracle::at(m, n, j, i);
            const dbm::RawBound sij = oracle::at(s, n, i, j);
            const dbm::RawBound sji = oracle::at(s, n, j, i);
            if (dbm::separated(mij, sji) || dbm::separated(mji, sij)) {
                return PRE_TEST;
            }
            agree = agree || (mij == sij && mji == sji);
        }
    }
    if (n >= 3 && !agree) {
        return PRE_TEST;
    }
    const Zone u = hullOf(given, stored);
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < n; ++j) {
            const dbm::RawBound aij = oracle::at(m, n, i, j);
            const dbm::RawBound uij = oracle::at(u.m, n, i, j);
            if (i == j || aij >= uij) {
                continue;
            }
            const dbm::RawBound outside = dbm::rawNegate(aij);
            if (dbm::rawNegate(uij) >= outside) {
                continue;
            }
            const dbm::RawBound c = std::min(outside, oracle::at(u.m, n, j, i));
            for (uint32_t k = 0; k < n; ++k) {
                for (uint32_t l = 0; l < n; ++l) {
                    if (oracle::at(m, n, k, l) <= oracle::at(s, n, k, l)) {
                        continue;
                    }
                    const dbm::RawBound ukj = oracle::at(u.m, n, k, j);
                    const dbm::RawBound uil = oracle::at(u.m, n, i, l);
                    dbm::RawBound p = oracle::at(u.m, n, k, l);
                    if (dbm::isFinite(ukj) && dbm::isFinite(uil)) {
                        p = std::min(p, dbm::rawAdd(dbm::rawAdd(ukj, c), uil));
                    }
                    if (p > oracle::at(s, n, k, l)) {
                        return PIECE_OUTSIDE;
                    }
                }
            }
        }
    }
    result = u;
    return MERGED;
}

// Pairs of zones for the merge: halves of one zone split along a bound
// (often a diagonal one), touching, overlapping on the boundary, with a
// gap, or with one half cut further; a zone and one inside it; equal
// zones; and unrelated random zones with small constants, so that many of
// them touch or overlap.
std::vector<std::pair<Zone, Zone>> mergePairs(std::mt19937& rng, uint32_t dim, size_t count)
{
    std::vector<std::pair<Zone, Zone>> pairs;
    auto closed = [dim](Matrix& m) { return oracle::referenceClose(m, dim); };
    while (pairs.size() < count) {
        const uint32_t kind = rng() % 6;
        const int32_t maxC = rng() % 8 == 0 ? 40000 : 6;
        const Matrix whole = oracle::randomDbm(rng, dim, maxC, rng() % (dim + 2));
        dbm::ClockConstraint c = oracle::randomConstraint(rng, dim, maxC);
        if (kind < 2 && dim >= 3) {
            // Along a difference of two clocks.
            c.i = int32_t(1 + rng() % (dim - 1));
            c.j = int32_t(1 + rng() % (dim - 2));
            if (c.j >= c.i) {
                ++c.j;
            }
        }
        if (kind < 4) {
            Matrix below = whole;
            Matrix above = whole;
            dbm::RawBound& bound = oracle::at(below, dim, c.i, c.j);
            bound = std::min(bound, c.value);
            // Touching exactly, sharing the boundary, or apart.
            dbm::RawBound back = dbm::rawNegate(c.value);
            const uint32_t gap = rng() % 4;
            if (gap == 1) {
                back = dbm::rawRelax(back);
            } else if (gap == 2) {
                back = dbm::rawShift(back, -1);
            }
            dbm::RawBound& other = oracle::at(above, dim, c.j, c.i);
            other = std::min(other, back);
            if (kind == 3) {
                const dbm::ClockConstraint cut = oracle::randomConstraint(rng, dim, maxC);
                dbm::RawBound& e = oracle::at(rng() % 2 ? below : above, dim, cut.i, cut.j);
                e = std::min(e, cut.value);
            }
            if (closed(below) && closed(above)) {
                pairs.push_back({{below, dim}, {above, dim}});
            }
        } else if (kind == 4) {
            Matrix inner = whole;
            dbm::RawBound& e = oracle::at(inner, dim, c.i, c.j);
            e = std::min(e, c.value);
            if (closed(inner)) {
                pairs.push_back({{inner, dim}, {whole, dim}});
                pairs.push_back({{whole, dim}, {whole, dim}});
            }
        } else {
            pairs.push_back({{whole, dim}, {oracle::randomDbm(rng, dim, 3, rng() % (dim + 2)), dim}});
        }
        if (!pairs.empty() && rng() % 2 == 0) {
            std::swap(pairs.back().first, pairs.back().second);
        }
    }
    return pairs;
}

// Pairs of zones that differ only by a boundary each: one zone with one
// of its bounds made strict (or moved in by one), the other with another
// bound so; their union misses the points where both bounds are tight,
// if the zone has any.  The other bounds agree, so the pair pre-test lets
// most of them through to the pieces.
std::vector<std::pair<Zone, Zone>> cornerPairs(std::mt19937& rng, uint32_t dim, size_t count)
{
    std::vector<std::pair<Zone, Zone>> pairs;
    for (size_t tries = 0; pairs.size() < count && tries < 100 * count; ++tries) {
        const Matrix whole = oracle::randomDbm(rng, dim, 6, dim + rng() % (dim + 2));
        auto cut = [&](Matrix m) {
            const dbm::ClockConstraint c = oracle::randomConstraint(rng, dim, 1);
            dbm::RawBound& e = oracle::at(m, dim, c.i, c.j);
            if (dbm::isFinite(e)) {
                e = rng() % 2 == 0 ? dbm::rawTighten(e) : dbm::rawShift(e, -1);
            }
            return m;
        };
        Matrix a = cut(whole);
        Matrix b = cut(whole);
        if (oracle::referenceClose(a, dim) && oracle::referenceClose(b, dim)) {
            pairs.push_back({{a, dim}, {b, dim}});
        }
    }
    return pairs;
}

// The zone moved by t time units: every clock later by t.  Moving keeps a
// zone closed and the union of two zones convex or not.
Zone delayedBy(Zone z, int32_t t)
{
    for (uint32_t i = 1; i < z.dim; ++i) {
        dbm::RawBound& upper = oracle::at(z.m, z.dim, i, 0);
        if (dbm::isFinite(upper)) {
            upper = dbm::rawShift(upper, t);
        }
        dbm::RawBound& lower = oracle::at(z.m, z.dim, 0, i);
        lower = dbm::rawShift(lower, -t);
    }
    return z;
}

// Pairs moved so that their bounds on single clocks lie about the range
// that the entries' summaries hold as they are (raw bounds from -126 to
// 125): the same answers as the reference test on either side of it,
// whether the storage keeps the summaries or leaves them to the caller,
// and the merge is given the caller's copy (taken while the stored zone
// is not decoded) or not.
TEST(ZoneStorage, MergeAtTheLimitsOfTheSummaries)
{
    std::mt19937 rng(32);
    for (uint32_t dim : {2u, 3u, 5u, 9u}) {
        const std::vector<std::pair<Zone, Zone>> pairs = mergePairs(rng, dim, 60);
        size_t merged = 0;
        size_t kept = 0;
        for (int kind : KINDS) {
            for (int mode = 0; mode < 4; ++mode) {
                const bool own = mode < 2;
                const bool withCopy = mode % 2 == 1;
                Fixture f(kind);
                if (!own) {
                    f.s.leaveSummariesToCaller();
                }
                std::vector<int8_t> copy;
                for (int32_t t = 56; t <= 70; ++t) {
                    for (const auto& pair : pairs) {
                        const Zone given = delayedBy(pair.first, t);
                        const Zone stored = delayedBy(pair.second, t);
                        SCOPED_TRACE("dimension " + std::to_string(dim) + " kind " +
                                     std::to_string(kind) + " mode " + std::to_string(mode) +
                                     "\ngiven " + oracle::show(given.m, dim) + "\nstored " +
                                     oracle::show(stored.m, dim));
                        Zone expected;
                        const bool convex = referenceMerge(given, stored, expected) == MERGED;
                        (convex ? merged : kept) += 1;
                        dbm::dbm_t d = given.dbm();
                        const handle_t h = f.store(stored);
                        ASSERT_EQ(f.s.summarySize(), dim * (dim - 1));
                        copy.resize(f.s.summarySize());
                        f.s.uncache(h);
                        f.s.copySummary(h, copy.data());
                        ASSERT_EQ(withCopy ? f.s.mergeIfConvex(d, h, copy.data())
                                           : f.s.mergeIfConvex(d, h),
                                  convex);
                        ASSERT_EQ(zoneOf(d), convex ? expected : given);
                    }
                }
            }
        }
        EXPECT_GT(merged, 0u) << "dimension " << dim;
        EXPECT_GT(kept, 0u) << "dimension " << dim;
    }
}

// Zones whose minimal graphs hold every difference of two clocks (more
// bounds than the decode cache keeps beside a matrix), merged twice each,
// decoded and not: the same answers as the reference test.
TEST(ZoneStorage, MergeWithDenseGraphs)
{
    const uint32_t dim = 12;
    auto dense = [&](int32_t top, int32_t spread) {
        Matrix m = oracle::initMatrix(dim);
        for (uint32_t i = 1; i < dim; ++i) {
            oracle::at(m, dim, i, 0) = dbm::rawLE(top);
            for (uint32_t j = 1; j < dim; ++j) {
                if (i != j) {
                    oracle::at(m, dim, i, j) = dbm::rawLE(spread);
                }
            }
        }
        EXPECT_TRUE(oracle::referenceClose(m, dim));
        return Zone{m, dim};
    };
    auto cut = [&](Zone z, uint32_t i, uint32_t j, int32_t bound) {
        oracle::at(z.m, dim, i, j) = std::min(oracle::at(z.m, dim, i, j), dbm::rawLE(bound));
        EXPECT_TRUE(oracle::referenceClose(z.m, dim));
        return z;
    };
    const Zone stored = dense(10, 1);
    // Nested either way, and apart from it in order of two clocks or in
    // bounds of one.
    const std::vector<Zone> givens = {dense(12, 1),           dense(10, 2),
                                      dense(5, 1),            cut(dense(12, 2), 1, 2, -1),
                                      cut(dense(20, 1), 0, 3, -11), cut(dense(12, 1), 0, 1, -11),
                                      cut(dense(10, 3), 2, 1, -2)};
    // A second stored zone, so that a graph kept for one cannot stand
    // for the other.
    const Zone other = cut(dense(14, 1), 0, 1, -3);
    for (int kind : KINDS) {
        SCOPED_TRACE(kind);
        Fixture f(kind);
        const handle_t hs[2] = {f.store(stored), f.store(other)};
        size_t merged = 0;
        for (int round = 0; round < 4; ++round) {
            for (const Zone& given : givens) {
                for (int which = 0; which < 2; ++which) {
                    const Zone& s = which == 0 ? stored : other;
                    if (round == 2) {
                        f.evict(hs[which]);
                    }
                    Zone expected;
                    const bool convex = referenceMerge(given, s, expected) == MERGED;
                    merged += convex ? 1 : 0;
                    dbm::dbm_t d = given.dbm();
                    ASSERT_EQ(f.s.mergeIfConvex(d, hs[which]), convex)
                        << "round " << round << " stored " << which;
                    ASSERT_EQ(zoneOf(d), convex ? expected : given);
                }
            }
        }
        EXPECT_GT(merged, 0u);
        EXPECT_LT(merged, 8 * givens.size());
    }
}

// The merge against the reference union test on random zones of
// dimensions 2 to 20 (small ones decoded for the test, large ones not),
// split pairs and corner pairs:
// the same answer and the same zone every time, for every storage kind,
// the stored zone decoded or still encoded, the given one fresh, just
// stored or restored.
TEST(ZoneStorage, MergeMatchesReferenceUnionTest)
{
    std::mt19937 rng(30);
    std::mt19937 cornerRng(31);
    for (uint32_t dim = 2; dim <= DBMStorage::LAZY_MERGE_DIMENSION + 4; ++dim) {
        std::vector<std::pair<Zone, Zone>> pairs = mergePairs(rng, dim, 150);
        const size_t split = pairs.size();
        const std::vector<std::pair<Zone, Zone>> corners = cornerPairs(cornerRng, dim, 100);
        pairs.insert(pairs.end(), corners.begin(), corners.end());
        // Unions larger than both zones, and unions found not convex only
        // by the pieces: of the split pairs [0] and of the corners [1].
        size_t grown[2] = {0, 0};
        size_t outside[2] = {0, 0};
        for (int kind : KINDS) {
            Fixture f(kind);
            for (size_t p = 0; p < pairs.size(); ++p) {
                const Zone& given = pairs[p].first;
                const Zone& stored = pairs[p].second;
                SCOPED_TRACE("dimension " + std::to_string(dim) + " kind " + std::to_string(kind) +
                             "\ngiven " + oracle::show(given.m, dim) + "\nstored " +
                             oracle::show(stored.m, dim));
                const handle_t h = f.store(stored);
                if (p % 2 == 1) {
                    f.evict(h);
                }
                Zone expected;
                const MergeOutcome outcome = referenceMerge(given, stored, expected);
                const bool convex = outcome == MERGED;
                const size_t part = p < split ? 0 : 1;
                grown[part] += convex && !(expected == given) && !(expected == stored) ? 1 : 0;
                outside[part] += outcome == PIECE_OUTSIDE ? 1 : 0;
                // The given zone as it is, just stored, or restored from the
                // storage, as a search merges them.
                dbm::dbm_t d = given.dbm();
                if (p % 3 != 0) {
                    const handle_t g = f.store(given);
                    if (p % 3 == 2) {
                        f.s.restore(d, g);
                    }
                }
                ASSERT_EQ(f.s.mergeIfConvex(d, h), convex);
                ASSERT_EQ(zoneOf(d), convex ? expected : given);
                ASSERT_EQ(f.restore(h), stored);
            }
        }
        // Both come up often enough to compare; with one clock the pre-test
        // decides alone.
        EXPECT_GE(grown[0], split / 4) << "dimension " << dim;
        EXPECT_GE(outside[0], dim >= 3 ? split / 10 : 0) << "dimension " << dim;
        EXPECT_GE(outside[1], dim >= 3 ? 1u : 0u) << "dimension " << dim;
    }
}

} // namespace

namespace {

// One zone merged with the stored zones of a discrete state one after
// another, as the merge walk does, growing as it merges: the summaries'
// test keeps where it last found a gap from one candidate to the next,
// and works out the zone's graph only for the few candidates it leaves.
// Every answer and union is the reference test's, given the caller's
// copies of the summaries or not, and the zone grown last stores and
// restores as itself (its graph, worked out late or not at all, encodes
// it).  A walk that asks the summaries' test itself (mergeGapTest, asked
// again after each merge) and merges what it leaves without the copies
// answers the same.
TEST(ZoneStorage, MergeWalksOfOneZoneMatchTheReferenceUnionTest)
{
    std::mt19937 rng(33);
    for (uint32_t dim : {3u, 6u, 8u, 9u, 13u, 15u}) {
        const std::vector<std::pair<Zone, Zone>> pairs = mergePairs(rng, dim, 40);
        size_t merged = 0;
        for (int kind : KINDS) {
            for (const int way : {0, 1, 2}) {
                const bool withCopies = way != 0;
                const bool ownTest = way == 2;
                SCOPED_TRACE("dimension " + std::to_string(dim) + " kind " +
                             std::to_string(kind) + (withCopies ? " with copies" : "") +
                             (ownTest ? ", the walk's own gap test" : ""));
                Fixture f(kind);
                if (withCopies) {
                    f.s.leaveSummariesToCaller();
                }
                std::vector<handle_t> stored;
                std::vector<std::vector<int8_t>> copies;
                for (const auto& pair : pairs) {
                    stored.push_back(f.store(pair.second));
                    copies.emplace_back(f.s.summarySize());
                    f.s.copySummary(stored.back(), copies.back().data());
                }
                for (size_t g = 0; g < pairs.size(); g += 3) {
                    Zone current = pairs[g].first;
                    dbm::dbm_t d = current.dbm();
                    storage::MergeGapTest* gaps = ownTest ? f.s.mergeGapTest(d) : nullptr;
                    EXPECT_EQ(gaps != nullptr,
                              ownTest && dim < DBMStorage::SUMMARY_DIMENSION_LIMIT);
                    for (size_t k = 0; k < stored.size(); ++k) {
                        Zone expected;
                        const bool convex =
                            referenceMerge(current, pairs[k].second, expected) == MERGED;
                        merged += convex ? 1 : 0;
                        const bool answer =
                            gaps != nullptr
                                ? !gaps->showsGap(copies[k].data()) &&
                                      f.s.mergeIfConvex(d, stored[k], nullptr)
                            : withCopies ? f.s.mergeIfConvex(d, stored[k], copies[k].data())
                                         : f.s.mergeIfConvex(d, stored[k]);
                        ASSERT_EQ(answer, convex) << "zone " << g << " candidate " << k;
                        if (convex && ownTest) {
                            gaps = f.s.mergeGapTest(d);
                        }
                        if (convex) {
                            current = expected;
                        }
                        ASSERT_EQ(zoneOf(d), current);
                    }
                    const handle_t h = f.s.store(d, current.hash());
                    EXPECT_EQ(f.restore(h), current);
                    f.s.release(h);
                }
            }
        }
        EXPECT_GT(merged, 0u) << "dimension " << dim;
    }
}

// The summaries' test keeps the places of the last few gaps it found and
// tries them first: walks in both directions over the same candidates meet
// the kept places in other orders, and a clear followed by zones of fewer
// clocks leaves no kept place beyond the new, shorter summaries.  Every
// answer is the reference test's.
TEST(ZoneStorage, MergeWalksKeepGapPlacesAcrossOrdersAndClears)
{
    std::mt19937 rng(37);
    Fixture f(1);
    size_t merged = 0;
    for (uint32_t dim : {13u, 4u, 9u, 3u, 15u, 6u}) {
        SCOPED_TRACE("dimension " + std::to_string(dim));
        f.s.clear();
        const std::vector<std::pair<Zone, Zone>> pairs = mergePairs(rng, dim, 30);
        std::vector<handle_t> stored;
        for (const auto& pair : pairs) {
            stored.push_back(f.store(pair.second));
        }
        for (const bool backwards : {false, true}) {
            for (size_t g = 0; g < pairs.size(); g += 2) {
                Zone current = pairs[g].first;
                dbm::dbm_t d = current.dbm();
                for (size_t t = 0; t < stored.size(); ++t) {
                    const size_t k = backwards ? stored.size() - 1 - t : t;
                    Zone expected;
                    const bool convex = referenceMerge(current, pairs[k].second, expected) == MERGED;
                    merged += convex ? 1 : 0;
                    ASSERT_EQ(f.s.mergeIfConvex(d, stored[k]), convex)
                        << "zone " << g << " candidate " << k << (backwards ? " backwards" : "");
                    if (convex) {
                        current = expected;
                    }
                }
            }
        }
        for (handle_t h : stored) {
            f.s.release(h);
        }
    }
    EXPECT_GT(merged, 0u);
}

// The summaries' test, handed the summary of another zone than the one
// stored, rejects the candidate exactly when some bound (k, l) that the
// subject d exceeds and some bound (a, b) of d that the summary exceeds
// show a gap: the piece of the least hull beyond (k, l) reaches past d's
// bound (a, b).  Searched here over every two places of the summary, so
// that the table of places, the test's search order and the place it
// keeps from one candidate to the next answer as the whole search does;
// the stored zone is d itself, which merges whenever the test lets it.
TEST(ZoneStorage, SummaryGapTestMatchesASearchOfEveryTwoBounds)
{
    std::mt19937 rng(35);
    auto least = [](int8_t q) {
        return q == 127 ? dbm::RAW_INFINITY : q == -127 ? dbm::RAW_LOWEST : dbm::RawBound(q);
    };
    auto greatest = [](int8_t q) {
        return q == 127 ? dbm::RAW_INFINITY : q == 126 ? dbm::RAW_INFINITY - 1 : dbm::RawBound(q);
    };
    // a + c + b > limit on raw bounds, a and b perhaps none.
    auto exceeds = [](int64_t a, int64_t c, int64_t b, int64_t limit) {
        if (a >= dbm::RAW_INFINITY || b >= dbm::RAW_INFINITY) {
            return true;
        }
        const int64_t ac = a + c - ((a | c) & 1);
        return ac + b - ((ac | b) & 1) > limit;
    };
    size_t gaps = 0;
    size_t none = 0;
    // Every dimension: the summaries' comparison takes blocks of sixteen
    // codes, whole words of 64, and the last sixteen codes over the end,
    // in a different mix for each size.
    for (uint32_t dim = 3; dim < DBMStorage::SUMMARY_DIMENSION_LIMIT; ++dim) {
        const std::vector<std::pair<Zone, Zone>> pairs = mergePairs(rng, dim, 30);
        Fixture f(1);
        std::vector<std::vector<int8_t>> summaries;
        for (const auto& pair : pairs) {
            const handle_t h = f.store(pair.second);
            summaries.emplace_back(f.s.summarySize());
            f.s.copySummary(h, summaries.back().data());
        }
        auto place = [dim](uint32_t i, uint32_t j) { return i * (dim - 1) + j - (j > i ? 1 : 0); };
        for (size_t g = 0; g < pairs.size(); g += 2) {
            const Zone& subject = pairs[g].first;
            const handle_t h = f.store(subject);
            std::vector<int8_t> own(f.s.summarySize());
            f.s.copySummary(h, own.data());
            dbm::dbm_t d = subject.dbm();
            for (size_t k = 0; k < summaries.size(); ++k) {
                const std::vector<int8_t>& s = summaries[k];
                auto hull = [&](uint32_t i, uint32_t j) {
                    return i == j ? dbm::RAW_LE_ZERO
                                  : std::max(oracle::at(subject.m, dim, i, j), least(s[place(i, j)]));
                };
                bool gap = false;
                for (uint32_t kk = 0; kk < dim && !gap; ++kk) {
                    for (uint32_t l = 0; l < dim && !gap; ++l) {
                        if (kk == l || s[place(kk, l)] >= own[place(kk, l)]) {
                            continue;
                        }
                        const dbm::RawBound c =
                            std::min(dbm::rawNegate(greatest(s[place(kk, l)])), hull(l, kk));
                        for (uint32_t a = 0; a < dim && !gap; ++a) {
                            for (uint32_t b = 0; b < dim && !gap; ++b) {
                                gap = a != b && s[place(a, b)] > own[place(a, b)] &&
                                      exceeds(hull(a, l), c, hull(kk, b),
                                              oracle::at(subject.m, dim, a, b));
                            }
                        }
                    }
                }
                (gap ? gaps : none) += 1;
                ASSERT_EQ(f.s.mergeIfConvex(d, h, s.data()), !gap)
                    << "dimension " << dim << " zone " << g << " summary " << k << "\n"
                    << oracle::show(subject.m, dim) << "\n"
                    << oracle::show(pairs[k].second.m, dim);
                ASSERT_EQ(zoneOf(d), subject);
            }
            f.s.release(h);
        }
    }
    EXPECT_GT(gaps, 100u);
    EXPECT_GT(none, 100u);
}

// The summary of a zone codes each bound off the diagonal in one byte,
// row by row: as it is from -126 to 125, 126 for a larger finite bound,
// 127 for none and -127 for a smaller bound; zones of every dimension
// with summaries, about those limits and far beyond them.
TEST(ZoneStorage, SummariesCodeBoundsAboutTheirLimits)
{
    std::mt19937 rng(34);
    auto code = [](dbm::RawBound r) {
        if (r >= dbm::RAW_INFINITY) {
            return int8_t(127);
        }
        return int8_t(std::max<dbm::RawBound>(-127, std::min<dbm::RawBound>(r, 126)));
    };
    for (uint32_t dim = 2; dim < DBMStorage::SUMMARY_DIMENSION_LIMIT; ++dim) {
        for (const bool own : {true, false}) {
            Fixture f(3);
            if (!own) {
                f.s.leaveSummariesToCaller();
            }
            for (int round = 0; round < 40; ++round) {
                const int32_t maxC = round % 4 == 0 ? 40000 : 3;
                Zone z{oracle::randomDbm(rng, dim, maxC, rng() % (dim + 2)), dim};
                z = delayedBy(z, round % 4 == 0 ? 0 : 58 + int32_t(rng() % 8));
                const handle_t h = f.store(z);
                ASSERT_EQ(f.s.summarySize(), dim * (dim - 1));
                std::vector<int8_t> summary(f.s.summarySize());
                f.s.copySummary(h, summary.data());
                std::vector<int8_t> expected;
                for (uint32_t i = 0; i < dim; ++i) {
                    for (uint32_t j = 0; j < dim; ++j) {
                        if (i != j) {
                            expected.push_back(code(oracle::at(z.m, dim, i, j)));
                        }
                    }
                }
                ASSERT_EQ(summary, expected) << "dimension " << dim << "\n" << oracle::show(z.m, dim);
            }
        }
    }
}

} // namespace

namespace {

// A zone related to z: z itself, z cut by a random constraint, or the hull
// of z and another zone; then the pair moved so that single-clock bounds
// lie about the summaries' clamped codes, where equal codes need not be
// equal bounds.
std::pair<Zone, Zone> relatedPair(std::mt19937& rng, uint32_t dim)
{
    const Zone z{oracle::randomDbm(rng, dim, 4, rng() % (dim + 2)), dim};
    Zone other = z;
    switch (rng() % 4) {
    case 0:
        break;
    case 1: {
        const dbm::ClockConstraint c = oracle::randomConstraint(rng, dim, 4);
        dbm::RawBound& bound = oracle::at(other.m, dim, c.i, c.j);
        bound = std::min(bound, c.value);
        if (!oracle::referenceClose(other.m, dim)) {
            other = z;
        }
        break;
    }
    case 2:
        other = hullOf(z, {oracle::randomDbm(rng, dim, 4, rng() % (dim + 2)), dim});
        break;
    default:
        other = {oracle::randomDbm(rng, dim, 4, rng() % (dim + 2)), dim};
        break;
    }
    const int32_t t = rng() % 3 == 0 ? 0 : 58 + int32_t(rng() % 8);
    return rng() % 2 == 0 ? std::make_pair(delayedBy(z, t), delayedBy(other, t))
                          : std::make_pair(delayedBy(other, t), delayedBy(z, t));
}

// The relation told from two summaries, where they can tell it, is the
// relation of the zones: every dimension with summaries (the short ones
// compared byte by byte), exact and not.
TEST(ZoneStorage, RelationsFromSummariesMatchTheReference)
{
    std::mt19937 rng(35);
    for (uint32_t dim = 2; dim < DBMStorage::SUMMARY_DIMENSION_LIMIT; ++dim) {
        for (const bool exact : {true, false}) {
            Fixture f(3);
            f.s.leaveSummariesToCaller();
            f.setExact(exact);
            std::vector<int> outcomes(4);
            for (int round = 0; round < 200 && !HasFailure(); ++round) {
                const auto pair = relatedPair(rng, dim);
                const Zone& given = pair.first;
                const Zone& stored = pair.second;
                const handle_t h = f.store(stored);
                std::vector<int8_t> own(f.s.summarySize());
                std::vector<int8_t> theirs(f.s.summarySize());
                ASSERT_TRUE(f.s.summariseDbm(given.dbm(), own.data()));
                f.s.copySummary(h, theirs.data());
                if (rng() % 2 == 0) {
                    f.evict(h);
                }
                const Relation expected = referenceRelation(given, stored, exact);
                ASSERT_EQ(f.s.relationSummarised(given.dbm(), own.data(), h, theirs.data()),
                          expected)
                    << "dimension " << dim << "\n"
                    << oracle::show(given.m, dim) << oracle::show(stored.m, dim);
                ++outcomes[expected];
            }
            // The pairs reach every answer the relation has.
            for (int r = 0; r < 4; ++r) {
                EXPECT_TRUE(outcomes[r] > 0 || (!exact && r != dbm::SUBSET && r != dbm::DIFFERENT))
                    << "dimension " << dim << " no pair of relation " << r;
            }
        }
    }
}

// Once a zone of another dimension is stored, its summary of zeros says
// nothing about equal bounds: a zone whose codes all lie above zero is not
// taken to hold it.
TEST(ZoneStorage, RelationsFromSummariesWithZonesOfAnotherDimension)
{
    for (const bool exact : {true, false}) {
        Fixture f(3);
        f.s.leaveSummariesToCaller();
        f.setExact(exact);
        f.store(box(0, 3, 1, 4));
        const Zone unbounded{oracle::initMatrix(3), 3};
        const handle_t other = f.store(interval(2, 5));
        std::vector<int8_t> own(f.s.summarySize());
        std::vector<int8_t> theirs(f.s.summarySize());
        ASSERT_TRUE(f.s.summariseDbm(unbounded.dbm(), own.data()));
        f.s.copySummary(other, theirs.data());
        EXPECT_EQ(f.s.relationSummarised(unbounded.dbm(), own.data(), other, theirs.data()),
                  dbm::DIFFERENT);
        EXPECT_FALSE(f.s.summariseDbm(interval(2, 5).dbm(), own.data()));
    }
}

// Where the summaries tell few relations (bounds beyond the codes' range)
// the storage stops summarising for a while, and takes it up again.
TEST(ZoneStorage, SummariesRestWhileTheyTellFewRelations)
{
    Fixture f(3);
    f.s.leaveSummariesToCaller();
    const Zone far = interval(70, 80);
    const handle_t h = f.store(far);
    std::vector<int8_t> own(f.s.summarySize());
    std::vector<int8_t> theirs(f.s.summarySize());
    f.s.copySummary(h, theirs.data());
    ASSERT_TRUE(f.s.summariseDbm(far.dbm(), own.data()));
    for (uint32_t k = 0; k < DBMStorage::SUMMARY_ROUND; ++k) {
        ASSERT_EQ(f.s.relationSummarised(far.dbm(), own.data(), h, theirs.data()), dbm::EQUAL);
    }
    uint32_t declined = 0;
    while (!f.s.summariseDbm(far.dbm(), own.data()) && declined <= DBMStorage::SUMMARY_REST) {
        ++declined;
    }
    EXPECT_EQ(declined, DBMStorage::SUMMARY_REST);
    EXPECT_EQ(f.s.relationSummarised(interval(69, 80).dbm(), own.data(), h, theirs.data()),
              dbm::SUPERSET);
}

} // namespace
