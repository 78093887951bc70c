// FileReplace: a file written whole or not at all, by a temporary file renamed over it.
#include "storage/FileReplace.h"

#include "core/Errors.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tovrelin {

namespace {

// Writes every byte or raises InOutError at the write that fails.
void WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw InOutFromErrno(errno);
        }
        if (count == 0) // a device that takes nothing more is full
            throw InOutFromErrno(ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

std::string DirectoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The path a write of `path` lands on: symbolic links followed to their end, which may not
// exist yet. Empty when the links loop or cannot be read.
std::string FinalTarget(const std::string& path)
{
    constexpr int kMaxLinks = 40;
    std::string target = path;
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat info
        {};
        if (::lstat(target.c_str(), &info) != 0)
            return errno == ENOENT ? target : std::string();
        if (!S_ISLNK(info.st_mode))
            return target;
        std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 256) + 1, '\0');
        const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= link.size())
            return {};
        link.resize(static_cast<std::size_t>(length));
        target = link.front() == '/' ? link : DirectoryOf(target) + "/" + link;
    }
    return {};
}

// The device that is always full: writing to it is how a full disk is tried out, so it takes
// the write and fails it like a full disk would.
bool IsFullDevice(const struct stat& info)
{
    struct stat full
    {};
    return S_ISCHR(info.st_mode) && ::stat("/dev/full", &full) == 0 && S_ISCHR(full.st_mode) &&
           info.st_rdev == full.st_rdev;
}

} // namespace

bool FileReplace::Begin(const std::string& path)
{
    m_target = FinalTarget(path);
    if (m_target.empty())
        return false;
    struct stat info
    {};
    const bool exists = ::stat(m_target.c_str(), &info) == 0;
    if (!exists && errno != ENOENT)
        return false;
    if (exists && IsFullDevice(info)) {
        m_fd = ::open(m_target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        m_mode = Mode::Device;
        return m_fd >= 0;
    }
    if (exists && (!S_ISREG(info.st_mode) || !MayWrite()))
        return false;

    RemoveStaleTemporaries();
    m_fd = CreateTemporary(exists ? 0600 : 0666);
    if (m_fd < 0) {
        const int error = errno;
        // No room for even an empty file is a full disk, not a place that cannot be written.
        if (error == ENOSPC || error == EDQUOT)
            throw InOutFromErrno(error);
        return exists && BeginInPlace();
    }
    // The replacement keeps the old file's permissions and owner; a new file gets what a
    // plain create gives it.
    if (exists) {
        ::fchmod(m_fd, info.st_mode & 07777);
        // Only a privileged writer can hand the file back to its owner; else it stays ours.
        if ((info.st_uid != ::geteuid() || info.st_gid != ::getegid()) &&
            ::fchown(m_fd, info.st_uid, info.st_gid) != 0) {
        }
    }
    return true;
}

FileReplace::~FileReplace()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
}

void FileReplace::Write(std::string_view bytes)
{
    WriteAll(m_fd, bytes);
}

void FileReplace::Commit()
{
    if (m_mode == Mode::InPlace && ::fsync(m_fd) != 0)
        throw InOutFromErrno(errno);
    if (m_mode != Mode::Replace) {
        // On Linux an interrupted close has still released the descriptor and lost nothing.
        if (::close(std::exchange(m_fd, -1)) != 0 && errno != EINTR)
            throw InOutFromErrno(errno);
        return;
    }
    if (::fsync(m_fd) != 0)
        throw InOutFromErrno(errno);
    if (m_unnamed) {
        // Until now a kill left nothing behind; from here to the rename it leaves a name.
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
        if (!NameTemporary([&](const std::string& name) {
                return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(),
                                AT_SYMLINK_FOLLOW) == 0;
            }))
            throw InOutFromErrno(errno);
    }
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        throw InOutFromErrno(errno);
    // The bytes are on the disk since the fsync, so the close has nothing left to report.
    ::close(std::exchange(m_fd, -1));
    m_temporary.clear();
    // The rename itself reaches the disk with the directory.
    const int directory = ::open(DirectoryOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
}

// Opens the existing target to be rewritten in place; false when it cannot be opened for
// writing or is no longer a regular file. The target is emptied here.
bool FileReplace::BeginInPlace()
{
    m_fd = ::open(m_target.c_str(),
                  O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    struct stat info
    {};
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(std::exchange(m_fd, -1));
        return false;
    }
    m_mode = Mode::InPlace;
    return true;
}

// A new file beside the target: unnamed where the filesystem allows, so that a writer
// killed while writing leaves nothing behind; else under a name no other writer uses.
// -1 with errno set when none can be made.
int FileReplace::CreateTemporary(mode_t mode)
{
    // Naming it later goes through /proc, so without /proc the file has a name from the start.
    int fd = ::access("/proc/self/fd", X_OK) == 0
                 ? ::open(DirectoryOf(m_target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode)
                 : -1;
    if (fd >= 0) {
        m_unnamed = true;
        return fd;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
        return -1;
    NameTemporary([&](const std::string& name) {
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        return fd >= 0;
    });
    return fd;
}

// The prefix of the temporary names beside the target: "." name "." process id ".".
std::string FileReplace::TemporaryPrefix(pid_t pid) const
{
    std::string prefix = ".";
    prefix += std::string_view(m_target).substr(m_target.rfind('/') + 1);
    prefix += '.';
    prefix += std::to_string(pid);
    prefix += '.';
    return prefix;
}

// A writer killed between naming its temporary file and the rename leaves the file behind;
// the next writer removes those whose process is gone.
void FileReplace::RemoveStaleTemporaries() const
{
    const std::string stem = TemporaryPrefix(0).substr(0, TemporaryPrefix(0).size() - 2);
    DIR* directory = ::opendir(DirectoryOf(m_target).c_str());
    if (directory == nullptr)
        return;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(stem))
            continue;
        const std::string_view rest = name.substr(stem.size());
        const std::size_t dot = rest.find('.');
        if (dot == 0 || dot == std::string_view::npos || dot + 1 == rest.size() ||
            rest.find_first_not_of("0123456789.") != std::string_view::npos ||
            rest.find('.', dot + 1) != std::string_view::npos)
            continue;
        // A number no process can have is no name of ours: passed over.
        pid_t pid = 0;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + dot, pid);
        if (error != std::errc() || end != rest.data() + dot)
            continue;
        if (pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH)
            ::unlinkat(::dirfd(directory), entry->d_name, 0);
    }
    ::closedir(directory);
}

// Tries `make` on fresh names beside the target until one is made; the name is then
// m_temporary. False with errno set when none could be made.
template <typename Make> bool FileReplace::NameTemporary(Make make)
{
    static std::atomic<unsigned> s_serial{0};
    const std::string stem = DirectoryOf(m_target) + "/" + TemporaryPrefix(::getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem + std::to_string(s_serial++);
        if (make(name)) {
            m_temporary = std::move(name);
            return true;
        }
        if (errno != EEXIST && errno != EINTR)
            return false;
    }
    errno = EEXIST;
    return false;
}

// Whether this user may write the existing target, decided as opening it would decide.
bool FileReplace::MayWrite() const
{
    const int fd = ::open(m_target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info
    {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular;
}

} // namespace tovrelin
