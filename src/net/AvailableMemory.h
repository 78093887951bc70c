// What memory the machine, and the memory cgroups this process runs in, can still give.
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

// The same, measured again at each call without allocating, so that it can answer when memory
// is short. Its construction finds the cgroups (and allocates); one thread at a time calls it.
class MemoryProbe
{
public:
    MemoryProbe();
    std::optional<std::size_t> Available() const noexcept;

private:
    struct Files
    {
        std::string limit;
        std::string usage;
        std::string stat;
    };
    static constexpr std::size_t RoomSize = 64 * 1024;
    std::vector<Files> m_cgroups;
    mutable std::vector<char> m_room; // what each file is read into
};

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
