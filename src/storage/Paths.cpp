// Where the program's files live: the settings folder and the files in it.
#include "storage/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrelin {

namespace {

std::string HomeDirectory()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    // A session without HOME still has a home in the user database.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return {};
}

bool IsDirectory(const std::string& path)
{
    struct stat info
    {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string InConfigDir(const char* name)
{
    return ConfigDir() + "/" + name;
}

} // namespace

std::string ConfigDir()
{
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome && *configHome)
        return std::string(configHome) + "/tovrelin";
    return HomeDirectory() + "/.config/tovrelin";
}

bool EnsureConfigDir()
{
    return EnsureFolder(ConfigDir());
}

bool EnsureFolder(const std::string& root)
{
    // Every prefix that ends before a "/" is a parent; the root itself comes last.
    for (std::size_t slash = root.find('/', 1);; slash = root.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? root : root.substr(0, slash);
        if (!part.empty() && part.back() != '/' && mkdir(part.c_str(), 0700) != 0 &&
            errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    // EEXIST also covers a regular file in the way, so the outcome is decided by what is there.
    return IsDirectory(root);
}

std::string StateFolder()
{
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    if (stateHome && *stateHome)
        return std::string(stateHome) + "/tovrelin";
    return HomeDirectory() + "/.local/state/tovrelin";
}

std::string SettingsFilePath()
{
    return InConfigDir("vorn.ini");
}

std::string GoodSoundPath()
{
    return InConfigDir("SoundGood.wav");
}

std::string BadSoundPath()
{
    return InConfigDir("SoundBad.wav");
}

bool IsFile(const std::string& path)
{
    struct stat info
    {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace tovrelin
