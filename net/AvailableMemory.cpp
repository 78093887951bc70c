/*
 * Works out how many bytes may still be allocated from the kernel's text files under /proc and the
 * cgroup mounts. The cgroup directories are looked up once and kept, while their limit, usage and
 * stat files are read afresh at each call. Those texts go to a function that opens no files itself
 * and takes the smallest figure found. An unreadable file becomes empty text, so a missing limit
 * or usage leaves that cgroup out instead of failing the call.
 */
#include "net/AvailableMemory.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>

namespace tovrelin {

namespace {

// Limits from here up mean "no limit" (cgroup v1 writes the largest page-aligned number).
constexpr uint64_t NoLimit = uint64_t{1} << 60;

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads the leading digits and ignores what follows, so "2048 kB" gives 2048, while "max" and
// empty text give nothing.
std::optional<uint64_t> Number(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    uint64_t value = 0;
    std::size_t digits = 0;
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        // Checked before the multiplication, so that value * 10 plus a digit up to 9 can't wrap;
        // the last few values below UINT64_MAX are refused too.
        if (value > (UINT64_MAX - 9) / 10)
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(text[digits] - '0');
    }
    if (digits == 0)
        return std::nullopt;
    return value;
}

// The value after "key" at the start of a line of a "key value" text.
std::optional<uint64_t> Field(const std::string& text, std::string_view key)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The separator test keeps a key from matching a longer name that starts with it, and the
        // size test keeps that index inside the line.
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
            (line[key.size()] == ' ' || line[key.size()] == ':'))
            return Number(std::string_view(line).substr(key.size() + 1));
    }
    return std::nullopt;
}

// Empty parts between separators are kept, but not one after the last separator: "0::/a" gives
// "0", "" and "/a".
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
        // Cut from the line, not taken from fields[2], because the path may itself contain colons.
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
        // The number of optional fields before the "-" varies, so the type and the mount options
        // are counted from it.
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
        // A mount may show only a subtree: with root "/x" and path "/x/a/b", "/a/b" is left, which
        // gives mount/a/b, mount/a and mount.
        if (root != "/" && path.compare(0, root.size(), root) == 0)
            path.erase(0, root.size());
        // The leaf, then each parent up to the mount point.
        for (;;) {
            while (path.size() > 1 && path.back() == '/')
                path.pop_back();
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
    std::optional<uint64_t> available;
    // The bound keeps the shift from KiB to bytes from losing high bits.
    if (const auto kib = Field(meminfo, "MemAvailable"); kib && *kib < (UINT64_MAX >> 10))
        available = *kib << 10;
    for (const CgroupMemory& cgroup : cgroups) {
        const auto limit = Number(cgroup.limit);
        const auto usage = Number(cgroup.usage);
        if (!limit || *limit >= NoLimit || !usage)
            continue; // "max", unreadable, or no limit
        uint64_t used = *usage;
        // File cache the kernel can drop before it reclaims anything else is not a use.
        auto inactive = Field(cgroup.stat, "inactive_file");
        if (!inactive)
            inactive = Field(cgroup.stat, "total_inactive_file");
        // The two figures come from separate reads, so the cache may exceed the usage; the min
        // stops the unsigned subtraction at 0.
        used -= std::min(used, inactive.value_or(0));
        const uint64_t left = *limit > used ? *limit - used : 0;
        // With limit 1000, usage 700 and inactive cache 200, left is 500, which replaces a larger
        // figure or stands alone if there was none.
        available = std::min(available.value_or(left), left);
    }
    if (!available)
        return std::nullopt;
    return static_cast<std::size_t>(std::min<uint64_t>(*available, SIZE_MAX));
}

std::optional<std::size_t> AvailableMemory()
{
    static std::once_flag found;
    static std::vector<CgroupDir> dirs;
    // Concurrent first callers wait for one search; afterwards the list is only read, and a later
    // move to another cgroup isn't noticed.
    std::call_once(found, [] { dirs = FindCgroupDirs(); });
    std::vector<CgroupMemory> cgroups;
    cgroups.reserve(dirs.size());
    for (const CgroupDir& dir : dirs) {
        if (dir.v2)
            cgroups.push_back({ReadWhole(dir.path + "/memory.max"),
                               ReadWhole(dir.path + "/memory.current"),
                               ReadWhole(dir.path + "/memory.stat")});
        else
            cgroups.push_back({ReadWhole(dir.path + "/memory.limit_in_bytes"),
                               ReadWhole(dir.path + "/memory.usage_in_bytes"),
                               ReadWhole(dir.path + "/memory.stat")});
    }
    return AvailableMemoryFrom(ReadWhole("/proc/meminfo"), cgroups);
}

} // namespace tovrelin
