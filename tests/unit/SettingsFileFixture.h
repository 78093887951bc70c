// The settings file tests' fixture: a scratch folder, fake live homes, sample files.
#pragma once

#include "core/Convert.h"
#include "core/Errors.h"
#include "storage/SettingsFile.h"
#include "tests/support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <functional>
#include <future>
#include <grp.h>
#include <iostream>
#include <map>
#include <random>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tovrelin {

// The homes the reader and the writers reach, by the name of the field each holds.
inline constexpr Home kTickerWidth{Place::TickerWindow, Property::Width};
inline constexpr Home kTickerHeight{Place::TickerWindow, Property::Height};
inline constexpr Home kTickerLeft{Place::TickerWindow, Property::Left};
inline constexpr Home kTickerTop{Place::TickerWindow, Property::Top};
inline constexpr Home kExpiryInterval{Place::ExpiryTimer, Property::Interval};
inline constexpr Home kTickerFontSize{Place::TickerFont, Property::Points};
inline constexpr Home kLocalHost{Place::Listener, Property::Host};
inline constexpr Home kLocalPort{Place::Listener, Property::Port};
inline constexpr Home kLogLeft{Place::LogWindow, Property::Left};
inline constexpr Home kLogTop{Place::LogWindow, Property::Top};
inline constexpr Home kLogClientWidth{Place::LogWindow, Property::ClientWidth};
inline constexpr Home kLogClientHeight{Place::LogWindow, Property::ClientHeight};
inline constexpr Home kTickerFontName{Place::TickerFont, Property::Name};
inline constexpr Home kLogFontName{Place::LogFont, Property::Name};
inline constexpr Home kDialogLeft{Place::SettingsDialog, Property::Left};
inline constexpr Home kDialogTop{Place::SettingsDialog, Property::Top};
inline constexpr Home kLogFontSize{Place::LogFont, Property::Points};

// Live homes that hold whatever was set last and hand it back; the writers read these. A home
// never set does not exist, as a window not made yet.
class FakeHomes final : public LiveHomes
{
public:
    void Apply(Home home, const LiveValue& value) override { values[home] = value; }

    std::optional<LiveValue> Value(Home home) const override
    {
        const auto found = values.find(home);
        if (found == values.end())
            return std::nullopt;
        return found->second;
    }

    // What the log window and the settings dialog take from the record when they are created.
    void CreateWindowsFrom(const Settings& record)
    {
        values[kLogLeft] = record.LogLeft;
        values[kLogTop] = record.LogTop;
        values[kLogClientWidth] = record.LogClientWidth;
        values[kLogClientHeight] = record.LogClientHeight;
        values[kLogFontName] = record.LogFontName;
        values[kLogFontSize] = record.LogFontSize;
        values[kDialogLeft] = record.DialogLeft;
        values[kDialogTop] = record.DialogTop;
    }

    // A home's value as a line would show it; "unset" for a home never set.
    std::string Text(Home home) const
    {
        const std::optional<LiveValue> value = Value(home);
        if (!value)
            return "unset";
        if (const auto* number = std::get_if<int64_t>(&*value))
            return IntToStr(*number);
        return std::get<std::string>(*value);
    }

    // The ticker's homes as one line each, in file order.
    std::vector<std::string> TickerHomes() const
    {
        return {Text(kTickerWidth),    Text(kTickerLeft),     Text(kTickerTop),
                Text(kExpiryInterval), Text(kTickerFontSize), Text(kTickerFontName),
                Text(kLocalHost),      Text(kLocalPort)};
    }

    std::map<Home, LiveValue> values{{kTickerHeight, int64_t{46}}};
};

// The record's 21 fields as the file's lines would show them (line 2: the recorded height).
inline std::vector<std::string> Fields(const Settings& s)
{
    return {IntToStr(s.TickerWidth),
            IntToStr(s.TickerHeight),
            IntToStr(s.TickerLeft),
            IntToStr(s.TickerTop),
            IntToStr(s.ExpiryInterval),
            IntToStr(s.Alpha),
            IntToStr(s.TickerFontSize),
            IntToStr(s.GoodColor),
            IntToStr(s.BadColor),
            s.LocalHost,
            s.LocalPort,
            IntToStr(s.LogLeft),
            IntToStr(s.LogTop),
            IntToStr(s.LogClientWidth),
            IntToStr(s.LogClientHeight),
            JoinBadWords(s.BadWordSet.List()),
            s.TickerFontName,
            s.LogFontName,
            IntToStr(s.DialogLeft),
            IntToStr(s.DialogTop),
            IntToStr(s.LogFontSize)};
}

// The ticker's homes that a record sets, in the order of FakeHomes::TickerHomes.
inline std::vector<std::string> TickerHomesOf(const Settings& s)
{
    return {IntToStr(s.TickerWidth),
            IntToStr(s.TickerLeft),
            IntToStr(s.TickerTop),
            IntToStr(s.ExpiryInterval),
            IntToStr(s.TickerFontSize),
            s.TickerFontName,
            s.LocalHost,
            s.LocalPort};
}

inline std::string Lines(const std::vector<std::string>& lines, const char* end = "\r\n")
{
    std::string text;
    for (const std::string& line : lines)
        text += line + end;
    return text;
}

