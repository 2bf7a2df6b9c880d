/*
 * Checks the storage that keeps each distinct vector of integers or location indices once and
 * names it by a 32-bit handle. Callers pass the values with their hash; the storage returns the
 * handle of an equal vector or makes a new one, and the handle later serves to restore or compare.
 * The plain kind puts every non-empty vector into an entry, while the compressing kind packs short
 * vectors into the handle itself. Fixed cases pin the bit layout and the entry sizes, and random
 * runs compare both kinds with a map of copies.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "base/hash.h"
#include "base/object.h"
#include "runtime/storage/discrete_storage.h"

namespace {

using storage::CompressIntStorage;
using storage::CopyIntStorage;
using storage::DiscreteStorage;
using storage::handle_t;
typedef std::vector<int32_t> Values;
typedef std::vector<uint32_t> Indices;

// Lookups rely on equal vectors arriving with equal hashes, so the hash depends on the values
// alone and starts from 0 each time.
uint32_t hashOf(const Values& v)
{
    return base::hashWords(v.data(), uint32_t(v.size()), 0);
}

uint32_t hashOf(const Indices& v)
{
    return base::hashWords(v.data(), uint32_t(v.size()), 0);
}

handle_t store(DiscreteStorage& s, const Values& v)
{
    return s.storeIntegers(v.data(), uint32_t(v.size()), hashOf(v));
}

handle_t storeIndices(DiscreteStorage& s, const Indices& v)
{
    return s.storeLocationIndices(v.data(), uint32_t(v.size()), hashOf(v));
}

Values restore(DiscreteStorage& s, handle_t h)
{
    // The extra element holds a marker that shows a write past the length. It also keeps out[n]
    // valid for the empty vector.
    Values out(s.sizeOf(h) + 1, 12345);
    const uint32_t n = s.restoreIntegers(out.data(), h);
    EXPECT_EQ(out[n], 12345) << "wrote past the length";
    out.resize(n);
    return out;
}

Indices restoreIndices(DiscreteStorage& s, handle_t h)
{
    Indices out(s.sizeOf(h));
    out.resize(s.restoreLocationIndices(out.data(), h));
    return out;
}

Values repeat(uint32_t n, int32_t v)
{
    return Values(n, v);
}

// 0, 1, 0, 1, ... (not all equal, one bit each)
Values alternating(uint32_t n)
{
    Values v(n);
    for (uint32_t i = 0; i < n; ++i) {
        v[i] = int32_t(i & 1);
    }
    return v;
}

// Expected: a stored entry (tag 0, not 0); no case expects this handle.
const handle_t ENTRY = ~0u;

// The forms of integer vectors in a CompressIntStorage; handles worked out
// by hand from the tag layout.
TEST(CompressIntStorage, IntegerHandleForms)
{
    // The two lowest bits are the tag. Tag 1 means equal values of 0 or -1: the count starts at
    // bit 2 and bit 31 marks -1, so five zeros give 5 * 4 + 1 = 21. Tag 2 means packed fields:
    // bits 2 and 3 choose width 1, 2, 4 or 8, then come 5, 4, 3 or 2 bits of count, then the
    // values, first one lowest.
    struct Case {
        const char* what;
        // Neighbouring cases sit on either side of a limit. Tag, width and count take 9 bits at
        // width 1, which leaves 23 fields; width 2 has room for 12 values, width 4 for 6 and width
        // 8 for 3. Fields are signed, so one bit covers 0 and -1, and a 1 already needs two.
        Values values;
        // For 1 0 1 the parts are tag 2, width 1 << 2, count 3 << 4 and the ones at 1 << 8 and 1
        // << 12, together 0x1136. A single value uses the width 8 form with count 0 and a signed
        // 26-bit field from bit 6: 7 * 64 + 14 = 462. 2^25 no longer fits and goes to an entry.
        handle_t handle;
    } cases[] = {
        {"empty", {}, 0},
        {"five zeros", repeat(5, 0), 21},
        {"five times -1", repeat(5, -1), 0x80000015u},
        {"-1 alone", {-1}, 0x80000005u},
        {"single 7", {7}, 462},
        {"single 2^24", {1 << 24}, 1073741838u},
        {"single -2^25", {-(1 << 25)}, 0x8000000Eu},
        {"single 2^25", {1 << 25}, ENTRY},
        {"1 0 1, width 2", {1, 0, 1}, 0x1136},
        {"0 -1 0, width 1", {0, -1, 0}, 1074},
        {"5 -3, width 4", {5, -3}, 27306},
        {"100 -100 3, width 8", {100, -100, 3}, 15145278u},
        {"23 one-bit values", {0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1,
                               0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0}, 0x55555572u},
        {"24 values 0 and 1", alternating(24), ENTRY},
        {"12 two-bit values", {1, -2, 1, -2, 1, -2, 1, -2, 1, -2, 1, -2}, 0x999999C6u},
        {"13 two-bit values", {1, -2, 1, -2, 1, -2, 1, -2, 1, -2, 1, -2, 1}, ENTRY},
        {"6 four-bit values", {7, -8, 7, -8, 7, -8}, 0x43C3C3EAu},
        {"7 four-bit values", {7, -8, 7, -8, 7, -8, 7}, ENTRY},
        {"3 eight-bit values", {1, 2, 100}, 0x1900807Eu},
        {"4 eight-bit values", {1, 2, 3, 100}, ENTRY},
        {"large values", {100000, -7}, ENTRY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new storage for each case, so that size() and usedBytes() speak of this vector alone.
        CompressIntStorage s(nullptr, 0);
        const handle_t h = store(s, c.values);
        if (c.handle == ENTRY) {
            EXPECT_EQ(h & 3, 0u);
            EXPECT_NE(h, 0u);
            EXPECT_EQ(s.size(), 1u);
        } else {
            EXPECT_EQ(h, c.handle);
            EXPECT_EQ(s.size(), 0u) << "an immediate takes no entry";
            EXPECT_EQ(s.usedBytes(), 0u);
        }
        EXPECT_EQ(s.sizeOf(h), c.values.size());
        EXPECT_EQ(restore(s, h), c.values);
        EXPECT_TRUE(s.equalIntegers(c.values.data(), uint32_t(c.values.size()), h));
        EXPECT_EQ(store(s, c.values), h) << "the same vector gives the same handle";
        // Flipping the lowest bit changes a value and dropping the last element changes the
        // length; both must be noticed. The empty vector has no last element to change.
        if (!c.values.empty()) {
            Values other = c.values;
            other.back() ^= 1;
            EXPECT_FALSE(s.equalIntegers(other.data(), uint32_t(other.size()), h));
            other.pop_back();
            EXPECT_FALSE(s.equalIntegers(other.data(), uint32_t(other.size()), h));
        }
    }
}

TEST(CompressIntStorage, LocationHandleForms)
{
    Indices ramp(23);
    for (uint32_t i = 0; i < 23; ++i) {
        ramp[i] = i;
    }
    // Location fields are unsigned, so 200 fits eight bits. Tag 3 keeps differences, the first one
    // taken from 0: 3, 4, 5 becomes 3, 1, 1 in two-bit fields, and 3 + 4 + 3 * 16 + 23 * 256 =
    // 5943. A fall has no such form, so 9, 8 stays plain.
    struct Case {
        const char* what;
        Indices indices;
        handle_t handle;
    } cases[] = {
        {"single 5", {5}, 334},
        {"single 2^22", {1u << 22}, ENTRY},
        {"plain one bit", {0, 1, 1, 0}, 3138},
        {"plain eight bits", {200, 201}, 3306030},
        {"deltas of two bits", {3, 4, 5}, 5943},
        {"ramp of 23, deltas of one bit", ramp, 0xFFFFFD73u},
        {"falling: plain", {9, 8}, (2u << 4) | 10 | (9u << 7) | (8u << 11)},
    };
    struct Location {
        int tag;
    };
    // Pointers are stored as their distance from the start of this table, so it has to be longer
    // than the largest index in the cases, 2^22.
    std::vector<Location> table(1u << 23);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CompressIntStorage s(nullptr, 0);
        const handle_t h = storeIndices(s, c.indices);
        if (c.handle == ENTRY) {
            EXPECT_EQ(h & 3, 0u);
            EXPECT_NE(h, 0u);
        } else {
            EXPECT_EQ(h, c.handle);
        }
        EXPECT_EQ(restoreIndices(s, h), c.indices);
        EXPECT_TRUE(s.equalLocationIndices(c.indices.data(), uint32_t(c.indices.size()), h));
        Indices other = c.indices;
        other.back() += 1;
        EXPECT_FALSE(s.equalLocationIndices(other.data(), uint32_t(other.size()), h));
        // Through pointers into the location vector.
        std::vector<const Location*> pointers;
        for (uint32_t x : c.indices) {
            pointers.push_back(&table[x]);
        }
        const uint32_t n = uint32_t(pointers.size());
        // The same indices under the same hash, so the handle from above must come back rather
        // than that of a second entry.
        EXPECT_EQ(s.storeLocations(pointers.data(), n, hashOf(c.indices), table.data()), h);
        EXPECT_TRUE(s.equalLocations(pointers.data(), n, table.data(), h));
        std::vector<const Location*> back(n);
        EXPECT_EQ(s.restoreLocations(back.data(), h, table.data()), n);
        EXPECT_EQ(back, pointers);
    }
}

// Entry sizes show the width class, the delta form and the long count.
TEST(DiscreteStorage, EntrySizes)
{
    struct Case {
        const char* what;
        int kind;
        Values values;
        bool locations;
        // Sizes are rounded up to 8 bytes. 32767 plain values with next and header are 32769 words
        // or 131076 bytes, hence 131080. One value more also needs a count word, which makes
        // 131084 bytes, hence 131088. In the compressing kind the count outgrows the header at
        // 2048 values.
        uint64_t bytes;
    };
    Values ramp(30);
    for (uint32_t i = 0; i < 30; ++i) {
        ramp[i] = int32_t(i);
    }
    const Case cases[] = {
        // next, header, two words of 24 two-bit fields
        {"24 values of class 1", 1, alternating(24), false, 16},
        // next, header, one word of 30 one-bit deltas (plain would need 8-bit fields)
        {"30 ascending locations", 1, ramp, true, 16},
        // 128 words of fields, with and without the count word; 8-byte units
        {"2047 values: short count", 1, alternating(2047), false, 520},
        {"2048 values: long count", 1, alternating(2048), false, 528},
        {"32767 plain values: short header", 0, alternating(32767), false, 131080},
        {"32768 plain values: long header", 0, alternating(32768), false, 131088},
        {"four plain values", 0, {1, 2, 3, 4}, false, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        base::Ref<DiscreteStorage> ref(storage::makeDiscreteStorage(nullptr, 0, c.kind));
        // size() and usedBytes() are reached through CopyIntStorage, so the cast relies on each
        // kind made here deriving from it.
        CopyIntStorage& s = static_cast<CopyIntStorage&>(*ref);
        handle_t h;
        if (c.locations) {
            const Indices indices(c.values.begin(), c.values.end());
            h = storeIndices(s, indices);
            EXPECT_EQ(restoreIndices(s, h), indices);
        } else {
            h = store(s, c.values);
            EXPECT_EQ(restore(s, h), c.values);
            EXPECT_TRUE(s.equalIntegers(c.values.data(), uint32_t(c.values.size()), h));
        }
        EXPECT_EQ(s.sizeOf(h), c.values.size());
        EXPECT_EQ(s.usedBytes(), c.bytes);
    }
}

TEST(DiscreteStorage, KindsAndNames)
{
    base::Ref<DiscreteStorage> copy(storage::makeDiscreteStorage(nullptr, 0, 0));
    base::Ref<DiscreteStorage> compress(storage::makeDiscreteStorage(nullptr, 0, 1));
    // A kind other than 0 and 1 falls back to plain copies.
    base::Ref<DiscreteStorage> other(storage::makeDiscreteStorage(nullptr, 0, 7));
    EXPECT_EQ(dynamic_cast<CompressIntStorage*>(copy.get()), nullptr);
    EXPECT_NE(dynamic_cast<CompressIntStorage*>(compress.get()), nullptr);
    EXPECT_EQ(dynamic_cast<CompressIntStorage*>(other.get()), nullptr);
    EXPECT_NE(dynamic_cast<CopyIntStorage*>(other.get()), nullptr);
    EXPECT_STREQ(storage::discreteStorageName(0), "Copy integers");
    EXPECT_STREQ(storage::discreteStorageName(1), "Compress integers");
    // Plain copies keep every vector in an entry, the empty one excepted.
    const Values zeros = repeat(5, 0);
    EXPECT_EQ(store(*copy, {}), 0u);
    // The compressing kind would answer with the handle 21 and no entry.
    EXPECT_EQ(store(*copy, zeros) & 3, 0u);
    EXPECT_EQ(restore(*copy, store(*copy, zeros)), zeros);
}

TEST(DiscreteStorage, SharedAllocatorAndClear)
{
    base::Ref<base::DataAllocator> allocator(new base::DataAllocator);
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        base::Ref<DiscreteStorage> ref(storage::makeDiscreteStorage(allocator.get(), 0, kind));
        CopyIntStorage& s = static_cast<CopyIntStorage&>(*ref);
        // Four values that each need more than eight bits do not fit a handle, so both kinds make
        // an entry and size() can count it.
        const Values v = {1000, 2000, 3000, -4000};
        store(s, v);
        EXPECT_EQ(s.size(), 1u);
        s.clear();
        EXPECT_EQ(s.size(), 0u);
        EXPECT_EQ(s.usedBytes(), 0u);
        // clear() drops the entries, so a handle from before it must not be used again and a new
        // one is taken.
        const handle_t h = store(s, v);
        EXPECT_EQ(s.size(), 1u);
        EXPECT_EQ(restore(s, h), v);
        s.release(h);  // nothing: discrete entries stay
        EXPECT_EQ(restore(s, h), v);
    }
    // Both storages are gone by now and must have given up their references to the allocator; the
    // one left belongs to this test.
    EXPECT_EQ(allocator->getRefCount(), 1);
}

TEST(DiscreteStorage, MaskedVectors)
{
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        base::Ref<DiscreteStorage> s(storage::makeDiscreteStorage(nullptr, 0, kind));
        // 40 positions over two mask words; positions 3, 31, 32 and 39 selected.
        Values v(40, 0);
        v[3] = 70000;
        v[31] = -2;
        v[32] = 5;
        v[39] = 70001;
        // Position p is bit p % 32 of word p / 32: 3 and 31 lie in the first word, while 32 and 39
        // become bits 0 and 7 of the second.
        const uint32_t mask[2] = {(1u << 3) | (1u << 31), 1u | (1u << 7)};
        // The selected values are stored closed up in the order of their positions, so the handle
        // restores like a plain vector of four. The hash is the caller's choice, as long as equal
        // selections come with equal hashes.
        const handle_t h = s->storeMasked(v.data(), 40, mask, 2, 77);
        EXPECT_EQ(s->sizeOf(h), 4u);
        EXPECT_EQ(restore(*s, h), (Values{70000, -2, 5, 70001}));
        EXPECT_TRUE(s->equalMasked(v.data(), 40, h, mask, 2));
        Values changed = v;
        changed[39] = 1;
        EXPECT_FALSE(s->equalMasked(changed.data(), 40, h, mask, 2));
        changed = v;
        changed[4] = 9;  // not selected
        EXPECT_TRUE(s->equalMasked(changed.data(), 40, h, mask, 2));

        // Filled with 99 to show that restoring writes 0 to the positions the mask leaves out
        // instead of skipping them.
        Values out(40, 99);
        EXPECT_EQ(s->restoreMasked(out.data(), 40, h, mask), 4u);
        EXPECT_EQ(out, v);

        const uint32_t none[2] = {0, 0};
        EXPECT_EQ(s->storeMasked(v.data(), 40, none, 2, 77), 0u);
        EXPECT_TRUE(s->equalMasked(v.data(), 40, 0, none, 2));
        // Handle 0 has no values, so it cannot equal a selection of four.
        EXPECT_FALSE(s->equalMasked(v.data(), 40, 0, mask, 2));
        // The handle has no values to hand out, so even the four selected positions become 0.
        EXPECT_EQ(s->restoreMasked(out.data(), 40, 0, mask), 0u);
        EXPECT_EQ(out, Values(40, 0));
    }
}

TEST(DiscreteStorage, RestoreLinked)
{
    // A record names an output slot and the next record of its chain, and each stored value picks
    // a chain head in records. Value 2 leads to records[2] and fills slot 3; value 0 leads to
    // records[0] for slot 2 and on to records[3] for slot 0. Chain 1 is not stored, so slot 1 is
    // null.
    typedef DiscreteStorage::LinkedRecord Record;
    // Chains: 0 -> slots 2 and 0; 1 -> slot 1; 2 -> slot 3.
    Record records[4] = {{2, nullptr}, {1, nullptr}, {3, nullptr}, {0, nullptr}};
    records[0].next = &records[3];
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        base::Ref<DiscreteStorage> s(storage::makeDiscreteStorage(nullptr, 0, kind));
        const handle_t h = store(*s, {2, 0});
        Record* out[4] = {nullptr, nullptr, nullptr, nullptr};
        s->restoreLinked(out, records, h);
        EXPECT_EQ(out[0], &records[3]);
        EXPECT_EQ(out[1], nullptr);
        EXPECT_EQ(out[2], &records[0]);
        EXPECT_EQ(out[3], &records[2]);
    }
}

// Distinct single values beyond 2^25 are stored entries in either kind.
Values bigValue(uint32_t i)
{
    return {int32_t((1u << 26) + i)};
}

TEST(DiscreteStorage, TableDoublesAtTheLoadLimit)
{
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        base::Ref<DiscreteStorage> ref(storage::makeDiscreteStorage(nullptr, 0, kind));
        CopyIntStorage& s = static_cast<CopyIntStorage&>(*ref);
        std::vector<handle_t> handles;
        // The table starts with 65536 buckets. One entry fewer leaves it alone; the store after
        // this loop makes entries and buckets equal and doubles it.
        for (uint32_t i = 0; i < 65535; ++i) {
            handles.push_back(store(s, bigValue(i)));
        }
        EXPECT_EQ(s.bucketMask(), 0xFFFFu);
        handles.push_back(store(s, bigValue(65535)));
        EXPECT_EQ(s.bucketMask(), 0x1FFFFu);
        EXPECT_EQ(s.size(), 65536u);
        // Every chain was split correctly: each vector is found again.
        for (uint32_t i = 0; i < handles.size(); ++i) {
            // Storing again must find the old entry rather than add one, so handles survive the
            // growth and size() stays the same.
            ASSERT_EQ(store(s, bigValue(i)), handles[i]);
            ASSERT_EQ(restore(s, handles[i]), bigValue(i));
        }
        EXPECT_EQ(s.size(), 65536u);
    }
}

// With the largest load shift the table doubles at every store, up to
// 2^26 buckets and no further.
TEST(DiscreteStorage, TableStopsGrowingAt2To26Buckets)
{
    CopyIntStorage s(nullptr, 40);
    std::vector<handle_t> handles;
    uint32_t mask = 0xFFFF;
    // Ten doublings lead from 2^16 to 2^26 buckets, so the last two of the twelve stores show that
    // the table then stays as it is.
    for (uint32_t i = 0; i < 12; ++i) {
        handles.push_back(store(s, bigValue(i)));
        mask = mask < 0x3FFFFFF ? 2 * mask + 1 : mask;
        ASSERT_EQ(s.bucketMask(), mask);
    }
    EXPECT_EQ(mask, 0x3FFFFFFu);
    for (uint32_t i = 0; i < handles.size(); ++i) {
        EXPECT_EQ(store(s, bigValue(i)), handles[i]);
    }
}

// Stored entries and handles pack values into fields of a few bits; a
// vector is equal to one only when each of its values fits its field.
// Each case stores `stored` in the form given (tag: 0 an entry, 2 packed
// or 3 deltas in the handle) and asks about `asked`, whose differing
// values (or differences, in the delta forms) keep the low bits of the
// stored fields.
TEST(CompressIntStorage, ValuesBeyondTheirFieldsAreNotEqual)
{
    struct Case {
        const char* what;
        bool locations;
        handle_t tag;
        std::vector<int32_t> stored;
        // -4 and 12 share the low four bits 1100, and 7 and -9 share 0111, so comparing cut-off
        // fields alone would call them equal. In the delta cases 9 to 30 is 21 = 5 + 16, and 22 to
        // 11 is -11, whose low four bits are again those of 5.
        std::vector<int32_t> asked;
        bool equal;
    } cases[] = {
        {"integers, four-bit fields", false, 0, {1, -2, 3, -4, 5, -6, 7}, {1, -2, 3, -4, 5, -6, 7},
         true},
        {"integers, a value 16 up", false, 0, {1, -2, 3, -4, 5, -6, 7}, {1, -2, 3, 12, 5, -6, 7},
         false},
        {"integers, a value 2^32 - 16 off", false, 0, {1, -2, 3, -4, 5, -6, 7},
         {1, -2, 3, -4, 5, -6, -9}, false},
        {"integers, two-bit fields, last 4 up", false, 0, alternating(26), [] {
             Values v = alternating(26);
             // The last value goes from 1 to 5, and both end in the bits 01.
             v.back() += 4;
             return v;
         }(), false},
        {"integers in the handle", false, 2, {1, -2, 1}, {1, -2, 1}, true},
        {"integers in the handle, a value 4 up", false, 2, {1, -2, 1}, {1, -2, 5}, false},
        {"locations, plain four-bit fields", true, 0, {9, 8, 7, 6, 5, 4, 3},
         {9, 8, 7, 6, 5, 4, 3}, true},
        {"locations, plain, a value 16 up", true, 0, {9, 8, 7, 6, 5, 4, 3},
         {9, 8, 7, 22, 5, 4, 3}, false},
        {"locations, deltas", true, 0, {0, 5, 9, 14, 18, 22, 27}, {0, 5, 9, 14, 18, 22, 27}, true},
        {"locations, a delta 16 up", true, 0, {0, 5, 9, 14, 18, 22, 27},
         {0, 5, 9, 30, 34, 38, 43}, false},
        {"locations, a delta that falls", true, 0, {0, 5, 9, 14, 18, 22, 27},
         {0, 5, 9, 14, 18, 22, 11}, false},
        {"locations in the handle", true, 2, {0, 1, 2, 3, 0, 1}, {0, 1, 2, 3, 0, 1}, true},
        {"locations in the handle, a value 4 up", true, 2, {0, 1, 2, 3, 0, 1},
         {0, 1, 2, 3, 4, 1}, false},
        {"deltas in the handle", true, 3, {3, 4, 5}, {3, 4, 5}, true},
        {"deltas in the handle, a delta 4 up", true, 3, {3, 4, 5}, {3, 4, 9}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CompressIntStorage s(nullptr, 0);
        const uint32_t n = uint32_t(c.stored.size());
        ASSERT_EQ(n, c.asked.size());
        if (c.locations) {
            const Indices stored(c.stored.begin(), c.stored.end());
            const Indices asked(c.asked.begin(), c.asked.end());
            const handle_t h = storeIndices(s, stored);
            // Makes sure the vector took the form the case is about; otherwise the comparison
            // would exercise another one.
            ASSERT_EQ(h & 3, c.tag);
            EXPECT_EQ(s.equalLocationIndices(asked.data(), n, h), c.equal);
        } else {
            const handle_t h = store(s, c.stored);
            ASSERT_EQ(h & 3, c.tag);
            EXPECT_EQ(s.equalIntegers(c.asked.data(), n, h), c.equal);
        }
    }
}

// Random vectors of every form against a map of copies: equal vectors get
// equal handles, distinct ones distinct handles, and each handle gives its
// vector back.
TEST(DiscreteStorage, RandomEquivalence)
{
    // The seed is fixed and mt19937 yields the same sequence on each platform, so a failure can be
    // repeated.
    std::mt19937 rng(20240519);
    auto randomVector = [&rng]() {
        // Lengths lie on either side of the limits: 3 and 4, 6 and 7, 12 and 13, 23 and 24 for
        // values in the handle, and 2100 is past the 2047 that fit the short count.
        static const uint32_t lengths[] = {0, 1, 2, 3, 4, 6, 7, 12, 13, 23, 24, 40, 300, 2100};
        // A range r gives values from -r to r - 1, so 8 fills a signed four-bit field with -8 to
        // 7. The 0 in front stands for a mix of 0 and -1.
        static const int32_t ranges[] = {0, 1, 2, 8, 128, 32768, 1 << 25, 0};
        const uint32_t n = lengths[rng() % 14];
        const uint32_t r = rng() % 8;
        Values v(n);
        const bool allSame = rng() % 5 == 0;
        const int32_t same = rng() % 2 ? -1 : 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (allSame) {
                v[i] = same;
            } else if (r == 7) {
                // Full 32-bit values, negative ones included.
                v[i] = int32_t(rng());
            } else if (ranges[r] == 0) {
                v[i] = -int32_t(rng() % 2);
            } else {
                const int32_t range = ranges[r];
                v[i] = int32_t(rng() % uint32_t(2 * range)) - range;
            }
        }
        // Few distinct values, so that vectors repeat.
        if (n > 0 && rng() % 3 == 0) {
            v[rng() % n] = int32_t(rng() % 4);
        }
        return v;
    };
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        base::Ref<DiscreteStorage> ref(storage::makeDiscreteStorage(nullptr, 0, kind));
        DiscreteStorage& s = *ref;
        // One map for each direction: byVector shows that a vector keeps its handle, byHandle that
        // no second vector is given the same one.
        std::map<Values, handle_t> byVector;
        std::map<handle_t, Values> byHandle;
        for (int step = 0; step < 6000; ++step) {
            const Values v = randomVector();
            const handle_t h = store(s, v);
            auto known = byVector.find(v);
            if (known != byVector.end()) {
                ASSERT_EQ(h, known->second);
            } else {
                ASSERT_EQ(byHandle.count(h), 0u) << "two vectors share a handle";
                byVector[v] = h;
                byHandle[h] = v;
            }
            // Check a random earlier vector against its handle and a neighbour.
            auto it = byVector.begin();
            // The map holds at least v itself by now, so the remainder is defined and the iterator
            // stays before the end.
            std::advance(it, rng() % byVector.size());
            ASSERT_EQ(restore(s, it->second), it->first);
            ASSERT_EQ(s.sizeOf(it->second), it->first.size());
            ASSERT_TRUE(s.equalIntegers(v.data(), uint32_t(v.size()), h));
            // The vector picked may be v itself, so the expected answer is computed instead of
            // taken as false.
            const bool same = it->first == v;
            ASSERT_EQ(s.equalIntegers(v.data(), uint32_t(v.size()), it->second), same);
        }
    }
}

// Location vectors: rising runs (delta forms), plain runs and falls.
TEST(DiscreteStorage, RandomLocationEquivalence)
{
    std::mt19937 rng(7);
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        base::Ref<DiscreteStorage> ref(storage::makeDiscreteStorage(nullptr, 0, kind));
        DiscreteStorage& s = *ref;
        std::map<Indices, handle_t> byVector;
        std::map<handle_t, Indices> byHandle;
        for (int step = 0; step < 4000; ++step) {
            static const uint32_t lengths[] = {1, 2, 3, 4, 6, 7, 12, 13, 23, 24, 50, 2050};
            // A bound s gives steps from 0 to s - 1, so 2, 4, 16 and 256 match fields of one, two,
            // four and eight bits, and the larger bounds go beyond them.
            static const uint32_t steps[] = {2, 4, 16, 256, 65536, 1u << 23};
            const uint32_t n = lengths[rng() % 12];
            const uint32_t maxStep = steps[rng() % 6];
            const bool rising = rng() % 2 == 0;
            Indices v(n);
            uint32_t x = rng() % maxStep;
            for (uint32_t i = 0; i < n; ++i) {
                v[i] = x;
                // Unsigned addition wraps: 2050 steps of up to 2^23 can pass 2^32, so a rising
                // vector may contain a fall as well. It still has to come back unchanged.
                x = rising ? x + rng() % maxStep : rng() % maxStep;
            }
            const handle_t h = storeIndices(s, v);
            auto known = byVector.find(v);
            if (known != byVector.end()) {
                ASSERT_EQ(h, known->second);
            } else {
                ASSERT_EQ(byHandle.count(h), 0u);
                byVector[v] = h;
                byHandle[h] = v;
            }
            ASSERT_EQ(restoreIndices(s, h), v);
            ASSERT_TRUE(s.equalLocationIndices(v.data(), n, h));
            Indices other = v;
            // Toggling one bit of one element is certain to change the vector, so the comparison
            // must fail. The lengths start at 1, so there is an element to change.
            other[rng() % n] ^= 1u << (rng() % 3);
            ASSERT_FALSE(s.equalLocationIndices(other.data(), n, h));
        }
    }
}

} // namespace
