// The set when an allocation fails as its hash tables grow: a table links
// a node and then grows, so a failed growth leaves the node linked.  The
// set must then hold what it held before, and go on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "../store_fixture.h"
#include "stores/css.h"

namespace {

// The next allocation of exactly this many bytes fails (0: none).
size_t failingSize = 0;
bool failed = false;

void* allocate(size_t n)
{
    if (failingSize != 0 && n == failingSize) {
        failingSize = 0;
        failed = true;
        throw std::bad_alloc();
    }
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

} // namespace

void* operator new(size_t n)
{
    return allocate(n);
}
void* operator new[](size_t n)
{
    return allocate(n);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

namespace {

using fixture::Discrete;
using fixture::interval;

// A table of 2^k buckets grows when it links its (2^(k+1) + 1)-th node,
// into 2^(k+1) buckets of a pointer each.
constexpr uint32_t FIRST_GROWTH = 8192;  // nodes held before the first growth
constexpr size_t GROWN_BUCKETS = 8192 * sizeof(void*);
// The table of groups keeps half a group per bucket: its 4096 buckets
// become 8192 when it lists its 2049th group.
constexpr uint32_t FIRST_GROUP_GROWTH = 2048;  // groups listed before its first growth

class CssAllocationTest : public ::testing::Test {
protected:
    CssAllocationTest()
        : system(fixture::makeSystem(1, 3, 2, 0, 2)), css(new CSS(system.get(), true)),
          colour(css->newColour())
    {
    }
    ~CssAllocationTest() override
    {
        for (SymbolicState* s : states) {
            s->release();
        }
    }
    SymbolicState* state(int32_t i, int32_t j)
    {
        states.push_back(fixture::makeState(*system, Discrete{{0}, {i, j}, {}}, dbm::fed_t(2)));
        return states.back();
    }
    CSS::node_t* insert(SymbolicState* s, int32_t lo)
    {
        const CSS::StateKey key(s);
        CSS::node_t* node = css->insertNew(key, interval(lo, lo + 1), colour);
        node->clearFlag(CSS::WAITING);
        return node;
    }
    size_t walked(SymbolicState* s)
    {
        const CSS::StateKey key(s);
        size_t n = 0;
        for (CSS::iterator it = css->find(key, CSS::ALL_COLOURS); it.node != nullptr;
             css->nextSame(it)) {
            ++n;
        }
        return n;
    }
    size_t visited()
    {
        size_t n = 0;
        for (CSS::iterator it = css->begin(CSS::ALL_COLOURS); it.node != nullptr; css->next(it)) {
            ++n;
        }
        return n;
    }

    base::Ref<System> system;
    base::Ref<CSS> css;
    int32_t colour;
    std::vector<SymbolicState*> states;
};

// The node whose linking makes the table grow would be its state's third,
// and so make a group: neither the node nor the group stays.
TEST_F(CssAllocationTest, ANodeTheTableCannotGrowForIsNotKept)
{
    SymbolicState* ours = state(100, 100);
    insert(ours, 0);
    insert(ours, 3);
    for (uint32_t i = 2; i < FIRST_GROWTH; ++i) {
        insert(state(int32_t(i % 100), int32_t(i / 100)), 0);
    }
    ASSERT_EQ(FIRST_GROWTH, css->nodeCount());
    failingSize = GROWN_BUCKETS;
    EXPECT_THROW(insert(ours, 6), std::bad_alloc);
    ASSERT_TRUE(failed);
    EXPECT_EQ(FIRST_GROWTH, css->nodeCount());
    EXPECT_EQ(FIRST_GROWTH, visited());
    EXPECT_EQ(2u, walked(ours));
    EXPECT_EQ(int64_t(FIRST_GROWTH), css->colourCount(colour));

    // And later the table grows, and the state gets its group.
    insert(ours, 6);
    insert(ours, 9);
    EXPECT_EQ(FIRST_GROWTH + 2, visited());
    EXPECT_EQ(4u, walked(ours));
}

// The group made for a state's third node cannot be listed because the
// table of groups cannot grow: the node does not stay.
TEST_F(CssAllocationTest, ANodeWhoseGroupCannotBeListedIsNotKept)
{
    std::vector<SymbolicState*> grouped;
    for (uint32_t i = 0; i <= FIRST_GROUP_GROWTH; ++i) {
        grouped.push_back(state(int32_t(i % 100), int32_t(i / 100)));
        insert(grouped.back(), 0);
        insert(grouped.back(), 3);
        if (i < FIRST_GROUP_GROWTH) {
            insert(grouped.back(), 6);
        }
    }
    const uint32_t held = css->nodeCount();
    SymbolicState* last = grouped.back();
    failingSize = GROWN_BUCKETS;
    EXPECT_THROW(insert(last, 6), std::bad_alloc);
    ASSERT_TRUE(failed);
    EXPECT_EQ(held, css->nodeCount());
    EXPECT_EQ(held, visited());
    EXPECT_EQ(2u, walked(last));

    insert(last, 6);
    EXPECT_EQ(3u, walked(last));
    EXPECT_EQ(3u, walked(grouped.front()));
}

} // namespace
