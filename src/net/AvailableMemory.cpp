// What memory the machine, and the memory cgroups this process runs in, can still give.
#include "net/AvailableMemory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>

namespace tovrelin {

namespace {

// Limits from here up mean "no limit" (cgroup v1 writes the largest page-aligned number).
constexpr uint64_t NoLimit = uint64_t{1} << 60;

// A file that cannot be opened gives the empty string, which Split turns into no parts, so
// FindCgroupDirs then finds nothing there.
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Skips leading blanks and stops at the first character that is not a digit: "  2048 kB" gives
// 2048, while "max" has no digit and gives nothing.
std::optional<uint64_t> Number(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    uint64_t value = 0;
    std::size_t digits = 0;
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        // Keeps the next step from wrapping: the largest value let through, 1844674407370955160,
        // becomes at most 18446744073709551609. A longer number gives nothing, not a small wrong
        // one.
        if (value > (UINT64_MAX - 9) / 10)
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(text[digits] - '0');
    }
    if (digits == 0)
        return std::nullopt;
    return value;
}

// The value after "key" at the start of a line of a "key value" text.
std::optional<uint64_t> Field(std::string_view text, std::string_view key)
{
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        // The character after the key must end it, so a longer name that merely begins with the
        // key does not match. The size test comes first, so that character exists.
        if (line.size() > key.size() && line.substr(0, key.size()) == key &&
            (line[key.size()] == ' ' || line[key.size()] == ':'))
            return Number(line.substr(key.size() + 1));
        // Steps over the newline too; the last line may have none, and the clamp then keeps the
        // removal within the text.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return std::nullopt;
}

// What the machine can still give, from /proc/meminfo.
std::optional<uint64_t> MachineAvailable(std::string_view meminfo)
{
    // The kernel gives KiB: 2048 becomes 2097152 bytes. The bound keeps the shift from losing high
    // bits.
    if (const auto kib = Field(meminfo, "MemAvailable"); kib && *kib < (UINT64_MAX >> 10))
        return *kib << 10;
    return std::nullopt;
}

// What one cgroup level still allows; nothing when it has no limit or cannot be read.
std::optional<uint64_t> CgroupLeft(std::string_view limitText, std::string_view usageText,
                                   std::string_view stat)
{
    const auto limit = Number(limitText);
    const auto usage = Number(usageText);
    if (!limit || *limit >= NoLimit || !usage)
        return std::nullopt; // "max", unreadable, or no limit
    uint64_t used = *usage;
    // File cache the kernel can drop before it reclaims anything else is not a use.
    auto inactive = Field(stat, "inactive_file");
    if (!inactive)
        inactive = Field(stat, "total_inactive_file");
    // The figures are read at different moments, so the cache may exceed the usage; the clamp
    // stops at 0 where a subtraction would wrap. With limit 1000, usage 900 and inactive cache
    // 300, 600 counts as used and 400 is left.
    used -= std::min(used, inactive.value_or(0));
    return *limit > used ? *limit - used : 0;
}

// A missing value is no constraint, not zero: the other one wins, and only two missing ones give
// nothing.
std::optional<uint64_t> Least(std::optional<uint64_t> a, std::optional<uint64_t> b)
{
    if (a && b)
        return std::min(*a, *b);
    return a ? a : b;
}

std::optional<std::size_t> ToSize(std::optional<uint64_t> bytes)
{
    if (!bytes)
        return std::nullopt;
    return static_cast<std::size_t>(std::min<uint64_t>(*bytes, SIZE_MAX));
}

// A file's first bytes, read into room without allocating; empty when it cannot be read.
std::string_view ReadInto(const std::string& path, char* room, std::size_t size) noexcept
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::size_t got = 0;
    // One read may return less than the file holds, so it goes on until the end, an error or a
    // full room; what came before an error is kept.
    while (got < size) {
        const ssize_t n = ::read(fd, room + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // The view points into room, so the next read into the same room overwrites it.
    return {room, got};
}

// Adjacent separators give an empty part, a trailing one gives none: "0::/a" splits into "0", ""
// and "/a".
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

struct CgroupDir
{
    std::string path;
    bool v2;
};

// The memory cgroup directories of this process, leaf first, up to each hierarchy's mount.
std::vector<CgroupDir> FindCgroupDirs()
{
    std::string v2Path;
    std::string v1Path;
    bool hasV2 = false;
    bool hasV1 = false;
    for (const std::string& line : Split(ReadWhole("/proc/self/cgroup"), '\n')) {
        const auto fields = Split(line, ':');
        if (fields.size() < 3)
            continue;
        // Cut from the line, not taken from the third field, since the path may itself hold a
        // colon: in "4:memory:/a:b" it starts at 1 + 6 + 2 = 9 and is "/a:b".
        const std::string path = line.substr(fields[0].size() + fields[1].size() + 2);
        if (fields[0] == "0" && fields[1].empty()) {
            v2Path = path;
            hasV2 = true;
        }
        for (const std::string& controller : Split(fields[1], ','))
            if (controller == "memory") {
                v1Path = path;
                hasV1 = true;
            }
    }
    std::vector<CgroupDir> dirs;
    for (const std::string& line : Split(ReadWhole("/proc/self/mountinfo"), '\n')) {
        const auto fields = Split(line, ' ');
        // A varying number of optional fields precedes the "-", so the type and the options are
        // found by counting from it; the check below ensures that three fields follow.
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4)
            continue;
        const std::string& root = fields[3];
        const std::string& mount = fields[4];
        const std::string& type = *(dash + 1);
        const bool v2 = type == "cgroup2" && hasV2;
        bool v1 = false;
        if (type == "cgroup" && hasV1)
            for (const std::string& option : Split(*(dash + 3), ','))
                v1 = v1 || option == "memory";
        if (!v2 && !v1)
            continue;
        std::string path = v2 ? v2Path : v1Path;
        if (root != "/" && path.compare(0, root.size(), root) == 0)
            path.erase(0, root.size());
        // The leaf, then each parent up to the mount point.
        for (;;) {
            while (path.size() > 1 && path.back() == '/')
                path.pop_back();
            // With path "/a/b" this adds mount/a/b, then mount/a, then the mount itself once the
            // path is empty.
            dirs.push_back({mount + (path == "/" ? "" : path), v2});
            if (path.empty() || path == "/")
                break;
            path.erase(path.rfind('/'));
        }
    }
    return dirs;
}

} // namespace

