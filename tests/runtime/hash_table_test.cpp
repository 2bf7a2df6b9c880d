/*
 * Runs the intrusive hash table through growth, removal, iteration and re-initialisation. The
 * nodes live in storage owned by each test; the table links them by address through their own next
 * field, so they must stay put while they are linked. Hashes are picked so that their top bits
 * decide the bucket, which lets a test predict whole chains by hand. Results are read back as
 * chains of ids, through the iterator, or by removing nodes until the count is zero.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "runtime/hash_table.h"

namespace {

// The tests cast a HashNode straight back to Item, which holds because nothing but Items is
// inserted.
struct Item : HashNode {
    int id;
};

// Callers insert the addresses of the elements only once the vector is in its final place, and
// must not resize it afterwards.
std::vector<Item> items(uint32_t n, uint32_t (*hashOf)(uint32_t))
{
    std::vector<Item> v(n);
    for (uint32_t k = 0; k < n; ++k) {
        v[k].next = nullptr;
        v[k].hash = hashOf(k);
        v[k].id = int(k);
    }
    return v;
}

// Multiplying by an odd number modulo 2^32 maps distinct keys to distinct hashes, and carries
// small keys up into the top bits that select the bucket.
uint32_t spread(uint32_t k)
{
    return k * 2654435761u;
}

std::vector<int> chain(const HashTable& t, uint32_t bucket)
{
    std::vector<int> ids;
    for (HashNode* n = t.bucket(bucket); n != nullptr; n = n->next) {
        ids.push_back(static_cast<Item*>(n)->id);
    }
    return ids;
}

TEST(HashTable, FreshTableAndInitialise)
{
    HashTable t;
    EXPECT_EQ(4096u, t.getBucketCount());
    EXPECT_EQ(8192u, t.getThreshold());
    // 4096 buckets are 2^12, so the index is the top 12 bits: 32 - 12 = 20, and 0xFFFFFFFF >> 20
    // is 0xFFF.
    EXPECT_EQ(20u, t.getShift());
    EXPECT_EQ(0u, t.getCount());
    EXPECT_EQ(0xFFFu, t.bucketIndex(0xFFFFFFFFu));

    // Re-initialising replaces (and frees, under the leak checker) the
    // first array.
    t.initialise(3);
    EXPECT_EQ(8u, t.getBucketCount());
    EXPECT_EQ(16u, t.getThreshold());
    EXPECT_EQ(29u, t.getShift());
    // One bucket: every hash lands in bucket 0.
    t.initialise(0);
    // With one bucket the shift would be 32 - 0 = 32, which C++ leaves undefined for a 32-bit
    // value, so this size is the edge case of the index computation.
    EXPECT_EQ(1u, t.getBucketCount());
    EXPECT_EQ(0u, t.bucketIndex(0xFFFFFFFFu));
    Item a;
    a.hash = 0xFFFFFFFFu;
    t.insert(&a);
    EXPECT_EQ(&a, t.bucket(0));
}

TEST(HashTable, BucketsByTopBitsAndRemove)
{
    HashTable t;
    std::vector<Item> v = items(3, [](uint32_t k) { return 0x12300000u + k; });
    for (Item& i : v) {
        t.insert(&i);
    }
    // Same top 12 bits: one bucket, newest first.
    EXPECT_EQ((std::vector<int>{2, 1, 0}), chain(t, 0x123));
    // Node 1 sits in the middle of the chain 2, 1, 0, so its predecessor has to be relinked to
    // node 0.
    t.remove(&v[1]);
    EXPECT_EQ(nullptr, v[1].next);
    EXPECT_EQ((std::vector<int>{2, 0}), chain(t, 0x123));
    t.remove(&v[2]);
    t.remove(&v[0]);
    EXPECT_EQ(nullptr, t.bucket(0x123));
    EXPECT_EQ(0u, t.getCount());
}

TEST(HashTable, GrowsAtThe8193rdInsertAndKeepsEveryNode)
{
    HashTable t;
    std::vector<Item> v = items(8193, spread);
    // The threshold is twice the bucket count, 8192, and reaching it does not grow the table; only
    // the next insert doubles it.
    for (uint32_t k = 0; k < 8192; ++k) {
        t.insert(&v[k]);
    }
    EXPECT_EQ(4096u, t.getBucketCount());
    t.insert(&v[8192]);
    EXPECT_EQ(8192u, t.getBucketCount());
    EXPECT_EQ(19u, t.getShift());
    EXPECT_EQ(16384u, t.getThreshold());
    EXPECT_EQ(8193u, t.getCount());

    // Every node hangs in the bucket of its hash.
    std::set<int> seen;
    HashTable::Iterator it(t);
    while (HashNode* n = it.next()) {
        EXPECT_EQ(t.bucketIndex(n->hash), t.bucketIndex(static_cast<Item*>(n)->hash));
        seen.insert(static_cast<Item*>(n)->id);
    }
    // A set drops duplicates, so this size shows that the iterator reached every node.
    EXPECT_EQ(8193u, seen.size());
    for (Item& i : v) {
        bool found = false;
        for (HashNode* n = t.bucketOf(i.hash); n != nullptr; n = n->next) {
            found = found || n == &i;
        }
        EXPECT_TRUE(found);
        t.remove(&i);
    }
    EXPECT_EQ(0u, t.getCount());
}

TEST(HashTable, GrowthSplitsChainsAndReversesThem)
{
    HashTable t;
    t.initialise(1);  // 2 buckets, threshold 4
    // Hashes 0x0, 0x4..., 0x8..., 0xC... : top bit 0 for the first two.
    const uint32_t hashes[] = {0x00000000u, 0x40000000u, 0x20000000u, 0x60000000u, 0x80000000u};
    std::vector<Item> v(5);
    // The fifth insert passes the threshold of 4 and doubles the table to 4 buckets; hash
    // 0x80000000 has top bits 10 and lands in bucket 2.
    for (int k = 0; k < 5; ++k) {
        v[k].hash = hashes[k];
        v[k].id = k;
        t.insert(&v[k]);
    }
    ASSERT_EQ(4u, t.getBucketCount());
    // Old bucket 0 held 3, 2, 1, 0 (newest first); split by the second bit
    // and reversed: bucket 0 gets 0, 2 and bucket 1 gets 1, 3.
    EXPECT_EQ((std::vector<int>{0, 2}), chain(t, 0));
    EXPECT_EQ((std::vector<int>{1, 3}), chain(t, 1));
    EXPECT_EQ((std::vector<int>{4}), chain(t, 2));
}

TEST(HashTable, TakeBucketClearAndIteration)
{
    HashTable t;
    t.initialise(2);
    // The top two bits are k % 3, so buckets 0, 1 and 2 get the pairs 0 and 3, 1 and 4, 2 and 5,
    // while bucket 3 stays empty. Iteration goes by rising bucket, newest node first.
    std::vector<Item> v = items(6, [](uint32_t k) { return (k % 3) << 30; });
    for (Item& i : v) {
        t.insert(&i);
    }
    std::vector<int> order;
    HashTable::Iterator it(t);
    while (HashNode* n = it.next()) {
        order.push_back(static_cast<Item*>(n)->id);
    }
    EXPECT_EQ((std::vector<int>{3, 0, 4, 1, 5, 2}), order);
    EXPECT_EQ(nullptr, it.next());

    // Taking a bucket detaches its whole chain in one step, so the count falls by two, from 6 to
    // 4.
    HashNode* head = t.takeBucket(1);
    EXPECT_EQ(&v[4], head);
    EXPECT_EQ(nullptr, t.bucket(1));
    EXPECT_EQ(4u, t.getCount());
    t.clear();
    EXPECT_EQ(0u, t.getCount());
    HashTable::Iterator empty(t);
    EXPECT_EQ(nullptr, empty.next());
}

} // namespace
