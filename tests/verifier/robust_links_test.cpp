// The runs of set bits the robust stack goes past at once: they must stop
// at the first clear bit and at the bounds, also where the run crosses or
// ends on a word boundary.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "verifier/robust_links.h"

namespace {

// Three words of bits with the runs given set, each [first, last].
std::vector<uint64_t> withRuns(const std::vector<std::pair<size_t, size_t>>& runs)
{
    std::vector<uint64_t> bits(3, 0);
    for (const auto& run : runs) {
        for (size_t d = run.first; d <= run.second; ++d) {
            robust_links::set(bits, d, true);
        }
    }
    return bits;
}

// The run through `from` by walking one bit at a time.
size_t walkedDown(const std::vector<uint64_t>& bits, size_t from, size_t low)
{
    size_t d = from;
    while (d > low && robust_links::test(bits, d - 1)) {
        --d;
    }
    return d;
}

size_t walkedUp(const std::vector<uint64_t>& bits, size_t from, size_t top)
{
    size_t d = from;
    while (d < top && robust_links::test(bits, d + 1)) {
        ++d;
    }
    return d;
}

TEST(RobustLinks, RunsStopAtClearBitsAndBounds)
{
    const struct Row {
        const char* name;
        std::vector<std::pair<size_t, size_t>> runs;
    } rows[] = {
        {"one bit", {{5, 5}}},
        {"within a word", {{3, 40}}},
        {"up to a word's last bit", {{10, 63}}},
        {"from a word's first bit", {{64, 100}}},
        {"across one boundary", {{60, 70}}},
        {"across two boundaries", {{1, 190}}},
        {"every bit", {{0, 191}}},
        {"runs side by side", {{0, 62}, {64, 127}, {129, 191}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint64_t> bits = withRuns(row.runs);
        for (size_t from = 0; from < 192; ++from) {
            if (!robust_links::test(bits, from)) {
                continue;
            }
            for (size_t bound : {size_t(0), size_t(1), size_t(63), size_t(64), size_t(65),
                                 size_t(128), size_t(191)}) {
                if (bound <= from) {
                    EXPECT_EQ(robust_links::runDown(bits, from, bound), walkedDown(bits, from, bound))
                        << "from " << from << " low " << bound;
                }
                if (bound >= from) {
                    EXPECT_EQ(robust_links::runUp(bits, from, bound), walkedUp(bits, from, bound))
                        << "from " << from << " top " << bound;
                }
            }
        }
    }
}

TEST(RobustLinks, ClearingABitSplitsTheRun)
{
    std::vector<uint64_t> bits = withRuns({{0, 191}});
    robust_links::set(bits, 64, false);
    EXPECT_FALSE(robust_links::test(bits, 64));
    EXPECT_EQ(robust_links::runDown(bits, 191, 0), 65u);
    EXPECT_EQ(robust_links::runUp(bits, 0, 191), 63u);
    EXPECT_EQ(robust_links::runDown(bits, 63, 0), 0u);
    EXPECT_EQ(robust_links::runUp(bits, 65, 191), 191u);
}

} // namespace
