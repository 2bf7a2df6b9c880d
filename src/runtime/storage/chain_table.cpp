/*
 * Keeps only the chain heads in its own vector; the links live in the arena entries. An owner
 * walks a chain with first and next, and calls link for a new entry. The entry's header word must
 * be filled in before link, because link may double the table at once, and grow takes the new
 * bucket bit from that header.
 */
#include "runtime/storage/chain_table.h"

#include <algorithm>

namespace storage {

ChainTable::ChainTable(Arena& arena, uint8_t loadShift, uint32_t headerWord, bool backLinks)
    : arena(arena), count(0), mask(INITIAL_MASK), loadShift(loadShift), growable(true),
      backLinks(backLinks), headerWord(headerWord), buckets(size_t(INITIAL_MASK) + 1, 0)
{
}

void ChainTable::pushFront(std::vector<uint32_t>& table, uint32_t b, uint32_t ref)
{
    uint32_t* e = arena.at(ref);
    e[0] = table[b];
    if (backLinks) {
        e[1] = BUCKET_LINK | b;
        if (e[0] != 0) {
            setBack(e[0], ref);
        }
    }
    table[b] = ref;
}

void ChainTable::link(uint32_t ref, uint32_t hash)
{
    pushFront(buckets, hash & mask, ref);
    ++count;
    // With load shift 1 the first threshold is 0xFFFF >> 1 = 32767, so the 32768th entry doubles
    // the table. Shifting by 32 or more is undefined, hence the separate case.
    const uint32_t threshold = loadShift >= 32 ? 0 : mask >> loadShift;
    if (growable && count > threshold) {
        grow();
        growable = mask < LARGEST_MASK;
    }
}

void ChainTable::unlink(uint32_t ref)
{
    const uint32_t* e = arena.at(ref);
    const uint32_t following = e[0];
    const uint32_t back = e[1];
    if (back & BUCKET_LINK) {
        buckets[back & ~BUCKET_LINK] = following;
    } else {
        arena.at(back)[0] = following;
    }
    // The next entry inherits the back word unchanged, so it becomes the chain's first when that
    // word names a bucket.
    if (following != 0) {
        setBack(following, back);
    }
    --count;
}

void ChainTable::clear()
{
    std::fill(buckets.begin(), buckets.end(), 0);
    count = 0;
}

// Each chain splits by the hash bit just above the old mask, which the
// entry's header holds (the mask is at least 0xFFFF).
void ChainTable::grow()
{
    const uint32_t m = mask + 1;
    std::vector<uint32_t> table(size_t(2) * m, 0);
    for (uint32_t i = 0; i < m; ++i) {
        uint32_t ref = buckets[i];
        while (ref != 0) {
            const uint32_t* e = arena.at(ref);
            // Read before pushFront overwrites the link.
            const uint32_t following = e[0];
            pushFront(table, i | (e[headerWord] & m), ref);
            ref = following;
        }
    }
    buckets.swap(table);
    mask = 2 * m - 1;
}

} // namespace storage
