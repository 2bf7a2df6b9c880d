/*
 * Checks DifferenceConstraintSet, which holds triples (i, j, raw) and stores raw values two apart
 * as one run. insertRun(i, j, first, last) adds first, first + 2 and so on up to last, and tells
 * whether the set grew. Size, iteration and contains still deal in single triples, while runCount
 * shows how compact the storage is. The results are compared with written lists and with a
 * std::set that receives the same triples.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "runtime/difference_constraints.h"

namespace {

typedef std::set<DifferenceConstraint> Naive;

std::vector<DifferenceConstraint> listOf(const DifferenceConstraintSet& s)
{
    return std::vector<DifferenceConstraint>(s.begin(), s.end());
}

// Adds the run to both and checks that they report the same growth.
void addBoth(DifferenceConstraintSet& s, Naive& naive, uint32_t i, uint32_t j, int32_t first,
             int32_t last)
{
    const size_t before = naive.size();
    // A run keeps to one parity, hence the step of 2. The 64-bit counter can step past last
    // without overflow even near INT32_MAX.
    for (int64_t r = first; r <= last; r += 2) {
        naive.insert(DifferenceConstraint{i, j, int32_t(r)});
    }
    EXPECT_EQ(naive.size() != before, s.insertRun(i, j, first, last));
}

TEST(DifferenceConstraintSet, RunsJoinWhenTheyTouchAndIterateInSetOrder)
{
    DifferenceConstraintSet s;
    EXPECT_TRUE(s.empty());
    EXPECT_TRUE(s.insertRun(1, 2, 1, 5));    // 1 3 5
    EXPECT_TRUE(s.insertRun(1, 2, 9, 11));   // 9 11
    EXPECT_TRUE(s.insertRun(1, 2, 7, 7));    // joins both: 1..11
    EXPECT_EQ(1u, s.runCount());
    EXPECT_FALSE(s.insertRun(1, 2, 3, 9));
    EXPECT_TRUE(s.insert(1, 2, 4));          // other parity, own run
    EXPECT_TRUE(s.insert(0, 7, -3));
    // Six odd values from 1 to 11, plus the 4 and the -3.
    EXPECT_EQ(8u, s.size());
    // Ordered by i, then j, then raw, so the 4 appears between 3 and 5 although it is stored in
    // another run.
    const std::vector<DifferenceConstraint> expected = {
        {0, 7, -3}, {1, 2, 1}, {1, 2, 3}, {1, 2, 4}, {1, 2, 5}, {1, 2, 7}, {1, 2, 9}, {1, 2, 11}};
    EXPECT_EQ(expected, listOf(s));
    EXPECT_TRUE(s.contains({1, 2, 4}));
    EXPECT_FALSE(s.contains({1, 2, 6}));
    EXPECT_FALSE(s.contains({2, 1, 1}));
}

TEST(DifferenceConstraintSet, EqualSetsAreEqualWhateverTheInsertionOrder)
{
    DifferenceConstraintSet a, b;
    a.insertRun(3, 4, -5, 5);
    // Inserts downwards one value at a time, so the run grows at its lower end, and must still end
    // up equal to the run added at once.
    for (int32_t r = 5; r >= -5; r -= 2) {
        b.insert(3, 4, r);
    }
    EXPECT_TRUE(a == b);
    b.insert(3, 4, 0);
    EXPECT_FALSE(a == b);
    a.insert(3, 4, 0);
    EXPECT_TRUE(a == b);
    // Merging a set into itself or twice into another changes nothing.
    EXPECT_FALSE(a.insertAll(a));
    DifferenceConstraintSet c;
    EXPECT_TRUE(c.insertAll(a));
    EXPECT_FALSE(c.insertAll(a));
    EXPECT_TRUE(c == a);
}

TEST(DifferenceConstraintSet, WideRangesStayOneRun)
{
    // x - y <= n for n in [-32768, 32767] and its complement.
    DifferenceConstraintSet s;
    // x - y <= n has the raw value 2n + 1. Its complement y - x < -n has -2n, which runs from 2 *
    // -32767 to 2 * 32768. That makes 65536 values in each direction.
    s.insertRun(1, 2, 2 * -32768 + 1, 2 * 32767 + 1);
    s.insertRun(2, 1, 2 * -32767, 2 * 32768);
    EXPECT_EQ(131072u, s.size());
    EXPECT_EQ(2u, s.runCount());
    // Extremes of the raw range do not overflow.
    DifferenceConstraintSet t;
    // First the even values, then the odd ones: together all 2^32 raw values, a count that doesn't
    // fit in 32 bits.
    t.insertRun(0, 1, INT32_MIN, INT32_MAX - 1);
    t.insertRun(0, 1, INT32_MIN + 1, INT32_MAX);
    EXPECT_EQ(uint64_t(1) << 32, t.size());
    EXPECT_EQ(INT32_MIN, t.begin()->raw);
    EXPECT_TRUE(t.contains({0, 1, INT32_MAX}));
}

TEST(DifferenceConstraintSet, MatchesAPlainSetOnRandomRuns)
{
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        DifferenceConstraintSet s, other;
        Naive naive, naiveOther;
        for (int k = 0; k < 40; ++k) {
            const uint32_t i = rng() % 3;
            const uint32_t j = rng() % 3;
            // Few indices and a narrow range make runs overlap, touch and repeat often. A run has
            // one to six values and ends at 40 at the most.
            const int32_t first = int32_t(rng() % 61) - 30;
            const int32_t last = first + 2 * int32_t(rng() % 6);
            if (rng() % 2) {
                addBoth(s, naive, i, j, first, last);
            } else {
                addBoth(other, naiveOther, i, j, first, last);
            }
        }
        EXPECT_EQ(naive.size(), s.size());
        EXPECT_EQ(std::vector<DifferenceConstraint>(naive.begin(), naive.end()), listOf(s));
        const size_t before = naive.size();
        naive.insert(naiveOther.begin(), naiveOther.end());
        EXPECT_EQ(naive.size() != before, s.insertAll(other));
        EXPECT_EQ(std::vector<DifferenceConstraint>(naive.begin(), naive.end()), listOf(s));
        for (int k = 0; k < 20; ++k) {
            // Draws from [-40, 40], so values below -30, which are never inserted, are asked for
            // too.
            const DifferenceConstraint c{uint32_t(rng() % 3), uint32_t(rng() % 3), int32_t(rng() % 81) - 40};
            EXPECT_EQ(naive.count(c) == 1, s.contains(c));
        }
    }
}

} // namespace
