// Memory of one state storage, addressed by 32-bit references.
//
// Stored entries refer to each other and are referred to by the state set
// through 32-bit words, on 64-bit builds too: a reference is the index of
// an 8-byte unit in the storage's pages, which it takes from the shared
// base::DataAllocator.  A reference therefore costs half a pointer and an
// entry needs no padding for alignment.
//
// Preconditions: references passed in were returned by allocate and not
// yet deallocated (and no reset came between); deallocate gets the same
// word count as allocate.  Reference 0 is never returned.
#ifndef VESKAR_RUNTIME_STORAGE_ARENA_H
#define VESKAR_RUNTIME_STORAGE_ARENA_H

#include <cstdint>
#include <utility>
#include <vector>

#include "base/allocator.h"

namespace storage {

class Arena {
public:
    static constexpr uint32_t UNIT_WORDS = 2;
    static constexpr uint32_t PAGE_BITS = 17;
    static constexpr uint32_t PAGE_UNITS = 1u << PAGE_BITS;
    static constexpr uint32_t PAGE_WORDS = PAGE_UNITS * UNIT_WORDS;

    // References stay below `limit` (a multiple of PAGE_UNITS); allocate
    // throws std::bad_alloc rather than go beyond it.
    Arena(base::DataAllocator& allocator, uint32_t limit);
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // A block of at least `words` words (words >= 1).
    uint32_t allocate(uint32_t words);
    // Keeps the block for the next request of the same size.
    void deallocate(uint32_t ref, uint32_t words);
    uint32_t* at(uint32_t ref) const
    {
        return pages[ref >> PAGE_BITS] + size_t(ref & (PAGE_UNITS - 1)) * UNIT_WORDS;
    }
    // Every block is gone; the pages stay for the requests to come.
    void reset();

    // Bytes of the blocks in use, and bytes taken from the allocator.
    uint64_t usedBytes() const { return uint64_t(usedUnits) * UNIT_WORDS * 4; }
    uint64_t reservedBytes() const { return reservedWords * 4; }

private:
    static uint32_t unitsOf(uint32_t words) { return (words + UNIT_WORDS - 1) / UNIT_WORDS; }
    // Appends `count` page slots over one block from the allocator; returns
    // the first slot.
    uint32_t addPages(uint32_t count);
    void pushFree(uint32_t ref, uint32_t units);

    base::DataAllocator& allocator;
    const uint32_t limit;
    // Start of each page; a block of several pages fills consecutive slots.
    std::vector<uint32_t*> pages;
    // Pages of the slots before the last reset, waiting to be used again.
    std::vector<uint32_t*> spare;
    // The blocks taken from the allocator, with their sizes in words.
    std::vector<std::pair<uint32_t*, uint32_t>> blocks;
    uint32_t current;    // slot of the page that serves small requests
    uint32_t top;        // its first free unit
    // Heads of the free blocks of each size in units (0: none); a free
    // block holds the reference of the next one in its first word.
    std::vector<uint32_t> freeHeads;
    uint64_t usedUnits;
    uint64_t reservedWords;
};

// The allocator given to a storage, or a new one when none is given.
inline base::DataAllocator* allocatorOrNew(base::DataAllocator* allocator)
{
    return allocator != nullptr ? allocator : new base::DataAllocator;
}

} // namespace storage

#endif
