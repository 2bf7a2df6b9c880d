#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/exceptions.h"
#include "base/hash.h"
#include "base/stats.h"
#include "pipeline/property_bus.h"
#include "stores/bit_table.h"
#include "stores/passed_list.h"
#include "sink_fixture.h"
#include "store_fixture.h"

using fixture::Discrete;
using fixture::fedOf;
using fixture::interval;
namespace keys = pipeline::keys;

namespace {

template <class List>
class PassedListTest : public ::testing::Test {
protected:
    PassedListTest()
        : system(fixture::makeSystem(2, 3, 2, 1, 2)), css(new CSS(system.get(), false)),
          list(List::create())
    {
        list->setSink(&sink);
    }
    ~PassedListTest() override
    {
        list.reset();
        EXPECT_EQ(0u, css->nodeCount());
    }

    void useSet() { list->setProperty(keys::COLOR_STATE_SET, css.get()); }

    bool put(const Discrete& d, const dbm::fed_t& zone)
    {
        SymbolicState* s = fixture::makeState(*system, d, zone);
        Successor item(s, nullptr);
        return list->put(&item);
    }
    void add(const Discrete& d, const dbm::fed_t& zone)
    {
        SymbolicState* s = fixture::makeState(*system, d, zone);
        list->add(s);
        s->release();
    }
    const dbm::fed_t& lastPassed() const { return sink.received.back().zone; }