std::optional<std::size_t> AvailableMemoryFrom(const std::string& meminfo,
                                               const std::vector<CgroupMemory>& cgroups)
{
    std::optional<uint64_t> available = MachineAvailable(meminfo);
    for (const CgroupMemory& cgroup : cgroups)
        available = Least(available, CgroupLeft(cgroup.limit, cgroup.usage, cgroup.stat));
    return ToSize(available);
}

// Does the allocating work up front: the read buffer and every file name, so that Available only
// opens and reads. The set of cgroups is fixed from here on.
MemoryProbe::MemoryProbe() : m_room(RoomSize)
{
    for (const CgroupDir& dir : FindCgroupDirs()) {
        if (dir.v2)
            m_cgroups.push_back({dir.path + "/memory.max", dir.path + "/memory.current",
                                 dir.path + "/memory.stat"});
        else
            m_cgroups.push_back({dir.path + "/memory.limit_in_bytes",
                                 dir.path + "/memory.usage_in_bytes", dir.path + "/memory.stat"});
    }
}

std::optional<std::size_t> MemoryProbe::Available() const noexcept
{
    char* const room = m_room.data();
    std::optional<uint64_t> available = MachineAvailable(ReadInto("/proc/meminfo", room, RoomSize));
    // CgroupLeft needs all three texts at once, so limit and usage have buffers of their own; room
    // can be reused for stat because the meminfo text has already been parsed.
    char limit[64];
    char usage[64];
    for (const Files& files : m_cgroups)
        available = Least(available, CgroupLeft(ReadInto(files.limit, limit, sizeof limit),
                                                ReadInto(files.usage, usage, sizeof usage),
                                                ReadInto(files.stat, room, RoomSize)));
    return ToSize(available);
}

std::optional<std::size_t> AvailableMemory()
{
    // Built by the first call, which therefore allocates; later calls only measure.
    static const MemoryProbe probe;
    static std::mutex oneAtATime;
    // Available writes into the probe's one shared buffer although it is const, so calls must not
    // overlap.
    std::lock_guard lock(oneAtATime);
    return probe.Available();
}

} // namespace tovrelin
