// The engine puts its heap on transparent huge pages by itself: started
// without glibc's tunable it runs with the tunable, and with glibc's
// huge-page advice on its heap (the flag "hg" of the heap mapping), as the
// same process with the same name and pipes; tunables the user set are
// kept, glibc.malloc.hugetlb=0 keeps the heap off huge pages, and an engine
// that cannot execute itself again runs as it is.

#include "engine_process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Heap {
    bool found = false;
    bool hugePages = true;  // every heap mapping advised for huge pages
    long kilobytes = 0;
};

Heap heapOf(pid_t pid)
{
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    Heap heap;
    bool inHeap = false;
    for (std::string line; std::getline(smaps, line);) {
        // A mapping starts with its address range, its fields with a name and a colon.
        const std::string first = line.substr(0, line.find(' '));
        if (first.find('-') != std::string::npos && first.back() != ':') {
            inHeap = line.size() >= 6 && line.compare(line.size() - 6, 6, "[heap]") == 0;
            heap.found = heap.found || inHeap;
        } else if (inHeap && first == "Size:") {
            heap.kilobytes += std::stol(line.substr(5));
        } else if (inHeap && first == "VmFlags:") {
            heap.hugePages = heap.hugePages && (line + " ").find(" hg ") != std::string::npos;
        }
    }
    return heap;
}

std::string fileOf(pid_t pid, const char* name)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(HugeHeapTest, TheEngineAdvisesItsHeapUnlessTheTunableSaysOtherwise)
{
#ifdef VESKAR_TEST_ASAN
    GTEST_SKIP() << "the sanitizer's allocator serves the heap, not glibc's";
#endif
    // glibc advises its heap only where the kernel gives huge pages on
    // request; elsewhere the engine's environment shows the tunable.
    std::ifstream modes("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string mode;
    std::getline(modes, mode);
    const bool advised = mode.find("[madvise]") != std::string::npos;
    // One environment string longer than the kernel takes (128 KiB) once
    // the tunable is added, but not before: the engine cannot execute itself
    // again.
    const std::string prefix = "GLIBC_TUNABLES=veskar.padding=";
    const std::string tooLongWithTheTunable = "veskar.padding=" + std::string(131060 - prefix.size(), 'x');
    const long topPad = 64 << 10;  // glibc.malloc.top_pad: the heap grows by at least that many KiB
    const struct {
        const char* name;
        const char* tunables;  // null: GLIBC_TUNABLES not set
        bool hugePages;
        long leastKilobytes;
    } cases[] = {
        {"not set", nullptr, true, 0},
        {"empty", "", true, 0},
        {"another tunable", "glibc.malloc.top_pad=67108864", true, topPad},
        {"switched off", "glibc.malloc.hugetlb=0", false, 0},
        {"switched off among others", "glibc.malloc.top_pad=67108864:glibc.malloc.hugetlb=0", false, topPad},
        {"switched on", "glibc.malloc.hugetlb=1", true, 0},
        {"a similar name", "glibc.malloc.hugetlbx=0", true, 0},
        {"no new start", tooLongWithTheTunable.c_str(), false, 0},
    };
    const std::string program = ENGINE_PATH;
    const std::string name = program.substr(program.rfind('/') + 1).substr(0, 15);
    for (const auto& c : cases) {
        RunningEngine engine(program,
                             c.tunables ? std::vector<std::pair<std::string, std::string>>{{"GLIBC_TUNABLES", c.tunables}}
                                        : std::vector<std::pair<std::string, std::string>>{},
                             {"GLIBC_TUNABLES"});
        EXPECT_EQ(engine.ask("", "ok\n.\n"), "ok\n.\n") << c.name;
        // glibc ends each tunable's value with a NUL in the process's copy of
        // the environment: look for the entry alone.
        const std::string environment = fileOf(engine.pid(), "environ");
        EXPECT_EQ(environment.find("glibc.malloc.hugetlb=1") != std::string::npos, c.hugePages) << c.name;
        const Heap heap = heapOf(engine.pid());
        EXPECT_TRUE(heap.found) << c.name;
        if (advised) {
            EXPECT_EQ(heap.hugePages, c.hugePages) << c.name;
        }
        EXPECT_GE(heap.kilobytes, c.leastKilobytes) << c.name;
        EXPECT_EQ(fileOf(engine.pid(), "comm"), name + "\n") << c.name;
        const std::string banner = engine.ask("version\n", " -- server...\n");
        EXPECT_EQ(banner.rfind("ok\n(Community) VESKAR version ", 0), 0u) << c.name << "\n" << banner;
        EXPECT_EQ(engine.finish(), 0) << c.name;
    }
}

} // namespace
