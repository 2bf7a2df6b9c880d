/*
 * Puts states into a bit-state waiting list and takes them out again, to pin down when a state is
 * explored, skipped or stored once. Exploring a state leaves a bit behind, and a later take of an
 * equal state finds it and yields nothing. The bits outlast the waiting nodes until clear or a
 * change of table size, so the order of the calls decides each result.
 */
#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "pipeline/property_bus.h"
#include "pipeline/statistics.h"
#include "stores/bit_state_list.h"
#include "list_fixture.h"

using fixture::Discrete;
using fixture::interval;
using fixture::Taken;
namespace keys = pipeline::keys;

namespace {

typedef fixture::ListTest<CSSBitStateHashingPassedWaitingList> BitStateListTest;

TEST_F(BitStateListTest, AnExploredStateIsStoredAgainAndThenSkipped)
{
    EXPECT_TRUE(put(a, interval(0, 5), 9));
    Taken t;
    ASSERT_TRUE(take(&t));
    EXPECT_EQ(9, t.traceIndex) << "kept in the node's entry";
    EXPECT_EQ(0u, list->size());
    // The first copy is no longer waiting, so put accepts an equal one; the bit matters at the
    // take below.
    EXPECT_TRUE(put(a, interval(0, 5)));
    EXPECT_EQ(2u, sink.received.size());
    EXPECT_FALSE(take());
    EXPECT_EQ(1u, list->size()) << "the skipped node still counts";
    EXPECT_EQ(1, list->getStatistic(1));
    EXPECT_FALSE(put(a, interval(1, 2))) << "covered by the skipped node";
    list->clear();
    EXPECT_EQ(0u, list->size());
    EXPECT_TRUE(put(a, interval(0, 5)));
    EXPECT_TRUE(take()) << "clear forgot the bit";
}

TEST_F(BitStateListTest, ADroppedStateLeavesNoBit)
{
    EXPECT_TRUE(put(a, interval(0, 5)));
    // Here the second argument drops the state instead of exploring it, so an equal state can
    // still be taken later.
    ASSERT_TRUE(take(nullptr, true));
    EXPECT_TRUE(put(a, interval(0, 5)));
    EXPECT_TRUE(take());
}

TEST_F(BitStateListTest, EqualWaitingStatesAreStoredOnce)
{
    EXPECT_TRUE(put(a, interval(0, 5)));
    EXPECT_FALSE(put(a, interval(0, 5)));
    EXPECT_TRUE(lastPutReleased());
    EXPECT_EQ(1u, list->size());
}

TEST_F(BitStateListTest, ThePassedSizeIsAtLeastFiveAndTheSameSizeKeepsTheBits)
{
    int32_t k = 3;
    list->setProperty(keys::PASSEDSIZE, &k);
    EXPECT_EQ(5, list->getLog2Size());
    list->start();
    EXPECT_TRUE(put(a, interval(0, 5)));
    ASSERT_TRUE(take());
    k = 5;
    // The earlier 3 was raised to 5, so this sets the size already in use.
    list->setProperty(keys::PASSEDSIZE, &k);
    EXPECT_TRUE(put(a, interval(0, 5)));
    EXPECT_FALSE(take()) << "the bit is still set";
    k = 6;
    list->setProperty(keys::PASSEDSIZE, &k);
    list->start();
    EXPECT_TRUE(put(b, interval(0, 5)));
    EXPECT_TRUE(take()) << "a new table";
}

TEST_F(BitStateListTest, ExploredStatesCannotBeListedAndLoadIsTheOnlyStatistic)
{
    EXPECT_EQ(nullptr, list->enumerate());
    EXPECT_EQ(0u, list->totalSize());
    base::Ref<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector());
    list->setProperty(keys::STATISTICS, collector.get());
    ASSERT_NE(nullptr, collector->find("Load"));
    EXPECT_EQ(nullptr, collector->find("Size"));
    // Index 1 answers in the first test, while 2 must raise Bug.
    EXPECT_THROW(list->getStatistic(2), Bug);
}

} // namespace
