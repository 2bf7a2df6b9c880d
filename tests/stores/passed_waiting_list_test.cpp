/*
 * Drives the two passed-waiting lists through the put and take helpers of the shared fixture, with
 * small zones whose covering can be checked by hand. A put is refused when its zone is already
 * covered for that discrete state; otherwise what is new reaches the recording sink and waits
 * until a take makes it passed or drops it. The tests read the result from the sink, from size()
 * for waiting nodes and from totalSize() for waiting and passed nodes together. Pruning,
 * statistics, the waiting order and the state set are set on the list while it is in use, and the
 * last suite runs one test on both list types with a time clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/exceptions.h"
#include "dbm/constraints.h"
#include "pipeline/property_bus.h"
#include "pipeline/statistics.h"
#include "runtime/symbolic_state.h"
#include "stores/passed_waiting_list.h"
#include "list_fixture.h"

using fixture::Discrete;
using fixture::fedOf;
using fixture::interval;
using fixture::ListTest;
using fixture::Taken;
namespace keys = pipeline::keys;

namespace {

typedef ListTest<CSSPassedWaitingList> CssListTest;
typedef ListTest<CHPassedWaitingList> ChListTest;

TEST_F(CssListTest, AnEqualSuccessorIsRefusedAndGoesBackToThePool)
{
    EXPECT_TRUE(put(a, interval(0, 5)));
    EXPECT_FALSE(put(a, interval(0, 5)));
    EXPECT_TRUE(lastPutReleased());
    // [1, 2] lies inside the stored [0, 5], so covering and not just equality refuses a state. The
    // next put has the same zone as the first but is kept, because zones are compared only within
    // one discrete state.
    EXPECT_FALSE(put(a, interval(1, 2))) << "inside";
    EXPECT_TRUE(put(b, interval(0, 5))) << "another discrete state";
    EXPECT_EQ(2u, sink.received.size());
    EXPECT_EQ(2u, list->size());
}

TEST_F(CssListTest, OnlyTheUncoveredDbmsAreStoredAndPassedOn)
{
    EXPECT_TRUE(put(a, interval(0, 5)));
    EXPECT_TRUE(put(a, fedOf({interval(1, 2), interval(7, 8)})));
    ASSERT_EQ(2u, sink.received.size());
    // Of the two pieces, [1, 2] is inside the stored [0, 5] and is cut away, which leaves [7, 8]
    // to travel on. The sink sees the reduced zone, not the one that was put.
    EXPECT_TRUE(fixture::sameZone(sink.received[1].zone, fedOf({interval(7, 8)})));
    EXPECT_EQ(2u, list->size());
}

TEST_F(CssListTest, ALargerSuccessorReplacesAWaitingNode)
{
    EXPECT_TRUE(put(a, interval(1, 2)));
    EXPECT_TRUE(put(a, interval(0, 5)));
    // The node of [1, 2] leaves the set at once, but its entry stays in the waiting order until a
    // take meets it. Counting entries instead of nodes would give 2 here.
    EXPECT_EQ(1u, list->size());
    Taken t;
    ASSERT_TRUE(take(&t));  // the stale entry comes first and is freed
    EXPECT_TRUE(fixture::sameZone(t.zone, fedOf({interval(0, 5)})));
    EXPECT_FALSE(take());
}

TEST_F(CssListTest, WithoutATraceStoreConvexPiecesMergeAtOnce)
{
    // The trace index -1 is what permits merging while waiting: [0, 2] and [2, 4] touch at 2 and
    // their union [0, 4] is convex, so one node holds both.
    EXPECT_TRUE(put(a, interval(0, 2), -1));
    EXPECT_TRUE(put(a, interval(2, 4), -1));
    EXPECT_EQ(1u, list->size());
    EXPECT_FALSE(put(a, interval(1, 3), -1)) << "inside the union";
    Taken t;
    ASSERT_TRUE(take(&t));
    EXPECT_TRUE(fixture::sameZone(t.zone, fedOf({interval(0, 4)})));
    EXPECT_EQ(-1, t.traceIndex);
    EXPECT_FALSE(take());
    EXPECT_EQ(1u, list->totalSize());
}

TEST_F(CssListTest, ExploredStatesMergeWhenTheyBecomePassed)
{
    EXPECT_TRUE(put(a, interval(0, 2)));
    EXPECT_TRUE(put(a, interval(2, 4)));
    EXPECT_EQ(2u, list->size()) << "a trace store is in use: no merging while waiting";
    ASSERT_TRUE(take());
    ASSERT_TRUE(take());
    EXPECT_EQ(1u, list->totalSize());
    // [1, 3] fits in neither [0, 2] nor [2, 4] alone; it is refused because the two became [0, 4]
    // once both were passed.
    EXPECT_FALSE(put(a, interval(1, 3)));
}

TEST_F(CssListTest, ReleaseKeepsOrForgetsTheState)
{
    // Dropping a taken state leaves nothing behind, so the same state is accepted again; keeping
    // it leaves one passed node that refuses the repeat.
    struct {
        bool drop;
        size_t totalAfter;
        bool acceptedAgain;
    } cases[] = {{true, 0, true}, {false, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drop ? "drop" : "keep");
        list->clear();
        EXPECT_TRUE(put(a, interval(0, 5), 3, 0));
        Taken t;
        ASSERT_TRUE(take(&t, c.drop));
        EXPECT_EQ(a, t.discrete);
        EXPECT_EQ(3, t.traceIndex);
        EXPECT_EQ(0, t.storeFlag);
        EXPECT_EQ(0u, list->size());
        EXPECT_EQ(c.totalAfter, list->totalSize());
        EXPECT_EQ(c.acceptedAgain, put(a, interval(0, 5)));
    }
}

TEST_F(CssListTest, PassedStatesLoseTheirMetaIntegers)
{
    Discrete withMeta = a;
    withMeta.metas = {6};
    EXPECT_TRUE(put(withMeta, interval(0, 5)));
    std::unique_ptr<pipeline::Source<SymbolicStateReference*>> waiting(list->enumerate());
    SymbolicStateReference* ref;
    ASSERT_TRUE(waiting->get(&ref));
    // One pooled state serves as the target of both reads and is released once, at the end of the
    // test.
    SymbolicState* t = system->allocateState();
    ref->getState(t);
    EXPECT_EQ(withMeta, fixture::discreteOf(*t));
    ASSERT_TRUE(take());
    // A fresh enumeration is made after the take, to find the same node in its passed form. It now
    // reads back equal to a, so the 6 is gone.
    std::unique_ptr<pipeline::Source<SymbolicStateReference*>> passed(list->enumerate());
    ASSERT_TRUE(passed->get(&ref));
    ref->getState(t);
    EXPECT_EQ(a, fixture::discreteOf(*t));
    t->release();
}

TEST_F(CssListTest, EnumerationListsPassedAndWaitingStatesWithTheirEntries)
{
    EXPECT_TRUE(put(a, interval(0, 1), 4));
    EXPECT_TRUE(put(b, interval(0, 1), 5));
    ASSERT_TRUE(take());  // a is passed now, b waits
    std::unique_ptr<pipeline::Source<SymbolicStateReference*>> e(list->enumerate());
    std::vector<int32_t> traces;
    SymbolicStateReference* ref;
    SymbolicState* t = system->allocateState();
    while (e->get(&ref)) {
        ref->getState(t);
        traces.push_back(t->traceIndex);
        ref->release(true);  // does nothing
    }
    t->release();
    // Sorting keeps the test independent of the order in which passed and waiting nodes are
    // enumerated.
    std::sort(traces.begin(), traces.end());
    EXPECT_EQ((std::vector<int32_t>{4, 5}), traces);
    EXPECT_EQ(2u, list->totalSize());
}

TEST_F(CssListTest, PruningDropsSuccessorsBeforeTheCoveringTest)
{
    pipeline::CostFunctionHolder cost{fixture::firstInteger};
    list->setProperty(keys::PRUNING, &cost);
    Discrete cheap = a;
    cheap.integers[0] = 1;
    Discrete dear = a;
    dear.integers[0] = 9;

    EXPECT_TRUE(put(dear, interval(1, 2)));  // no bound yet: nothing is pruned
    minCost(5);
    // Cost 9 exceeds the bound 5. The zone [0, 5] would cover the stored [1, 2], so had the
    // covering test run first, that node would have been removed for a successor that is then
    // dropped.
    EXPECT_FALSE(put(dear, interval(0, 5)));
    EXPECT_TRUE(lastPutReleased());
    EXPECT_EQ(1u, list->size()) << "the stored node was not touched";
    EXPECT_TRUE(put(cheap, interval(0, 5)));
    minCost(0x3fffffff);
    EXPECT_TRUE(put(dear, interval(0, 5)));
    minCost(5);
    list->clear();  // forgets the bound too
    // Cost 9 would still be refused if the bound 5 had survived the clear.
    EXPECT_TRUE(put(dear, interval(0, 5)));
}

TEST_F(CssListTest, TheSweepRunsOnceOnThe1001stGetAfterAFiniteBound)
{
    pipeline::CostFunctionHolder cost{fixture::firstInteger};
    list->setProperty(keys::PRUNING, &cost);
    for (int32_t i = 0; i < 1100; ++i) {
        // The first integer is the cost and runs from 0 to 99 eleven times, while the second tells
        // the rounds apart so that no two states cover each other. Costs 90 to 99 make 10 * 11 =
        // 110 states, and 1100 - 110 = 990 remain after the sweep.
        ASSERT_TRUE(put(Discrete{{0, 0}, {i % 100, i / 100}, {0}}, interval(0, 1)));
    }
    minCost(90);  // 110 states cost 90 or more
    // Counting starts after the puts, so only calls made during the takes show up below.
    fixture::costCalls = 0;
    for (int32_t i = 0; i < 1000; ++i) {
        ASSERT_TRUE(take());
    }
    EXPECT_EQ(0, fixture::costCalls);
    EXPECT_EQ(1100u, list->totalSize());
    ASSERT_TRUE(take());
    EXPECT_EQ(1100, fixture::costCalls) << "every node of the set was looked at";
    EXPECT_EQ(990u, list->totalSize());
    ASSERT_TRUE(take());
    EXPECT_EQ(1100, fixture::costCalls);
}

TEST_F(CssListTest, StatisticsCountPassedAndWaitingNodes)
{
    base::Ref<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector());
    list->setProperty(keys::STATISTICS, collector.get());
    ASSERT_NE(nullptr, collector->find("Size"));
    ASSERT_NE(nullptr, collector->find("Load"));
    EXPECT_EQ(list.get(), collector->find("Load")->provider);
    EXPECT_EQ(2, collector->find("Load")->id);

    EXPECT_TRUE(put(a, interval(0, 1)));
    EXPECT_TRUE(put(b, interval(0, 1)));
    ASSERT_TRUE(take());
    // Statistic 1 counts both nodes, the passed a and the waiting b; statistic 2 counts only b.
    EXPECT_EQ(2, list->getStatistic(1));
    EXPECT_EQ(1, list->getStatistic(2));
    try {
        list->getStatistic(3);
        FAIL();
    } catch (const Bug& e) {
        EXPECT_STREQ("Unknown statistics ID", e.what());
    }
}

TEST_F(CssListTest, ANewOrderEmptiesTheListAndTakesOver)
{
    EXPECT_TRUE(put(a, interval(0, 1)));
    order(1);  // a stack now
    EXPECT_EQ(0u, list->totalSize());
    // A third discrete state, so that none of the three puts is refused and the reversed order is
    // visible.
    const Discrete c{{2, 2}, {3, 4}, {0}};
    for (const Discrete* d : {&a, &b, &c}) {
        EXPECT_TRUE(put(*d, interval(0, 1)));
    }
    for (const Discrete* d : {&c, &b, &a}) {
        Taken t;
        ASSERT_TRUE(take(&t));
        EXPECT_EQ(*d, t.discrete);
    }
    EXPECT_FALSE(take());
}

TEST_F(CssListTest, ANewSetEmptiesTheListAndTakesTwoColours)
{
    EXPECT_TRUE(put(a, interval(0, 1)));
    base::Ref<CSS> other(new CSS(system.get(), true));
    // Taking a colour beforehand moves the list's own pair to 2 and 3, which shows that it uses
    // the colours the set hands out.
    other->newColour();
    list->setProperty(keys::COLOR_STATE_SET, other.get());
    EXPECT_EQ(0u, css->nodeCount());
    EXPECT_TRUE(put(a, interval(0, 1)));
    EXPECT_EQ(1, other->colourCount(3)) << "waiting colour after the passed colour 2";
    list->clear();
}

TEST_F(ChListTest, OneConvexZonePerDiscreteState)
{
    EXPECT_TRUE(put(a, interval(0, 1)));
    ASSERT_TRUE(take());
    // The hull of [0, 1] and [3, 4] is [0, 4]. It replaces the passed node, so the total stays 1
    // and the state waits again with the larger zone.
    EXPECT_TRUE(put(a, interval(3, 4))) << "neither inside nor around: the hull";
    ASSERT_EQ(2u, sink.received.size());
    EXPECT_TRUE(fixture::sameZone(sink.received[1].zone, fedOf({interval(0, 4)})));
    EXPECT_EQ(1u, list->totalSize());
    EXPECT_FALSE(put(a, interval(2, 3)));
    EXPECT_TRUE(lastPutReleased());
    EXPECT_TRUE(put(a, fedOf({interval(0, 1), interval(6, 7)})));
    EXPECT_TRUE(fixture::sameZone(sink.received[2].zone, fedOf({interval(0, 7)})));
    Taken t;
    // Only the latest hull [0, 7] comes out; the earlier [0, 4] was still waiting when it grew and
    // is not handed out separately.
    ASSERT_TRUE(take(&t));
    EXPECT_TRUE(fixture::sameZone(t.zone, fedOf({interval(0, 7)})));
    EXPECT_FALSE(take());
    EXPECT_EQ(1u, list->totalSize());
}

// Clock 1 is a model clock, clock 2 the time clock "#tau" of the fastest
// trace.
template <class List>
class TimeClockListTest : public ListTest<List, 3> {
protected:
    // The time clock setting outlives the fixture object, so the destructor puts it back to -1 for
    // the tests that follow.
    TimeClockListTest() { setTauClock(2); }
    ~TimeClockListTest() override { setTauClock(-1); }

    // x in [0, 2], "#tau" from x + late to x + late + spread.
    static dbm::dbm_t zone(int32_t late, int32_t spread)
    {
        // Each entry {i, j, bound} limits clock i minus clock j. For late 3 and spread 0 the last
        // two give x - #tau <= -3 and #tau - x <= 3, that is #tau = x + 3.
        return oracle::zoneOf(3, {{1, 0, dbm::rawLE(2)},
                                  {1, 2, dbm::rawLE(-late)},
                                  {2, 1, dbm::rawLE(late + spread)}});
    }
};

typedef ::testing::Types<CSSPassedWaitingList, CHPassedWaitingList> TimeClockLists;
TYPED_TEST_SUITE(TimeClockListTest, TimeClockLists);

TYPED_TEST(TimeClockListTest, StatesThatDifferOnlyInHowLateTheTimeClockIsCoverEachOther)
{
    EXPECT_TRUE(this->put(this->a, this->zone(0, 0)));
    ASSERT_EQ(1u, this->sink.received.size());
    // What goes on keeps every bound but the upper bounds of "#tau".
    const dbm::dbm_t unbounded = oracle::zoneOf(3, {{1, 0, dbm::rawLE(2)}, {1, 2, dbm::rawLE(0)}});
    EXPECT_TRUE(fixture::sameZone(this->sink.received[0].zone, fedOf({unbounded})));
    EXPECT_FALSE(this->put(this->a, this->zone(0, 5))) << "only the upper bounds differ";
    // Here #tau = x + 3, which satisfies the stored #tau >= x now that no upper bound is left.
    // With late -1, #tau = x - 1 breaks that lower bound and the state is new.
    EXPECT_FALSE(this->put(this->a, this->zone(3, 0))) << "later";
    EXPECT_TRUE(this->put(this->a, this->zone(-1, 0))) << "earlier";
    EXPECT_EQ(2u, this->sink.received.size());
}

} // namespace
