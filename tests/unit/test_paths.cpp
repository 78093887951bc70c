// Where the settings folder and its files lie, and the regular-file test.
#include "storage/Paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ftw.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrelin {
namespace {

// Sets or unsets an environment variable for one test and puts the old value back after it.
class EnvironmentOverride
{
public:
    // Passing no value removes the variable, while an empty string sets it to nothing; the tables
    // below try both, as the two are different states for getenv.
    EnvironmentOverride(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        // The old value is copied before the change, because setenv and unsetenv may make the
        // pointer from getenv useless.
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~EnvironmentOverride()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    // A copy would put the old value back a second time, perhaps over a later override.
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    // Only the pointer is kept, so the name has to outlive the object; the tests pass literals.
    const char* m_name;
    // Holds nothing when the variable was not set, so the destructor unsets it again and does not
    // leave it set but empty.
    std::optional<std::string> m_old;
};

bool IsDirectory(const std::string& path)
{
    struct stat info
    {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

class PathsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the unique name over the six X's in place, so it needs a buffer it may
        // change, and m_dir is taken only once that has succeeded.
        std::string pattern = testing::TempDir() + "tovrelin-paths-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        m_dir = pattern;
    }

    void TearDown() override
    {
        // FTW_DEPTH hands over a folder after its contents, so remove finds it empty; FTW_PHYS
        // removes a link itself and does not walk into its target.
        nftw(
            m_dir.c_str(),
            [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }

    void PutFile(const std::string& path) const { std::ofstream(path) << "x"; }

    std::string m_dir;
};

TEST_F(PathsTest, ConfigDirFollowsXdgConfigHomeOrFallsBackToHome)
{
    const EnvironmentOverride home("HOME", m_dir + "/home");
    const struct
    {
        std::optional<std::string> configHome;
        std::string root;
    } cases[] = {
        {m_dir + "/config", m_dir + "/config/tovrelin"},
        {std::nullopt, m_dir + "/home/.config/tovrelin"},
        {std::string(), m_dir + "/home/.config/tovrelin"},
    };
    for (const auto& c : cases) {
        // Lives for one row only, so the variable is back at its old value before the next row
        // sets it, while HOME stays overridden for the whole table.
        const EnvironmentOverride configHome("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ(ConfigDir(), c.root);
        EXPECT_EQ(SettingsFilePath(), c.root + "/vorn.ini");
        EXPECT_EQ(GoodSoundPath(), c.root + "/SoundGood.wav");
        EXPECT_EQ(BadSoundPath(), c.root + "/SoundBad.wav");
    }
}

TEST_F(PathsTest, StateFolderFollowsXdgStateHomeOrFallsBackToHome)
{
    const EnvironmentOverride home("HOME", m_dir + "/home");
    const struct
    {
        std::optional<std::string> stateHome;
        std::string folder;
    } cases[] = {
        {m_dir + "/state", m_dir + "/state/tovrelin"},
        {std::nullopt, m_dir + "/home/.local/state/tovrelin"},
        {std::string(), m_dir + "/home/.local/state/tovrelin"},
    };
    for (const auto& c : cases) {
        const EnvironmentOverride stateHome("XDG_STATE_HOME", c.stateHome);
        EXPECT_EQ(StateFolder(), c.folder);
    }
}

TEST_F(PathsTest, EnsureConfigDirCreatesItWithItsParents)
{
    const EnvironmentOverride configHome("XDG_CONFIG_HOME", m_dir + "/a/b//c");
    EXPECT_TRUE(EnsureConfigDir());
    EXPECT_TRUE(IsDirectory(m_dir + "/a/b/c/tovrelin"));
    EXPECT_TRUE(EnsureConfigDir()); // already there
}

TEST_F(PathsTest, EnsureConfigDirFailsWhereADirectoryCannotBe)
{
    PutFile(m_dir + "/file");
    // The first path is itself a regular file, the second has to pass through one.
    for (const std::string& configHome : {m_dir + "/file", m_dir + "/file/below"}) {
        const EnvironmentOverride override("XDG_CONFIG_HOME", configHome);
        EXPECT_FALSE(EnsureConfigDir()) << configHome;
    }
    // The settings folder itself taken by a regular file.
    ASSERT_EQ(mkdir((m_dir + "/config").c_str(), 0755), 0);
    PutFile(m_dir + "/config/tovrelin");
    // Here the parent is a good folder and only the last name is taken, so it is not enough for
    // success that the path already exists.
    const EnvironmentOverride override("XDG_CONFIG_HOME", m_dir + "/config");
    EXPECT_FALSE(EnsureConfigDir());
}

TEST_F(PathsTest, IsFileOnlyForRegularFilesFollowingLinks)
{
    PutFile(m_dir + "/file");
    ASSERT_EQ(mkdir((m_dir + "/dir").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((m_dir + "/fifo").c_str(), 0644), 0);
    // Link targets are relative and resolve from the link's own folder, whatever the working
    // directory is.
    ASSERT_EQ(symlink("file", (m_dir + "/to-file").c_str()), 0);
    ASSERT_EQ(symlink("dir", (m_dir + "/to-dir").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (m_dir + "/dangling").c_str()), 0);
    // A link counts as what it leads to, and a path that leads nowhere is simply no file:
    // "dangling" and "missing" do not exist, and "file/x" goes through a regular file.
    const struct
    {
        const char* name;
        bool isFile;
    } cases[] = {{"file", true},  {"to-file", true},   {"dir", false},     {"to-dir", false},
                 {"fifo", false}, {"dangling", false}, {"missing", false}, {"file/x", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsFile(m_dir + "/" + c.name), c.isFile) << c.name;
}

} // namespace
} // namespace tovrelin
