/*
 * Serves word blocks from four sources tried in turn: a free block of exactly the size asked for,
 * a separate heap allocation for sizes above one pool, the unused end of the current pool, and a
 * new pool. Freed blocks go back by the matching route, so the size passed on release decides
 * where a block ends up. Neighbouring free blocks are not merged. Pools form a chain from newest
 * to oldest, and only the newest one is bumped. The members hold no lock, so threads sharing an
 * allocator must serialise their calls.
 */
#include "base/allocator.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <sstream>

#include "base/debug.h"

namespace base {

// One pool: the link to the pool created before it, then the data words.
struct DataAllocator::Pool {
    Pool* previous;
    uint32_t data[POOL_WORDS];
};

// Header of a request larger than a pool's data area, which gets an
// allocation of its own; linked so that the destructor can give back what
// was never freed.
struct DataAllocator::LargeBlock {
    // The next older block; following is the next newer one, null for the head of the list.
    LargeBlock* previous;
    LargeBlock* following;
};

namespace {

// Widened to 64 bits because 256 pools of 16777216 bytes already make 2^32 bytes.
const uint64_t POOL_BYTES = uint64_t(DataAllocator::POOL_WORDS) * 4;

// Blocks are only word-aligned, which may be too little for a pointer, so the link is copied
// bytewise instead of being read through a cast.
inline uint32_t* loadLink(const uint32_t* block)
{
    uint32_t* link;
    std::memcpy(&link, block, sizeof link);
    return link;
}

inline void storeLink(uint32_t* block, uint32_t* link)
{
    std::memcpy(block, &link, sizeof link);
}

// Compares integers because ordering pointers into different arrays with < has no specified
// result; last is exclusive.
inline bool within(const uint32_t* p, const uint32_t* first, const uint32_t* last)
{
    uintptr_t q = reinterpret_cast<uintptr_t>(p);
    return q >= reinterpret_cast<uintptr_t>(first) && q < reinterpret_cast<uintptr_t>(last);
}

} // namespace

DataAllocator::DataAllocator()
    : freeLists(nullptr), freeListCount(0), singles(nullptr), singleCount(0), singleCapacity(0),
      pools(nullptr), next(nullptr), end(nullptr), largeBlocks(nullptr)
{
    // The trailing () zeroes the heads, so every list starts empty.
    freeLists = new uint32_t*[INITIAL_FREE_LISTS]();
    freeListCount = INITIAL_FREE_LISTS;
    // The destructor does not run for a constructor that throws, so the table must be released
    // here.
    try {
        newPool();
    } catch (...) {
        delete[] freeLists;
        throw;
    }
}

DataAllocator::~DataAllocator()
{
    freePools(pools);
    freeLargeBlocks();
    delete[] freeLists;
    delete[] singles;
}

void DataAllocator::freePools(Pool* pool)
{
    while (pool != nullptr) {
        Pool* previous = pool->previous;
        delete pool;
        pool = previous;
    }
}

void DataAllocator::freeLargeBlocks()
{
    while (largeBlocks != nullptr) {
        LargeBlock* previous = largeBlocks->previous;
        ::operator delete(largeBlocks);
        largeBlocks = previous;
    }
}

void DataAllocator::newPool()
{
    // Allocated before any member changes: if this throws, the current pool stays usable. The data
    // words are left uninitialised.
    Pool* pool = new Pool;
    pool->previous = pools;
    pools = pool;
    next = pool->data;
    end = pool->data + POOL_WORDS;
}

void DataAllocator::growFreeLists(uint32_t size)
{
    // Needs size >= freeListCount, or the copy below would overrun the new table. Size 145 gives
    // 153 entries, so sizes up to 152 then have a list.
    uint32_t count = size + 8;
    uint32_t** lists = new uint32_t*[count];
    std::memcpy(lists, freeLists, sizeof(uint32_t*) * freeListCount);
    for (uint32_t i = freeListCount; i < count; ++i) {
        lists[i] = nullptr;
    }
    delete[] freeLists;
    freeLists = lists;
    freeListCount = count;
}

void DataAllocator::pushFree(uint32_t* p, uint32_t n)
{
    if (n >= freeListCount) {
        growFreeLists(n);
    }
    // Singles are kept in a separate array that doubles when full: 64, 128, 256 and so on.
    if (n == 1) {
        if (singleCount == singleCapacity) {
            uint32_t capacity = singleCapacity == 0 ? 64 : 2 * singleCapacity;
            uint32_t** stack = new uint32_t*[capacity];
            if (singleCount != 0) {
                std::memcpy(stack, singles, sizeof(uint32_t*) * singleCount);
            }
            delete[] singles;
            singles = stack;
            singleCapacity = capacity;
        }
        singles[singleCount++] = p;
        return;
    }
    // The link overwrites the start of the block, so its old contents are lost once it is freed.
    storeLink(p, freeLists[n]);
    freeLists[n] = p;
}

uint32_t* DataAllocator::allocateLarge(uint32_t n)
{
    void* raw = ::operator new(sizeof(LargeBlock) + sizeof(uint32_t) * size_t(n));
    LargeBlock* block = static_cast<LargeBlock*>(raw);
    block->previous = largeBlocks;
    block->following = nullptr;
    if (largeBlocks != nullptr) {
        largeBlocks->following = block;
    }
    largeBlocks = block;
    return reinterpret_cast<uint32_t*>(block + 1);
}

void DataAllocator::deallocateLarge(uint32_t* p)
{
    // The header sits directly before the words handed out, so p must be the exact pointer
    // allocateLarge returned.
    LargeBlock* block = reinterpret_cast<LargeBlock*>(p) - 1;
    if (block->following != nullptr) {
        block->following->previous = block->previous;
    } else {
        largeBlocks = block->previous;
    }
    if (block->previous != nullptr) {
        block->previous->following = block->following;
    }
    ::operator delete(block);
}

uint32_t* DataAllocator::allocate(uint32_t n)
{
    if (n == 0) {
        return nullptr;
    }
    // A size beyond the table has never had a block freed, so there is nothing to look up.
    if (n < freeListCount) {
        if (n == 1) {
            if (singleCount != 0) {
                return singles[--singleCount];
            }
        } else if (freeLists[n] != nullptr) {
            uint32_t* block = freeLists[n];
            freeLists[n] = loadLink(block);
            return block;
        }
    }
    // A pool cannot hold the request: serve it on its own rather than run
    // past the end of a pool.
    if (n > POOL_WORDS) {
        return allocateLarge(n);
    }
    uint32_t rest = static_cast<uint32_t>(end - next);
    // An exact fit is allowed and leaves next equal to end; the following request then finds rest
    // 0.
    if (n <= rest) {
        uint32_t* block = next;
        next += n;
        return block;
    }
    // The current pool is exhausted: its rest becomes a free block and a
    // new pool serves the request.  Everything that can fail runs before
    // the state changes.
    if (rest != 0 && rest >= freeListCount) {
        growFreeLists(rest);
    }
    // newPool overwrites next, so the start of the old pool's rest is saved first.
    uint32_t* oldNext = next;
    newPool();
    if (rest != 0) {
        try {
            pushFree(oldNext, rest);
        } catch (...) {
            // Only the stack of one-word blocks can fail here; lose the
            // word rather than the pool.
        }
    }
    uint32_t* block = next;
    next += n;
    return block;
}

void DataAllocator::deallocate(uint32_t* p, uint32_t n)
{
    if (n == 0) {
        return;
    }
    // Must use the same limit as allocate, since a pool block has no LargeBlock header to step
    // back to.
    if (n > POOL_WORDS) {
        deallocateLarge(p);
        return;
    }
    // The block bumped last is simply taken back. With A at words 0 to 3, B at 4 to 9 and next at
    // 10, freeing B and then A returns next to 0; freeing A first puts it on list 4, and B then
    // moves next back only to 4.
    if (p + n == next) {
        next = p;
        return;
    }
    pushFree(p, n);
}

uint32_t* DataAllocator::allocateCallback(uint32_t n, void* allocator)
{
    return static_cast<DataAllocator*>(allocator)->allocate(n);
}

void DataAllocator::deallocateCallback(uint32_t* p, uint32_t n, void* allocator)
{
    static_cast<DataAllocator*>(allocator)->deallocate(p, n);
}

void DataAllocator::reset()
{
    // The older pools go first, while the link to them still exists. The free lists must be
    // emptied too, as their blocks may lie in the deleted pools.
    freePools(pools->previous);
    pools->previous = nullptr;
    // Every block is gone after a reset, the separately served ones too.
    freeLargeBlocks();
    next = pools->data;
    end = pools->data + POOL_WORDS;
    for (uint32_t i = 0; i < freeListCount; ++i) {
        freeLists[i] = nullptr;
    }
    singleCount = 0;
}

bool DataAllocator::isAllocated(const uint32_t* p, uint32_t n) const
{
    // The current pool counts only up to next, older pools in full. A separately served large
    // block lies in no pool, so the answer for it is false.
    if (!within(p, pools->data, next)) {
        const Pool* pool = pools->previous;
        while (pool != nullptr && !within(p, pool->data, pool->data + POOL_WORDS)) {
            pool = pool->previous;
        }
        if (pool == nullptr) {
            return false;
        }
    }
    if (n >= freeListCount) {
        return true;
    }
    if (n == 1) {
        for (uint32_t i = 0; i < singleCount; ++i) {
            if (singles[i] == p) {
                return false;
            }
        }
        return true;
    }
    // Walks the whole list, so the cost grows with the number of free blocks of this size.
    for (const uint32_t* block = freeLists[n]; block != nullptr; block = loadLink(block)) {
        if (block == p) {
            return false;
        }
    }
    return true;
}

void DataAllocator::printStats(std::ostream& os) const
{
    uint64_t poolCount = 0;
    for (const Pool* pool = pools; pool != nullptr; pool = pool->previous) {
        ++poolCount;
    }
    // Words waiting on the free lists, per size and in total.
    uint64_t freeWords = uint64_t(singleCount);
    // Starts at 2 because the singles were counted above.
    for (uint32_t s = 2; s < freeListCount; ++s) {
        for (const uint32_t* block = freeLists[s]; block != nullptr; block = loadLink(block)) {
            freeWords += s;
        }
    }
    const uint64_t total = poolCount * POOL_BYTES;
    const uint64_t available = uint64_t(end - next) * 4;
    const uint64_t deallocated = 4 * freeWords;

    os << "DataAllocator stats: " << poolCount << " pools allocated\n";
    auto line = [&os](const char* label, uint64_t value) {
        os << label << ": " << value << "B";
        if (value > 1024) {
            os << "\t= ";
            printSize(os, value);
        }
        os << "\n";
    };
    line("Total memory             ", total);
    // What is neither free nor still unbumped. With one pool, 1000 words bumped and 40 of them
    // freed: 16777216 - 160 - 16773216 = 3840 bytes, or 960 words. Large blocks are not included.
    line("Memory allocated         ", total - deallocated - available);
    line("Available in current pool", available);
    line("Deallocated available    ", deallocated);
    os << "Details of deallocated memory:";
    for (uint32_t s = 1; s < freeListCount; ++s) {
        uint64_t words = 0;
        if (s == 1) {
            words = singleCount;
        } else {
            for (const uint32_t* block = freeLists[s]; block != nullptr; block = loadLink(block)) {
                words += s;
            }
        }
        if (words > 0) {
            os << " [" << s << "]=";
            printSize(os, 4 * words);
        }
    }
    os << "\n";
}

void DataAllocator::printStats(FILE* f) const
{
    std::ostringstream os;
    printStats(os);
    const std::string text = os.str();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
}

} // namespace base
