/*
 * Checks an arena that hands out blocks of 32-bit words under integer references. A reference
 * counts units of 8 bytes, two words each, and at() turns it into a pointer; numbering starts at
 * 1, so 0 can mean no block. Blocks come from pages, a freed block is reused for requests of the
 * same number of units, and reset() forgets the blocks but keeps the pages.
 */
#include <gtest/gtest.h>

#include <new>
#include <set>

#include "base/allocator.h"
#include "base/object.h"
#include "runtime/storage/arena.h"

namespace {

using storage::Arena;

struct ArenaTest : ::testing::Test {
    // A fixture member, so it outlives the arenas built on it, which are locals of the tests.
    base::Ref<base::DataAllocator> allocator{new base::DataAllocator};
};

TEST_F(ArenaTest, BlocksAreDistinctAndReusedBySize)
{
    Arena arena(*allocator, 1u << 30);
    std::set<uint32_t> refs;
    for (uint32_t words = 1; words < 40; ++words) {
        const uint32_t ref = arena.allocate(words);
        EXPECT_NE(ref, 0u);
        EXPECT_TRUE(refs.insert(ref).second);
        for (uint32_t k = 0; k < words; ++k) {
            // Each block is filled to its end, so a later block that overlapped the start of an
            // earlier one would spoil the first word checked below.
            arena.at(ref)[k] = ref + k;
        }
    }
    for (uint32_t ref : refs) {
        EXPECT_EQ(arena.at(ref)[0], ref) << "blocks overlap";
    }
    const uint32_t ref = arena.allocate(7);
    // Blocks of 1 to 39 words take 400 units of 8 bytes, and this one 4.
    EXPECT_EQ(arena.usedBytes(), 404u * 8);
    arena.deallocate(ref, 7);
    EXPECT_EQ(arena.allocate(8), ref) << "same number of 8-byte units";
    EXPECT_EQ(arena.reservedBytes(), uint64_t(Arena::PAGE_WORDS) * 4);
}

TEST_F(ArenaTest, RequestsBeyondAPageTakeConsecutivePages)
{
    Arena arena(*allocator, 1u << 30);
    const uint32_t small = arena.allocate(2);
    const uint32_t words = Arena::PAGE_WORDS + 10;
    const uint32_t big = arena.allocate(words);
    EXPECT_EQ(big % Arena::PAGE_UNITS, 0u);
    uint32_t* p = arena.at(big);
    for (uint32_t k = 0; k < words; ++k) {
        p[k] = k;
    }
    // Any reference into the run finds the same memory.
    EXPECT_EQ(arena.at(big + Arena::PAGE_UNITS + 2), p + Arena::PAGE_WORDS + 4);
    EXPECT_EQ(arena.at(small + 1), arena.at(small) + 2);
    // The rest of the run's last page serves a request of its size.
    const uint32_t tail = 2 * Arena::PAGE_UNITS - (words / 2);
    EXPECT_EQ(arena.allocate(tail * 2), big + words / 2);
    EXPECT_EQ(p[words - 1], words - 1);
    // Small requests still come from the first page.
    EXPECT_LT(arena.allocate(2), Arena::PAGE_UNITS);
}

TEST_F(ArenaTest, ReferencesStayBelowTheLimit)
{
    Arena arena(*allocator, 2 * Arena::PAGE_UNITS);
    arena.allocate(Arena::PAGE_WORDS - 2);  // unit 0 stays unused
    arena.allocate(Arena::PAGE_WORDS);
    EXPECT_THROW(arena.allocate(2), std::bad_alloc);
    EXPECT_THROW(arena.allocate(3 * Arena::PAGE_WORDS), std::bad_alloc);
    // The two failed requests have reserved nothing.
    EXPECT_EQ(arena.reservedBytes(), 2 * uint64_t(Arena::PAGE_WORDS) * 4);
}

TEST_F(ArenaTest, ResetKeepsThePages)
{
    Arena arena(*allocator, 1u << 30);
    arena.allocate(2);
    arena.allocate(Arena::PAGE_WORDS);
    const uint64_t twoPages = 2 * uint64_t(Arena::PAGE_WORDS) * 4;
    EXPECT_EQ(arena.reservedBytes(), twoPages);
    arena.reset();
    EXPECT_EQ(arena.usedBytes(), 0u);
    EXPECT_EQ(arena.allocate(2), 1u);
    arena.allocate(Arena::PAGE_WORDS);
    EXPECT_EQ(arena.reservedBytes(), twoPages) << "the same two pages again";
    // A run of pages takes a block of its own.
    const uint32_t run = arena.allocate(Arena::PAGE_WORDS + 2);
    // The run needs two whole pages, so it starts at the third page and brings the total to four.
    EXPECT_EQ(run, 2 * Arena::PAGE_UNITS);
    EXPECT_EQ(arena.reservedBytes(), 2 * twoPages);
}

} // namespace
