#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tovrelin {

// The bytes this process can still be given: the kernel's MemAvailable, or, when less, what
// the memory cgroups it belongs to (version 2 or 1, the leaf and every ancestor) still allow
// (each one's limit less its usage, where usage counts no inactive file cache). Nothing when
// none of it can be read.
std::optional<std::size_t> AvailableMemory();

// The same from the given files, for tests: the text of /proc/meminfo, and for each cgroup
// directory its limit ("max" or a number), its usage and its memory.stat.
struct CgroupMemory
{
    std::string limit;
    std::string usage;
    std::string stat;
};
std::optional<std::size_t> AvailableMemoryFrom(const std::string& meminfo,
                                               const std::vector<CgroupMemory>& cgroups);

} // namespace tovrelin
