#include "base/huge_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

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

// A sparsely filled block keeps its inner pages off huge pages, and the
// hint reaches no page outside the block.
TEST(HugeHeapTest, ASparseBlockKeepsItsPagesSmall)
{
    if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) {
        GTEST_SKIP() << "no transparent huge pages in this kernel";
    }
    const size_t bytes = size_t(8) << 20;
    std::unique_ptr<char[]> block(new char[bytes]);
    base::keepOnSmallPages(block.get(), bytes);
    // The mapping that holds the block's middle, and its flags.
    const uintptr_t middle = reinterpret_cast<uintptr_t>(block.get()) + bytes / 2;
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    std::string flags;
    uintptr_t from = 0;
    uintptr_t to = 0;
    while (std::getline(maps, line)) {
        unsigned long long a, b;
        if (std::sscanf(line.c_str(), "%llx-%llx ", &a, &b) == 2) {
            inside = a <= middle && middle < b;
            if (inside) {
                from = uintptr_t(a);
                to = uintptr_t(b);
            }
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            flags = line;
        }
    }
    ASSERT_FALSE(flags.empty());
    EXPECT_NE(flags.find(" nh"), std::string::npos) << flags;
    EXPECT_GE(from, reinterpret_cast<uintptr_t>(block.get()));
    EXPECT_LE(to, reinterpret_cast<uintptr_t>(block.get()) + bytes);
}

} // namespace
