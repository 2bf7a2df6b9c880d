/*
 * Checks how a System keeps a priority relation between channel indices, closes it transitively
 * and reports cycles. A test sizes the relation with initChannelPriorities, declares pairs with
 * setChannelPriorities(higher, lower) and then calls checkChannelPriorities, which extends the
 * relation in place and sets priorityOrderTotal. The helper reads the whole relation back as a
 * list of pairs, so that it can be compared before and after the check. Index 0, the default,
 * takes part like a channel.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/system.h"

namespace {

typedef std::vector<std::pair<uint32_t, uint32_t>> Pairs;

// Every set bit (x above y).
Pairs above(const System& sys)
{
    Pairs set;
    // Looping over x outside and y inside gives the pairs in ascending order, which the expected
    // lists must follow because vectors compare position by position.
    for (uint32_t x = 0; x < sys.getPriorityIndexCount(); ++x) {
        for (uint32_t y = 0; y < sys.getPriorityIndexCount(); ++y) {
            if (sys.hasPriority(x, y)) {
                set.emplace_back(x, y);
            }
        }
    }
    return set;
}

// Channels a = 1, b = 2, c = 3; 0 is the default.
const int32_t A = 1, B = 2, C = 3;

TEST(ChannelPriorities, DeclarationsAndClosure)
{
    const struct {
        const char* what;
        std::vector<std::vector<std::vector<int32_t>>> declarations;  // groups, low to high
        Pairs set;     // after the declarations
        Pairs closed;  // after the check
    } cases[] = {
        {"a < b", {{{A}, {B}}}, {{B, A}}, {{B, A}}},
        {"a < b < c", {{{A}, {B}, {C}}}, {{B, A}, {C, B}}, {{B, A}, {C, A}, {C, B}}},
        {"a, b < c", {{{A, B}, {C}}}, {{C, A}, {C, B}}, {{C, A}, {C, B}}},
        {"a < b and b < c", {{{A}, {B}}, {{B}, {C}}}, {{B, A}, {C, B}},
         {{B, A}, {C, A}, {C, B}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        System sys;
        sys.initChannelPriorities(4);
        EXPECT_TRUE(sys.hasChannelPriorities);
        for (const auto& groups : c.declarations) {
            // Declares neighbouring groups only: a < b < c sets (2, 1) and (3, 2), but not (3, 1).
            // Writing the bound as g + 1 avoids an unsigned wrap for an empty list.
            for (size_t g = 0; g + 1 < groups.size(); ++g) {
                sys.setChannelPriorities(groups[g + 1], groups[g]);
            }
        }
        EXPECT_EQ(c.set, above(sys));
        std::string message;
        EXPECT_TRUE(sys.checkChannelPriorities(message));
        EXPECT_EQ("", message);
        // The check has written the implied pairs into the relation itself, so (3, 1) shows up
        // here and not in the comparison above.
        EXPECT_EQ(c.closed, above(sys));
    }
}

TEST(ChannelPriorities, CyclesNameTheSmallestIndexTwice)
{
    const struct {
        const char* what;
        // Higher channel first, the reverse of the order in the text: {B, A} declares a < b.
        std::vector<std::pair<int32_t, int32_t>> higherLower;
        const char* message;
    } cases[] = {
        {"a < a", {{A, A}}, "$Inconsistent_priorities_for_channels 1 $and 1"},
        {"a < b, b < a", {{B, A}, {A, B}}, "$Inconsistent_priorities_for_channels 1 $and 1"},
        {"b < c < b", {{C, B}, {B, C}}, "$Inconsistent_priorities_for_channels 2 $and 2"},
        {"default < c < default", {{C, 0}, {0, C}},
         "$Inconsistent_priorities_for_channels 0 $and 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        System sys;
        sys.initChannelPriorities(4);
        for (const auto& hl : c.higherLower) {
            sys.setChannelPriorities({hl.first}, {hl.second});
        }
        std::string message;
        EXPECT_FALSE(sys.checkChannelPriorities(message));
        EXPECT_EQ(c.message, message);
        EXPECT_FALSE(sys.priorityOrderTotal);
    }
}

TEST(ChannelPriorities, CompletionPlacesUnmentionedChannelsAtTheDefault)
{
    // a < default < b; c is not mentioned.
    System sys;
    sys.initChannelPriorities(4);
    sys.setChannelPriorities({0}, {A});
    sys.setChannelPriorities({B}, {0});
    // The flags say by index which channels were mentioned. Index 3 is false, so c takes over the
    // relations of the default: b above 0 gives (2, 3), and 0 above a gives (3, 1).
    sys.completeChannelPriorities({true, true, true, false});
    // (2, 1) is still absent, as completion leaves the transitive closure to the check.
    EXPECT_EQ((Pairs{{0, A}, {B, 0}, {B, C}, {C, A}}), above(sys));
    std::string message;
    EXPECT_TRUE(sys.checkChannelPriorities(message));
    EXPECT_TRUE(sys.hasPriority(B, A));
    EXPECT_TRUE(sys.priorityOrderTotal);
}

TEST(ChannelPriorities, Totality)
{
    std::string message;
    {
        System sys;  // no relation at all: one level
        sys.initChannelPriorities(4);
        EXPECT_TRUE(sys.checkChannelPriorities(message));
        EXPECT_TRUE(sys.priorityOrderTotal);
    }
    {
        System sys;  // a < b, the default incomparable with both
        sys.initChannelPriorities(3);
        sys.setChannelPriorities({B}, {A});
        EXPECT_TRUE(sys.checkChannelPriorities(message));
        // Unrelated indices can share a level, as in the case before. Here 0 would have to share
        // one with both a and b, although b is above a.
        EXPECT_FALSE(sys.priorityOrderTotal);
    }
    {
        System sys;  // default < a < b: total
        sys.initChannelPriorities(3);
        sys.setChannelPriorities({A}, {0});
        sys.setChannelPriorities({B}, {A});
        EXPECT_TRUE(sys.checkChannelPriorities(message));
        EXPECT_TRUE(sys.priorityOrderTotal);
    }
}

TEST(ChannelPriorities, LongChainsCloseAcrossWords)
{
    // 0 < 1 < ... < 69: rows of three words, closed into a total order.
    const uint32_t n = 70;
    System sys;
    sys.initChannelPriorities(n);
    for (uint32_t k = 0; k + 1 < n; ++k) {
        sys.setChannelPriorities({int32_t(k + 1)}, {int32_t(k)});
    }
    std::string message;
    EXPECT_TRUE(sys.checkChannelPriorities(message));
    EXPECT_TRUE(sys.priorityOrderTotal);
    EXPECT_TRUE(sys.hasPriority(69, 0));
    EXPECT_TRUE(sys.hasPriority(40, 33));
    EXPECT_FALSE(sys.hasPriority(33, 40));
    // A total order has one bit for each unordered pair: 70 * 69 / 2 = 2415.
    EXPECT_EQ(size_t(n) * (n - 1) / 2, above(sys).size());
    // Putting 0 above 69 bends the chain into a ring, so 0 is now above itself and is the smallest
    // index on the cycle. The relation may be extended and checked again after a successful check.
    sys.setChannelPriorities({0}, {69});
    EXPECT_FALSE(sys.checkChannelPriorities(message));
    EXPECT_EQ("$Inconsistent_priorities_for_channels 0 $and 0", message);
}

} // namespace
