/*
 * Keeps chains of the users' nodes under an array indexed by the top bits of the hash. Insertion
 * links a node first and doubles the array once the average chain would exceed two nodes. The
 * bucket count and the shift must change together, since every look-up goes through the shift.
 */
#include "runtime/hash_table.h"

#include "base/assert.h"

namespace {

const uint32_t MAX_BITS = 31;

HashNode** newBuckets(uint64_t n)
{
    HashNode** b = new HashNode*[n];
    for (uint64_t i = 0; i < n; ++i) {
        b[i] = nullptr;
    }
    return b;
}

// Twice the bucket count, saturated where it no longer fits a word.
uint32_t thresholdFor(uint32_t bits)
{
    // With 12 bits the threshold is 8192 for 4096 buckets.
    return bits >= MAX_BITS ? UINT32_MAX : (2u << bits);
}

} // namespace

HashTable::HashTable() : buckets(nullptr), bucketCount(0), threshold(0), shift(32), count(0)
{
    initialise(12);
}

HashTable::~HashTable()
{
    delete[] buckets;
}

void HashTable::initialise(uint32_t k)
{
    VESKAR_ASSERT(k <= MAX_BITS);
    // Allocating before the old array is freed leaves the table as it was if the allocation
    // throws.
    HashNode** fresh = newBuckets(uint64_t(1) << k);
    delete[] buckets;
    buckets = fresh;
    bucketCount = 1u << k;
    threshold = thresholdFor(k);
    shift = 32 - k;
    count = 0;
}

void HashTable::insert(HashNode* node)
{
    HashNode*& head = bucketOf(node->hash);
    node->next = head;
    head = node;
    if (++count > threshold) {
        grow();
    }
}

void HashTable::grow()
{
    if (shift <= 32 - MAX_BITS) {
        threshold = UINT32_MAX;  // as large as a word allows
        return;
    }
    const uint32_t oldCount = bucketCount;
    HashNode** fresh = newBuckets(uint64_t(oldCount) * 2);
    --shift;
    bucketCount = oldCount * 2;
    threshold = thresholdFor(32 - shift);
    for (uint32_t i = 0; i < oldCount; ++i) {
        HashNode* node = buckets[i];
        while (node != nullptr) {
            HashNode* following = node->next;
            // One more hash bit counts now, so bucket i splits into 2i and 2i + 1. With the shift
            // going from 20 to 19, hash 0x00180000 moves from bucket 1 to bucket 3, which is what
            // bucketIndex now gives.
            HashNode*& head = fresh[2 * i + ((node->hash >> shift) & 1u)];
            node->next = head;
            head = node;
            node = following;
        }
    }
    delete[] buckets;
    buckets = fresh;
}

void HashTable::remove(HashNode* node)
{
    // Following the links rather than the nodes lets the head and an inner node be unlinked by the
    // same assignment.
    HashNode** link = &bucketOf(node->hash);
    while (*link != node) {
        VESKAR_ASSERT(*link != nullptr);
        link = &(*link)->next;
    }
    *link = node->next;
    node->next = nullptr;
    --count;
}

HashNode* HashTable::takeBucket(uint32_t i)
{
    HashNode* head = buckets[i];
    buckets[i] = nullptr;
    // The chain stays linked for the caller; it is walked here only to correct the count.
    for (HashNode* n = head; n != nullptr; n = n->next) {
        --count;
    }
    return head;
}

void HashTable::clear()
{
    for (uint32_t i = 0; i < bucketCount; ++i) {
        buckets[i] = nullptr;
    }
    count = 0;
}

HashTable::Iterator::Iterator(const HashTable& table)
    : table(&table), nextBucket(0), bucketCount(table.bucketCount), current(nullptr)
{
    skipEmpty();
}

void HashTable::Iterator::skipEmpty()
{
    while (current == nullptr && nextBucket < bucketCount) {
        current = table->buckets[nextBucket++];
    }
}

HashNode* HashTable::Iterator::next()
{
    HashNode* node = current;
    if (node != nullptr) {
        // The step is taken before the node is handed out, so the caller may unlink that node, but
        // not the one after it. The table must not grow or be initialised anew during a walk, as
        // the bucket count was copied at the start.
        current = node->next;
        skipEmpty();
    }
    return node;
}
