// Pool allocator of headerless blocks of 32-bit words, for the stored
// states and stored zones.
#ifndef VESKAR_BASE_ALLOCATOR_H
#define VESKAR_BASE_ALLOCATOR_H

#include <cstdint>
#include <cstdio>
#include <ostream>

#include "base/object.h"

namespace base {

// Blocks carry no header: the caller gives the size back on deallocate.
// Free blocks wait on exact-size last-in-first-out lists and are reused
// only for requests of that size; the rest comes from 16 MB pools through
// a bump pointer.  Pools are given back only by the destructor and reset.
class DataAllocator : public Object {
public:
    // Data words of one pool.
    static const uint32_t POOL_WORDS = 4194304;
    // Free-list heads at construction.
    static const uint32_t INITIAL_FREE_LISTS = 145;

    DataAllocator();
    ~DataAllocator() override;
    DataAllocator(const DataAllocator&) = delete;
    DataAllocator& operator=(const DataAllocator&) = delete;

    // n words, null for n = 0.  Throws std::bad_alloc when no memory is left.
    uint32_t* allocate(uint32_t n);
    // Gives back a block of n words taken by allocate(n); nothing for n = 0.
    void deallocate(uint32_t* p, uint32_t n);

    // The two functions of a dbm::Allocator record over this allocator.
    static uint32_t* allocateCallback(uint32_t n, void* allocator);
    static void deallocateCallback(uint32_t* p, uint32_t n, void* allocator);

    // Keeps only the current pool, empties it and every free list.
    void reset();
    // Whether p lies in the used part of a pool and is not on free list n.
    bool isAllocated(const uint32_t* p, uint32_t n) const;

    void printStats(std::ostream& os) const;
    void printStats(FILE* f) const;

private:
    struct Pool;
    struct LargeBlock;

    void newPool();
    static void freePools(Pool* pool);
    void freeLargeBlocks();
    void growFreeLists(uint32_t size);
    void pushFree(uint32_t* p, uint32_t n);
    uint32_t* allocateLarge(uint32_t n);
    void deallocateLarge(uint32_t* p);

    // Head of the free list of each size in words (entry 0 unused).  A free
    // block of two or more words holds the next block's address in its
    // first two words; one-word blocks are too small for an address and
    // wait on a stack of their own.
    uint32_t** freeLists;
    uint32_t freeListCount;
    uint32_t** singles;           // free one-word blocks, last freed on top
    uint32_t singleCount;
    uint32_t singleCapacity;
    Pool* pools;                  // the most recently created pool
    uint32_t* next;               // first free word of the current pool
    uint32_t* end;                // one past the last word of the current pool
    LargeBlock* largeBlocks;      // requests larger than a pool, each on its own
};

} // namespace base

#endif
