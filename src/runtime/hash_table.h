// A small intrusive hash table: a power-of-two array of chain heads, the
// bucket of a node taken from the top bits of its 32-bit hash.  Nodes are
// the user's records; each begins with a HashNode.  The table owns only its
// bucket array.
//
// Preconditions: a node is in at most one table at a time and stays linked
// until it is removed or its bucket is taken; remove() is only given nodes
// of this table.
#ifndef VESKAR_RUNTIME_HASH_TABLE_H
#define VESKAR_RUNTIME_HASH_TABLE_H

#include <cstdint>

struct HashNode {
    HashNode* next;
    uint32_t hash;
};

class HashTable {
public:
    // 4096 empty buckets.
    HashTable();
    ~HashTable();
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;

    // 2^k empty buckets in place of the current ones (k <= 31); the old
    // array is freed, its nodes are forgotten.
    void initialise(uint32_t k);
    // Links the node at the head of its bucket; doubles the table when the
    // count exceeds the threshold.
    void insert(HashNode* node);
    // Doubles the bucket array; every chain is split in two by the next
    // hash bit, reversing the order of its nodes.
    void grow();
    // Unlinks a node of this table; its next becomes null.
    void remove(HashNode* node);
    // Detaches and returns the chain of bucket i.
    HashNode* takeBucket(uint32_t i);
    // Every bucket empty; the nodes are left alone.
    void clear();

    uint32_t getBucketCount() const { return bucketCount; }
    uint32_t getThreshold() const { return threshold; }
    uint32_t getShift() const { return shift; }
    uint32_t getCount() const { return count; }
    uint32_t bucketIndex(uint32_t hash) const
    {
        // A shift of 32 (a single bucket) must not shift a 32-bit word.
        return static_cast<uint32_t>(static_cast<uint64_t>(hash) >> shift);
    }
    // The head of the chain of a hash, for walks and for users that unlink
    // nodes through a link they hold (they then call noteUnlinked).
    HashNode*& bucketOf(uint32_t hash) { return buckets[bucketIndex(hash)]; }
    HashNode* bucket(uint32_t i) const { return buckets[i]; }
    void noteUnlinked() { --count; }

    // Visits the nodes bucket by bucket, in chain order.
    class Iterator {
    public:
        explicit Iterator(const HashTable& table);
        // The current node and a step to the next; null at the end.
        HashNode* next();

    private:
        void skipEmpty();
        const HashTable* table;
        uint32_t nextBucket;
        uint32_t bucketCount;
        HashNode* current;
    };

private:
    HashNode** buckets;
    uint32_t bucketCount;
    uint32_t threshold;
    uint32_t shift;
    uint32_t count;
};

#endif
