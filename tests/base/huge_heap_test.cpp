#include "base/huge_heap.h"

#include <gtest/gtest.h>

namespace {

// GLIBC_TUNABLES is name=value entries separated by colons, as glibc reads
// them: only an entry whose name is the tunable's names it.
TEST(HugeHeapTest, TunablesGainTheHugePageTunableUnlessTheyNameIt)
{
    const struct {
        const char* given;  // null: not set
        const char* wanted;  // null: left as it is
    } cases[] = {
        {nullptr, "glibc.malloc.hugetlb=1"},
        {"", "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.check=3", "glibc.malloc.check=3:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.check=3:glibc.malloc.top_pad=0", "glibc.malloc.check=3:glibc.malloc.top_pad=0:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", nullptr},
        {"glibc.malloc.hugetlb=1", nullptr},
        {"glibc.malloc.hugetlb=2", nullptr},
        {"glibc.malloc.hugetlb=", nullptr},
        {"glibc.malloc.check=3:glibc.malloc.hugetlb=0", nullptr},
        {"glibc.malloc.hugetlb=0:glibc.malloc.check=3", nullptr},
        {"junk:glibc.malloc.hugetlb=0", nullptr},
        // Not the tunable's name, or not a name.
        {"glibc.malloc.hugetlbx=0", "glibc.malloc.hugetlbx=0:glibc.malloc.hugetlb=1"},
        {"xglibc.malloc.hugetlb=0", "xglibc.malloc.hugetlb=0:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetl=0", "glibc.malloc.hugetl=0:glibc.malloc.hugetlb=1"},
        {"a=glibc.malloc.hugetlb=0", "a=glibc.malloc.hugetlb=0:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb", "glibc.malloc.hugetlb:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb:a=1", "glibc.malloc.hugetlb:a=1:glibc.malloc.hugetlb=1"},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> tunables = base::tunablesForHugeHeap(c.given);
        const std::string given = c.given ? c.given : "(not set)";
        if (c.wanted == nullptr) {
            EXPECT_FALSE(tunables) << given << " -> " << *tunables;
        } else {
            EXPECT_EQ(tunables.value_or("(left)"), c.wanted) << given;
        }
    }
}

} // namespace
