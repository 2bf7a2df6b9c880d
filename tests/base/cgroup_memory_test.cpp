/*
 * Builds small control-group trees out of ordinary files and compares the memory headroom read
 * from them with a figure worked out by hand. The function under test takes the group list and the
 * mount root as paths, so it can be pointed at a scratch directory and the result does not depend
 * on the machine's own limits.
 */
#include "base/cgroup_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// A control-group tree in a scratch directory: files by their path
// relative to the mount root, and the process's list of groups.
class FakeCgroups {
public:
    FakeCgroups()
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/veskar-cgroup-XXXXXX";
        root = mkdtemp(pattern);
    }
    ~FakeCgroups() { fs::remove_all(root); }

    // An empty dir means the mount root itself. Every group gets a cgroup.procs, even one without
    // other files.
    void group(const std::string& dir, const std::map<std::string, std::string>& files)
    {
        fs::create_directories(root + "/mnt" + dir);
        std::ofstream(root + "/mnt" + dir + "/cgroup.procs") << "1\n";
        for (const auto& [name, text] : files) {
            std::ofstream(root + "/mnt" + dir + "/" + name) << text;
        }
    }
    std::optional<uint64_t> headroom(const std::string& self)
    {
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the function reads it.
        std::ofstream(root + "/cgroup") << self;
        return base::cgroupMemoryHeadroom(root + "/cgroup", root + "/mnt");
    }

private:
    std::string root;
};

constexpr uint64_t MB = 1 << 20;

// What each kind of tree leaves: the least over the group and its
// ancestors, page cache not counted, no figure where nothing limits.
TEST(CgroupMemoryTest, TheTightestLimitOfTheGroupAndItsAncestorsCounts)
{
    // Version 1 reports a huge number instead of a word when nothing is limited; the cases expect
    // it to count as no limit.
    const std::string v1Unlimited = "9223372036854771712\n";
    struct Case {
        const char* what;
        std::string self;
        // Group directory, then file name, then the file's text.
        std::map<std::string, std::map<std::string, std::string>> groups;
        std::optional<uint64_t> wanted;
    };
    // Each figure is limit - (usage - inactive file pages), the least along the path. With the
    // tighter ancestor, /a leaves 50 - 40 = 10 and /a/b 100 - 30 = 70, so 10 is wanted; with page
    // cache it is 100 - (90 - 60) = 70. Usage above the limit gives 0 rather than an unsigned
    // wrap, and unusable figures give no value.
    const Case cases[] = {
        {"unified, own limit", "0::/a/b\n",
         {{"", {}}, {"/a", {{"memory.max", "max\n"}, {"memory.current", "5\n"}}},
          {"/a/b", {{"memory.max", std::to_string(100 * MB)}, {"memory.current", std::to_string(30 * MB)}}}},
         70 * MB},
        {"unified, ancestor tighter", "0::/a/b\n",
         {{"/a", {{"memory.max", std::to_string(50 * MB)}, {"memory.current", std::to_string(40 * MB)}}},
          {"/a/b", {{"memory.max", std::to_string(100 * MB)}, {"memory.current", std::to_string(30 * MB)}}}},
         10 * MB},
        {"unified, page cache reclaimable", "0::/a\n",
         {{"/a", {{"memory.max", std::to_string(100 * MB)}, {"memory.current", std::to_string(90 * MB)},
                  {"memory.stat", "anon 123\ninactive_file " + std::to_string(60 * MB) + "\n"}}}},
         70 * MB},
        {"unified, no limit anywhere", "0::/a\n", {{"/a", {{"memory.max", "max\n"}, {"memory.current", "7\n"}}}},
         std::nullopt},
        {"unified, over the limit", "0::/a\n",
         {{"/a", {{"memory.max", std::to_string(10 * MB)}, {"memory.current", std::to_string(11 * MB)}}}}, 0},
        {"namespace: the path is outside the mount, the mount is the group", "0::/elsewhere/x\n",
         {{"", {{"memory.max", std::to_string(64 * MB)}, {"memory.current", std::to_string(4 * MB)}}}}, 60 * MB},
        {"version 1 memory controller", "4:memory:/p/q\n3:cpu,cpuacct:/p/q\n",
         {{"/memory", {{"memory.limit_in_bytes", v1Unlimited}, {"memory.usage_in_bytes", "100\n"}}},
          {"/memory/p/q",
           {{"memory.limit_in_bytes", std::to_string(200 * MB)}, {"memory.usage_in_bytes", std::to_string(50 * MB)},
            {"memory.stat", "cache 1\ntotal_inactive_file " + std::to_string(10 * MB) + "\n"}}}},
         160 * MB},
        {"version 1, unlimited", "4:memory:/p\n",
         {{"/memory/p", {{"memory.limit_in_bytes", v1Unlimited}, {"memory.usage_in_bytes", "100\n"}}}}, std::nullopt},
        {"version 1 named among other controllers", "7:cpu,memory:/p\n",
         {{"/memory/p", {{"memory.limit_in_bytes", std::to_string(8 * MB)}, {"memory.usage_in_bytes", "0\n"}}}},
         8 * MB},
        {"no memory controller", "3:cpu:/p\n", {{"/cpu/p", {}}}, std::nullopt},
        {"unreadable figures", "0::/a\n", {{"/a", {{"memory.max", "junk\n"}, {"memory.current", "1\n"}}}},
         std::nullopt},
        {"limit without usage", "0::/a\n", {{"/a", {{"memory.max", "1000\n"}}}}, std::nullopt},
    };
    for (const Case& c : cases) {
        // A new tree for each case, so no group of an earlier one can add a limit.
        FakeCgroups tree;
        for (const auto& [dir, files] : c.groups) {
            tree.group(dir, files);
        }
        EXPECT_EQ(tree.headroom(c.self), c.wanted) << c.what;
    }
}

TEST(CgroupMemoryTest, NoListOfGroupsLimitsNothing)
{
    // A list that cannot be opened means no figure, not an error.
    EXPECT_EQ(base::cgroupMemoryHeadroom("/nonexistent/cgroup", "/nonexistent"), std::nullopt);
}

} // namespace