// A file of 21 lines in which every field differs from its default; each line reads back as
// Fields shows it (one bad word, so the list's order cannot flip).
inline const std::vector<std::string> kSample = {
    "640",     "99",   "-20", "30", "5000", "128", "14",    "255",         "-16777216",
    "0.0.0.0", "http", "-5",  "6",  "700",  "80",  "spam;", "DejaVu Sans", "Liberation Mono",
    "7",       "8",    "9"};

// The record after the sample's first `count` lines were applied over the defaults.
inline Settings SampleAppliedUpTo(int count)
{
    Settings s = DefaultSettings;
    const auto line = [&](int number) { return kSample[static_cast<std::size_t>(number - 1)]; };
    const auto number = [&](int n) { return *TryStrToInt(line(n)); };
    const std::vector<std::function<void()>> apply = {
        [&] { s.TickerWidth = number(1); },
        [] {},
        [&] { s.TickerLeft = number(3); },
        [&] { s.TickerTop = number(4); },
        [&] { s.ExpiryInterval = static_cast<uint32_t>(number(5)); },
        [&] { s.Alpha = number(6); },
        [&] { s.TickerFontSize = number(7); },
        [&] { s.GoodColor = number(8); },
        [&] { s.BadColor = number(9); },
        [&] { s.LocalHost = line(10); },
        [&] { s.LocalPort = line(11); },
        [&] { s.LogLeft = number(12); },
        [&] { s.LogTop = number(13); },
        [&] { s.LogClientWidth = number(14); },
        [&] { s.LogClientHeight = number(15); },
        [&] { s.BadWordSet = BadWords(ParseBadWords(line(16))); },
        [&] { s.TickerFontName = line(17); },
        [&] { s.LogFontName = line(18); },
        [&] { s.DialogLeft = number(19); },
        [&] { s.DialogTop = number(20); },
        [&] { s.LogFontSize = number(21); },
    };
    for (int i = 0; i < count; ++i)
        apply[static_cast<std::size_t>(i)]();
    return s;
}

inline std::size_t OpenDescriptorCount()
{
    std::size_t count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

class SettingsFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "tovrelin-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        m_dir = pattern;
        m_path = m_dir + "/vorn.ini";
    }

    void TearDown() override
    {
        nftw(
            m_dir.c_str(),
            [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }

    void Put(const std::string& bytes, const std::string& path = {}) const
    {
        std::ofstream out(path.empty() ? m_path : path, std::ios::binary | std::ios::trunc);
        out << bytes;
        ASSERT_TRUE(out.good());
    }

    std::string Get(const std::string& path = {}) const
    {
        std::ifstream in(path.empty() ? m_path : path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    // Reads bytes as the file's content and checks that the in-memory reader agrees, handed the
    // same bytes in chunks of every small size.
    void ReadAsFile(const std::string& bytes)
    {
        Put(bytes);
        ReadSettingsFile(m_path, m_record, m_homes);
        for (const std::size_t chunk : {1, 2, 3, 7}) {
            Settings record;
            FakeHomes homes;
            ReadSettingsBytes(bytes, record, homes, chunk);
            EXPECT_EQ(Fields(record), Fields(m_record)) << "chunks of " << chunk;
            EXPECT_EQ(homes.TickerHomes(), m_homes.TickerHomes()) << "chunks of " << chunk;
        }
    }

    void ExpectRecordAndTickerHomes(const Settings& expected) const
    {
        EXPECT_EQ(Fields(m_record), Fields(expected));
        EXPECT_EQ(m_homes.TickerHomes(), TickerHomesOf(expected));
    }

    std::string m_dir;
    std::string m_path;
    Settings m_record = SampleAppliedUpTo(21); // anything but the defaults
    FakeHomes m_homes;
};

// Homes with a value of its own in every field, and a record whose own copies differ from them.
inline FakeHomes DistinctHomes()
{
    FakeHomes homes;
    homes.values = {{kTickerWidth, 1024},
                    {kTickerHeight, 92},
                    {kTickerLeft, -1},
                    {kTickerTop, 2},
                    {kExpiryInterval, 4294967295},
                    {kTickerFontSize, 31},
                    {kLocalHost, " 10.0.0.1"},
                    {kLocalPort, "echo "},
                    {kLogLeft, 3},
                    {kLogTop, 4},
                    {kLogClientWidth, 5},
                    {kLogClientHeight, 6},
                    {kTickerFontName, "Noto Serif"},
                    {kLogFontName, ""},
                    {kDialogLeft, -2147483647 - 1},
                    {kDialogTop, 2147483647},
                    {kLogFontSize, 13}};
    return homes;
}

inline const std::string kDistinctHomesFile =
    "1024\r\n92\r\n-1\r\n2\r\n4294967295\r\n128\r\n31\r\n255\r\n"
    "-16777216\r\n 10.0.0.1\r\necho \r\n3\r\n4\r\n5\r\n6\r\n"
    "spam;\r\nNoto Serif\r\n\r\n-2147483648\r\n2147483647\r\n"
    "13\r\n";

// The names in a directory, sorted; "." and ".." left out.
inline std::vector<std::string> Entries(const std::string& directory)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline const std::string kOldFile = Lines(kSample);

} // namespace tovrelin