    base::Ref<System> system;
    base::Ref<CSS> css;
    std::unique_ptr<List> list;
    fixture::RecordingSink sink;
    const Discrete a{{0, 1}, {3, 4}, {0}};
    const Discrete b{{1, 1}, {3, 4}, {0}};
};

typedef PassedListTest<CSSPassedList> CssPassedListTest;
typedef PassedListTest<CHPassedList> ChPassedListTest;
typedef PassedListTest<BitStatePassedList> BitStatePassedListTest;

TEST_F(CssPassedListTest, SuccessorsLoseWhatExploredStatesCover)
{
    useSet();
    add(a, fedOf({interval(0, 5)}));
    EXPECT_FALSE(put(a, fedOf({interval(0, 5)})));
    EXPECT_TRUE(put(a, fedOf({interval(1, 2), interval(7, 8)})));
    EXPECT_TRUE(fixture::sameZone(lastPassed(), fedOf({interval(7, 8)})));
    EXPECT_TRUE(put(b, fedOf({interval(0, 5)})));
}

TEST_F(CssPassedListTest, PutNeverRemovesAStoredStateButAddDoes)
{
    useSet();
    add(a, fedOf({interval(1, 2)}));
    EXPECT_TRUE(put(a, fedOf({interval(0, 5)})));
    EXPECT_FALSE(put(a, fedOf({interval(1, 2)}))) << "still stored";
    add(a, fedOf({interval(0, 5)}));
    EXPECT_EQ(1u, css->nodeCount());
    EXPECT_FALSE(put(a, fedOf({interval(3, 4)})));
    add(a, fedOf({interval(2, 3)}));  // covered: nothing stored
    EXPECT_EQ(1u, css->nodeCount());
}

// A sink that keeps the states it is given, as a depth-first search's
// path does until it adds them.
class KeepingSink : public pipeline::Sink<Successor> {
public:
    ~KeepingSink() override
    {
        for (SymbolicState* s : kept) {
            s->release();
        }
    }
    bool put(Successor* item) override
    {
        kept.push_back(item->state);
        return true;
    }
    std::vector<SymbolicState*> kept;
};

// Add takes back what put worked out for a state (its key and
// signatures) only while the state is as put saw it: a state whose zone
// or discrete part changed in between, or another state in its place, is
// stored as it is, and later puts are judged by what was stored.  A stale
// signature of the point x = 0 would keep [3, 8] from lying inside
// [0, 9].
TEST_F(CssPassedListTest, AddStoresTheStateAsItIsNotAsPutSawIt)
{
    struct Case {
        const char* what;
        bool sameState;  // add gets the state put passed on, else a new one
        Discrete discrete;
        dbm::fed_t zone;
        bool delayedInPlace;  // the zone changes by delay, not assignment
    };
    dbm::fed_t delayed = fedOf({interval(0, 0)});
    delayed.up();
    const Case cases[] = {
        {"unchanged", true, a, fedOf({interval(0, 0)}), false},
        {"zone changed", true, a, fedOf({interval(0, 9)}), false},
        {"zone changed in place", true, a, delayed, true},
        {"discrete part changed", true, b, fedOf({interval(0, 9)}), false},
        {"another state", false, a, fedOf({interval(0, 9)}), false},
    };
    for (const Case& c : cases) {
        list->clear();
        useSet();
        KeepingSink keeping;
        list->setSink(&keeping);
        // Two puts, so that the records of the first lie under the second.
        ASSERT_TRUE(put(b, fedOf({interval(20, 30)}))) << c.what;
        ASSERT_TRUE(put(a, fedOf({interval(0, 0)}))) << c.what;
        SymbolicState* s = keeping.kept.back();
        if (!c.sameState) {
            keeping.kept.pop_back();
            s->release();
            s = fixture::makeState(*system, c.discrete, c.zone);
            keeping.kept.push_back(s);
        } else {
            SymbolicState* changed = fixture::makeState(*system, c.discrete, c.zone);
            for (uint32_t p = 0; p < s->processCount; ++p) {
                s->locations[p] = changed->locations[p];
            }
            for (int32_t i = 0; i < s->integers.size(); ++i) {
                s->integers[i] = changed->integers[i];
            }
            if (c.delayedInPlace) {
                s->zone.up();
            } else {
                s->zone = changed->zone;
            }
            changed->release();
        }
        list->add(s);
        list->setSink(&sink);
        const bool zoneIsPoint = c.zone.isSubsetEq(fedOf({interval(0, 0)}));
        EXPECT_EQ(zoneIsPoint, put(c.discrete, fedOf({interval(3, 8)}))) << c.what;
        EXPECT_FALSE(put(c.discrete, c.zone)) << c.what;
        const Discrete& other = c.discrete == a ? b : a;
        EXPECT_TRUE(put(other, fedOf({interval(3, 8)}))) << c.what;
        list->clear();
    }
}

// Put finds a discrete state's nodes through the handles the set interned
// its vectors as, kept by the state's hash after an earlier put: only for
// the very state, so two discrete states of one hash never share them.
// The state holding zones has a group (three zones), where the handles
// alone would find its nodes for the other state too.
TEST_F(CssPassedListTest, HandlesKeptForAHashServeOnlyTheirDiscreteState)
{
    // Two discrete states of one node hash: integers searched in order.
    std::unordered_map<uint32_t, Discrete> seen;
    Discrete held;
    Discrete other;
    for (int32_t i = 0; other.locations.empty(); ++i) {
        ASSERT_LT(i, 1 << 22) << "no two states of one hash";
        const Discrete d{{0, 1}, {i / 1024, i % 1024}, {0}};
        SymbolicState* s = fixture::makeState(*system, d, fedOf({interval(0, 0)}));
        const uint32_t hash = CSS::StateKey(s).nodeHash;
        s->release();
        const auto found = seen.emplace(hash, d);
        if (!found.second) {
            held = found.first->second;
            other = d;
        }
    }
    useSet();
    for (const int32_t lo : {0, 10, 20}) {
        add(held, fedOf({interval(lo, lo + 1)}));
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_FALSE(put(held, fedOf({interval(0, 1)})));
        EXPECT_TRUE(put(other, fedOf({interval(0, 1)}))) << "nothing of it is stored";
        EXPECT_FALSE(put(held, fedOf({interval(20, 21)})));
        EXPECT_TRUE(put(held, fedOf({interval(30, 31)})));
    }
    // Another set interns anew (the other state first, where the held one
    // was first before): what the list kept of the first set goes.
    base::Ref<CSS> second(new CSS(system.get(), false));
    list->setProperty(keys::COLOR_STATE_SET, second.get());
    for (const int32_t lo : {0, 10, 20}) {
        add(other, fedOf({interval(lo, lo + 1)}));
    }
    EXPECT_TRUE(put(held, fedOf({interval(0, 1)})));
    EXPECT_FALSE(put(other, fedOf({interval(0, 1)})));
    list.reset();
    EXPECT_EQ(0u, second->nodeCount());
}

// A set notes in the list's key the handles of the discrete state it last
// looked up.  An add that takes back an older put's key must not take them
// too: here they are b's while the state added is a, which has no zone
// stored to put the right ones back, and whose zone would be stored under b.
TEST_F(CssPassedListTest, AddOfAnOlderStateStoresItUnderItsOwnDiscreteState)
{
    useSet();
    add(b, fedOf({interval(20, 30)}));  // a has nothing stored yet
    KeepingSink keeping;
    list->setSink(&keeping);
    ASSERT_TRUE(put(a, fedOf({interval(0, 5)})));
    ASSERT_TRUE(put(b, fedOf({interval(40, 45)})));
    list->add(keeping.kept.front());  // a's record lies under b's
    list->setSink(&sink);
    EXPECT_FALSE(put(a, fedOf({interval(1, 4)})));
    EXPECT_TRUE(put(b, fedOf({interval(1, 4)})));
}

// Put keeps with its record the handles the set found for the state's
// discrete part, and add takes them back with the record: only while the
// state added is the one put saw, and only from the set put asked.  Both
// discrete states hold three zones (a group each) before the puts, so
// that put finds handles for each, and the key holds b's when a is added.
TEST_F(CssPassedListTest, AddTakesBackHandlesOnlyForTheStatePutSaw)
{
    struct Case {
        const char* what;
        Discrete added;  // the discrete part of the state added
        bool sameState;  // add gets the state put passed on, else a new one
        bool newSet;     // the list is given another set before add
    };
    const Case cases[] = {
        {"unchanged", a, true, false},
        {"discrete part changed", b, true, false},
        {"another state", a, false, false},
        {"another set", a, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useSet();
        for (const Discrete& d : {a, b}) {
            for (int32_t low : {20, 30, 40}) {
                add(d, fedOf({interval(low, low + 1)}));
            }
        }
        KeepingSink keeping;
        list->setSink(&keeping);
        ASSERT_TRUE(put(a, fedOf({interval(0, 1)})));
        ASSERT_TRUE(put(b, fedOf({interval(50, 51)})));
        SymbolicState* s = keeping.kept.front();  // a's record lies under b's
        SymbolicState* changed = fixture::makeState(*system, c.added, fedOf({interval(0, 1)}));
        if (!c.sameState) {
            keeping.kept.front() = changed;
            s->release();
            s = changed;
        } else {
            for (uint32_t p = 0; p < s->processCount; ++p) {
                s->locations[p] = changed->locations[p];
            }
            for (int32_t i = 0; i < s->integers.size(); ++i) {
                s->integers[i] = changed->integers[i];
            }
            changed->release();
        }
        base::Ref<CSS> other(new CSS(system.get(), false));
        if (c.newSet) {
            list->setProperty(keys::COLOR_STATE_SET, other.get());
        }
        list->add(s);
        list->setSink(&sink);
        EXPECT_FALSE(put(c.added, fedOf({interval(0, 1)})));
        EXPECT_TRUE(put(c.added == a ? b : a, fedOf({interval(0, 1)})));
        if (!c.newSet) {
            EXPECT_EQ(7u, css->nodeCount());
        }
        useSet();  // empties `other` too
    }
}

TEST_F(CssPassedListTest, ClearForgetsEverythingAndNeedsNoSet)
{
    list->clear();  // no set yet: nothing to do
    useSet();
    add(a, fedOf({interval(0, 5), interval(7, 9)}));
    EXPECT_EQ(2u, css->nodeCount());
    list->clear();
    EXPECT_EQ(0u, css->nodeCount());
    EXPECT_TRUE(put(a, fedOf({interval(0, 5)})));
}

TEST_F(CssPassedListTest, WithoutASetNothingCanBeStored)
{
    SymbolicState* s = fixture::makeState(*system, a, fedOf({interval(0, 1)}));
    EXPECT_THROW(list->add(s), Bug);
    Successor item(s, nullptr);
    EXPECT_THROW(list->put(&item), Bug);  // the state went back to the pool
    EXPECT_EQ(s, system->allocateState());
    s->release();
}

TEST_F(ChPassedListTest, SuccessorsGoOnWithTheHullOfTheStoredZone)
{
    useSet();
    EXPECT_TRUE(put(a, fedOf({interval(0, 1)}))) << "nothing stored";
    add(a, fedOf({interval(0, 1)}));
    EXPECT_TRUE(put(a, fedOf({interval(3, 4)})));
    EXPECT_TRUE(fixture::sameZone(lastPassed(), fedOf({interval(0, 4)})));
    EXPECT_FALSE(put(a, fedOf({interval(0, 1)})));
    EXPECT_TRUE(put(a, fedOf({interval(0, 2)}))) << "around the stored zone";
    EXPECT_TRUE(fixture::sameZone(lastPassed(), fedOf({interval(0, 2)})));

    // add keeps one zone per discrete state: the hull of both.
    add(a, fedOf({interval(5, 6), interval(8, 9)}));
    EXPECT_EQ(1u, css->nodeCount());
    EXPECT_FALSE(put(a, fedOf({interval(0, 9)})));
    add(a, fedOf({interval(0, 12)}));
    EXPECT_EQ(1u, css->nodeCount());
    EXPECT_FALSE(put(a, fedOf({interval(10, 12)})));
}

TEST_F(BitStatePassedListTest, AnAddedStateMakesEqualSuccessorsVanish)
{
    int32_t k = 3;
    list->setProperty(keys::PASSEDSIZE, &k);
    EXPECT_EQ(5, list->getLog2Size()) << "at least 32 bits";
    list->start();
    add(a, fedOf({interval(0, 5)}));
    EXPECT_FALSE(put(a, fedOf({interval(0, 5)})));
    list->clear();
    EXPECT_TRUE(put(a, fedOf({interval(0, 5)})));
}

TEST_F(BitStatePassedListTest, OfTwoDbmsOnlyTheOneExploredVanishes)
{
    list->start();  // 2^27 bits: these DBMs do not share a bit
    add(b, fedOf({interval(1, 2)}));
    EXPECT_TRUE(put(b, fedOf({interval(1, 2), interval(4, 5)})));
    EXPECT_TRUE(fixture::sameZone(lastPassed(), fedOf({interval(4, 5)})));
}

TEST_F(BitStatePassedListTest, UseBeforeStartMakesTheTable)
{
    add(a, fedOf({interval(0, 5)}));
    EXPECT_FALSE(put(a, fedOf({interval(0, 5)})));
}

// The bit of a DBM is the top k bits of its hash, chained from the hash of
// the location indices and then the integers.
TEST(BitTableTest, TheBitIsTheTopOfTheChainedHash)
{
    base::Ref<System> system(fixture::makeSystem(2, 3, 2, 1, 2));
    SymbolicState* s = fixture::makeState(*system, Discrete{{2, 1}, {3, -4}, {0}},
                                          fedOf({interval(1, 3)}));
    const uint32_t indices[2] = {2, 3 + 1};
    const int32_t integers[2] = {3, -4};
    const dbm::dbm_t& d = s->zone.first()->dbm;
    const uint32_t hash = base::hashWords(
        d.getMatrix(), 4, base::hashWords(integers, 2, base::hashWords(indices, 2, 0)));
    CSS::StateKey key(s);
    struct {
        int32_t k;
        uint32_t bit;
    } cases[] = {{5, hash >> 27}, {27, hash >> 5}, {31, hash >> 1}, {32, hash}};
    for (const auto& c : cases) {
        stores::BitTable table;
        table.setSize(c.k);
        EXPECT_EQ(c.bit, table.bitOf(stores::BitTable::discreteHash(key), d)) << c.k;
    }
    s->release();
}

TEST(BitTableTest, SizesAreBroughtIntoRange)
{
    struct {
        int32_t asked;
        int32_t k;
    } cases[] = {{-1, 5}, {0, 5}, {3, 5}, {5, 5}, {27, 27}, {32, 32}, {33, 32}};
    for (const auto& c : cases) {
        stores::BitTable table;
        table.setSize(c.asked);
        EXPECT_EQ(c.k, table.getSize()) << c.asked;
    }
    // The same size again keeps the table and its bits.
    stores::BitTable table;
    table.setSize(5);
    table.set(7);
    table.setSize(3);
    EXPECT_TRUE(table.exists());
    EXPECT_TRUE(table.test(7));
    table.setSize(6);
    EXPECT_FALSE(table.exists());
}

// The process's resident memory in kB, as the engine's statistics read it
// (0 where it cannot be read).
long residentKb()
{
    base::initProcessHandle();
    base::ProcessStats stats{};
    base::readProcessStats(stats);
    return long(stats.workingSet);
}

// A table of the largest size is 512 MB that a search mostly never
// reaches; clearing it, when a list is cleared or goes, must not take all
// those pages in.  Its bits are 0 afterwards, as they are in a new table.
TEST(BitTableTest, ClearingALargeTableTakesInNoMemory)
{
    stores::BitTable table;
    table.setSize(32);
    table.set(7);
    table.set(0xfffffff0u);
    const long before = residentKb();
    ASSERT_GT(before, 0);
    table.clear();
    EXPECT_LT(residentKb() - before, 64 * 1024);
    EXPECT_FALSE(table.test(7));
    EXPECT_FALSE(table.test(0xfffffff0u));
    table.set(9);
    EXPECT_TRUE(table.test(9));
    table.clear();
    EXPECT_LT(residentKb() - before, 64 * 1024);
}

} // namespace
