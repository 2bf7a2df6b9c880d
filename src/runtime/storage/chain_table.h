// The interning table of the state storages: a power-of-two array of
// buckets, each the head of a chain of entries in an Arena, linked through
// 32-bit references.
//
// Entry words: 0 the next entry of the chain (0 at the end); with back
// links, 1 the entry before it, or BUCKET_LINK | bucket index for the
// first of its chain; the header word (at a position the owner chooses)
// holds bits 16-31 of the entry's hash, from which the table reads the
// bucket bits above 15 when it doubles.
//
// Preconditions: an entry is linked once, and unlinked only from a table
// with back links; with back links, references are below BUCKET_LINK.
#ifndef VESKAR_RUNTIME_STORAGE_CHAIN_TABLE_H
#define VESKAR_RUNTIME_STORAGE_CHAIN_TABLE_H

#include <cstdint>
#include <vector>

#include "runtime/storage/arena.h"

namespace storage {

class ChainTable {
public:
    static constexpr uint32_t INITIAL_MASK = 0xFFFF;
    // The table stops doubling at 2^26 buckets.
    static constexpr uint32_t LARGEST_MASK = 0x3FFFFFF;
    static constexpr uint32_t BUCKET_LINK = 0x80000000u;

    ChainTable(Arena& arena, uint8_t loadShift, uint32_t headerWord, bool backLinks);

    // The first entry of the chain of the hash (0 for none).
    uint32_t first(uint32_t hash) const { return buckets[hash & mask]; }
    uint32_t next(uint32_t ref) const { return arena.at(ref)[0]; }
    // Links the entry at the head of the chain of its hash and counts it;
    // doubles the table when the count exceeds mask >> load shift.
    void link(uint32_t ref, uint32_t hash);
    // Takes the entry out of its chain and the count.
    void unlink(uint32_t ref);
    // Every chain emptied, the count 0; the size stays.
    void clear();

    uint32_t size() const { return count; }
    uint32_t bucketMask() const { return mask; }
    bool isGrowable() const { return growable; }

private:
    void grow();
    void pushFront(std::vector<uint32_t>& table, uint32_t b, uint32_t ref);
    void setBack(uint32_t ref, uint32_t back) { arena.at(ref)[1] = back; }

    Arena& arena;
    uint32_t count;
    uint32_t mask;
    uint8_t loadShift;
    bool growable;
    const bool backLinks;
    const uint32_t headerWord;
    std::vector<uint32_t> buckets;
};

} // namespace storage

#endif
