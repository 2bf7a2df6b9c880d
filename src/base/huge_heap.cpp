#include "base/huge_heap.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <climits>

#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/cgroup_memory.h"
#include "base/stats.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define VESKAR_ON_VALGRIND() (RUNNING_ON_VALGRIND != 0)
#else
#define VESKAR_ON_VALGRIND() false
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VESKAR_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VESKAR_OWN_ALLOCATOR 1
#endif
#endif

namespace base {

namespace {

const char HUGETLB[] = "glibc.malloc.hugetlb";

#ifndef VESKAR_OWN_ALLOCATOR
// The program's own file: by its path while that is still the file running,
// since the kernel names a process after the file it executes (ps, pgrep);
// else by /proc/self/exe.
std::string ownFile()
{
    const char* self = "/proc/self/exe";
    char path[PATH_MAX];
    const ssize_t n = readlink(self, path, sizeof path - 1);
    if (n <= 0) {
        return self;
    }
    path[n] = '\0';
    struct stat running, named;
    if (stat(self, &running) != 0 || stat(path, &named) != 0 || running.st_dev != named.st_dev ||
        running.st_ino != named.st_ino) {
        return self;
    }
    return path;
}
#endif

} // namespace

std::optional<std::string> tunablesForHugeHeap(const char* tunables)
{
    const std::string set = std::string(HUGETLB) + "=1";
    if (tunables == nullptr || *tunables == '\0') {
        return set;
    }
    // name=value entries separated by colons.
    for (const char* entry = tunables;;) {
        const char* end = std::strchr(entry, ':');
        const char* equals = std::strchr(entry, '=');
        if (equals != nullptr && (end == nullptr || equals < end) &&
            size_t(equals - entry) == sizeof HUGETLB - 1 && std::strncmp(entry, HUGETLB, sizeof HUGETLB - 1) == 0) {
            return std::nullopt;
        }
        if (end == nullptr) {
            break;
        }
        entry = end + 1;
    }
    return std::string(tunables) + ":" + set;
}

void putHeapOnHugePages(char** argv)
{
#ifndef VESKAR_OWN_ALLOCATOR
    // The environment the program runs again with names the tunable, so it
    // does not come here twice, except in a set-id program, where glibc
    // takes the tunable out of it.
    if (getauxval(AT_SECURE) != 0 || VESKAR_ON_VALGRIND()) {
        return;
    }
    const char* now = std::getenv("GLIBC_TUNABLES");
    const std::optional<std::string> tunables = tunablesForHugeHeap(now);
    if (!tunables) {
        return;
    }
    const std::optional<std::string> before = now ? std::optional<std::string>(now) : std::nullopt;
    if (setenv("GLIBC_TUNABLES", tunables->c_str(), 1) != 0) {
        return;
    }
    execv(ownFile().c_str(), argv);
    // Still this program: go on as it is.
    if (before) {
        setenv("GLIBC_TUNABLES", before->c_str(), 1);
    } else {
        unsetenv("GLIBC_TUNABLES");
    }
#else
    (void)argv;
#endif
}

void limitAddressSpace()
{
#ifndef VESKAR_OWN_ALLOCATOR
    struct rlimit limit;
    if (VESKAR_ON_VALGRIND() || getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) {
        return;
    }
    SystemMemory memory;
    readSystemMemory(memory);
    if (memory.totalPhysical == 0) {
        return;  // no figures: leave the process as it is
    }
    // What the process maps already and the memory and swap still free
    // for it, in kilobytes.  The whole of memory and swap would let a
    // process go past what the others leave and be killed first.
    // A memory limit of the process's control group (a container's, a
    // slice's) is enforced by killing too, and may leave less than that.
    const uint64_t mapped = memory.totalVirtual - memory.freeVirtual;
    uint64_t room = uint64_t(memory.freePageFile) * 1024;
    if (const std::optional<uint64_t> group = cgroupMemoryHeadroom()) {
        room = std::min(room, *group);
    }
    rlim_t bytes = rlim_t(mapped * 1024 + room);
    if (limit.rlim_max != RLIM_INFINITY && bytes > limit.rlim_max) {
        bytes = limit.rlim_max;
    }
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_AS, &limit);
#endif
}

void keepOnSmallPages(void* p, size_t bytes)
{
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) {
        return;
    }
    const uintptr_t size = uintptr_t(page);
    const uintptr_t first = (reinterpret_cast<uintptr_t>(p) + size - 1) / size * size;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) / size * size;
    if (end > first) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): a page boundary inside the block
        madvise(reinterpret_cast<void*>(first), end - first, MADV_NOHUGEPAGE);
    }
}

} // namespace base
