// The memory a process's control groups still let it take.  In a container
// or a systemd slice with a memory limit the kernel kills a process whose
// group reaches its limit long before the machine's memory runs out, so
// the machine's free memory alone overstates what the engine may take.
#ifndef VESKAR_BASE_CGROUP_MEMORY_H
#define VESKAR_BASE_CGROUP_MEMORY_H

#include <cstdint>
#include <optional>
#include <string>

namespace base {

// The bytes the process may still take before a memory limit of one of its
// control groups is reached: the least of limit minus usage over its memory
// group and the group's ancestors, in the unified hierarchy (memory.max,
// memory.current) and in the version 1 memory controller
// (memory.limit_in_bytes, memory.usage_in_bytes).  Nothing when no group
// sets a limit or the files cannot be read.  `cgroupFile` is the process's
// list of groups (/proc/self/cgroup) and `mountRoot` the directory the
// hierarchies are mounted under (/sys/fs/cgroup); a group's path is read
// relative to its mount, and where a namespace hides the path the mount's
// own directory is the group.
std::optional<uint64_t> cgroupMemoryHeadroom(const std::string& cgroupFile = "/proc/self/cgroup",
                                             const std::string& mountRoot = "/sys/fs/cgroup");

} // namespace base

#endif
