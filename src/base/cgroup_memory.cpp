#include "base/cgroup_memory.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace base {

namespace {

// Version 1 writes a limit that is not set as the largest page-aligned
// signed 64-bit value; anything this large limits nothing.
constexpr uint64_t NO_LIMIT = uint64_t(1) << 62;

struct Hierarchy {
    std::string mount;  // where its groups' directories are
    std::string path;   // the process's group, relative to the mount
    const char* limit;
    const char* usage;
    const char* reclaimable;  // the key of memory.stat for page cache the kernel drops first
};

std::optional<uint64_t> readNumber(const std::string& file)
{
    std::ifstream in(file);
    std::string word;
    if (!(in >> word) || word.empty() || word.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;  // also "max": no limit
    }
    try {
        return std::stoull(word);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

uint64_t readStat(const std::string& file, const std::string& key)
{
    std::ifstream in(file);
    std::string name;
    uint64_t value;
    while (in >> name >> value) {
        if (name == key) {
            return value;
        }
    }
    return 0;
}

// The headroom one group's own limit leaves, if it sets one.  Usage counts
// the page cache too; the inactive part of it is reclaimed before the
// limit is enforced, so it is not counted against the process.
std::optional<uint64_t> groupHeadroom(const Hierarchy& h, const std::string& dir)
{
    const std::optional<uint64_t> limit = readNumber(dir + "/" + h.limit);
    if (!limit || *limit >= NO_LIMIT) {
        return std::nullopt;
    }
    const std::optional<uint64_t> usage = readNumber(dir + "/" + h.usage);
    if (!usage) {
        return std::nullopt;
    }
    const uint64_t cache = readStat(dir + "/memory.stat", h.reclaimable);
    const uint64_t used = *usage > cache ? *usage - cache : 0;
    return *limit > used ? *limit - used : 0;
}

bool exists(const std::string& dir)
{
    return std::ifstream(dir + "/cgroup.procs").good();
}

} // namespace

std::optional<uint64_t> cgroupMemoryHeadroom(const std::string& cgroupFile, const std::string& mountRoot)
{
    std::vector<Hierarchy> hierarchies;
    std::ifstream in(cgroupFile);
    std::string line;
    while (std::getline(in, line)) {
        // id:controllers:path
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        const std::string id = line.substr(0, first);
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (id == "0" && controllers.empty()) {
            hierarchies.push_back({mountRoot, path, "memory.max", "memory.current", "inactive_file"});
            continue;
        }
        std::stringstream names(controllers);
        std::string name;
        while (std::getline(names, name, ',')) {
            if (name == "memory") {
                hierarchies.push_back({mountRoot + "/memory", path, "memory.limit_in_bytes",
                                       "memory.usage_in_bytes", "total_inactive_file"});
            }
        }
    }
    std::optional<uint64_t> least;
    for (const Hierarchy& h : hierarchies) {
        // The group and its ancestors up to the mount.  Under a cgroup
        // namespace the path names a group outside the mount, which then
        // shows the process's own group: its ancestors not found, the walk
        // ends at the mount's directory.
        std::string path = h.path;
        while (!path.empty() && path.back() == '/') {
            path.pop_back();
        }
        for (;;) {
            const std::string dir = h.mount + path;
            if (exists(dir)) {
                const std::optional<uint64_t> room = groupHeadroom(h, dir);
                if (room && (!least || *room < *least)) {
                    least = room;
                }
            }
            if (path.empty()) {
                break;
            }
            path.erase(path.rfind('/'));
        }
    }
    return least;
}

} // namespace base
