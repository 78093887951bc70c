// The settings file's reader and its two writers.
#include "storage/SettingsFile.h"

#include "core/BadWords.h"
#include "core/Convert.h"
#include "core/Errors.h"
#include "core/UniqueFd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <variant>

namespace tovrelin {

namespace {

// Ctrl-Z: at the start of a line the file ends there; inside a line it ends the line's text.
constexpr char kEndOfFileMark = '\x1A';

constexpr std::size_t kReadChunkSize = 64 * 1024;

// The interval line: an integer by the integer rule, taken as its 32-bit pattern (a negative n
// gives 4294967296 + n). The writers put the interval down unsigned, so an unsigned decimal above
// the signed range (as they write it) is read back too, rather than refused at the next start.
uint32_t IntervalFromLine(std::string_view line)
{
    if (const auto value = TryStrToInt(line))
        return static_cast<uint32_t>(*value);
    if (!line.empty() && line.size() <= 10 &&
        line.find_first_not_of("0123456789") == std::string_view::npos) {
        const uint64_t value = std::stoull(std::string(line));
        if (value <= UINT32_MAX)
            return static_cast<uint32_t>(value);
    }
    throw ConversionError(line);
}

// errno to the codes of the input/output error's table; any errno not listed is passed on as it
// is and shows as "I/O error <errno>" (EIO is 5, which must not read as "File access denied").
InOutError InOutFromErrno(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return InOutError(101);
    case EACCES:
    case EPERM:
    case EROFS:
        return InOutError(5);
    case ENOENT:
        return InOutError(2);
    case ENAMETOOLONG:
    case ENOTDIR:
    case EINVAL:
        return InOutError(3);
    case EMFILE:
    case ENFILE:
        return InOutError(4);
    default:
        return InOutError(error, "I/O error " + std::to_string(error));
    }
}

// The file's bytes, chunk by chunk, in order; an empty chunk means no byte is left.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    // The view stays valid until the next call.
    virtual std::string_view NextChunk() = 0;
};

class MemorySource final : public ByteSource
{
public:
    MemorySource(std::string_view bytes, std::size_t chunkSize)
        : m_rest(bytes), m_chunkSize(chunkSize == 0 ? bytes.size() : chunkSize)
    {}

    std::string_view NextChunk() override
    {
        const std::string_view chunk = m_rest.substr(0, m_chunkSize);
        m_rest.remove_prefix(chunk.size());
        return chunk;
    }

private:
    std::string_view m_rest;
    std::size_t m_chunkSize;
};

class FileSource final : public ByteSource
{
public:
    explicit FileSource(int fd)
        : m_fd(fd), m_buffer(std::make_unique_for_overwrite<char[]>(kReadChunkSize))
    {}

    // Raises InOutError when the system fails to read.
    std::string_view NextChunk() override
    {
        for (;;) {
            const ssize_t count = ::read(m_fd, m_buffer.get(), kReadChunkSize);
            if (count >= 0)
                return {m_buffer.get(), static_cast<std::size_t>(count)};
            if (errno != EINTR)
                throw InOutFromErrno(errno);
        }
    }

private:
    int m_fd;
    std::unique_ptr<char[]> m_buffer;
};

// Lines by the reader's rules: LF ends a line and a CR right before it belongs to the line end;
// a lone CR does not end the line (it is dropped from the line's text, see TextOf); the
// end-of-file mark ends the line and stays unread, so the file is at its end from then on. No
// length limit, no trimming. A UTF-8 byte-order mark at the very start is passed over.
class LineReader
{
public:
    explicit LineReader(ByteSource& source) : m_source(source) {}

    // Passes over a byte-order mark at the start; bytes that only begin like one stay for line 1.
    void SkipByteOrderMark()
    {
        static constexpr std::string_view kMark = "\xEF\xBB\xBF";
        while (m_carried.size() < kMark.size() && Fill() &&
               m_chunk[m_pos] == kMark[m_carried.size()])
            m_carried += m_chunk[m_pos++];
        if (m_carried == kMark)
            m_carried.clear();
    }

    // True when no byte is left or the next byte is the end-of-file mark.
    bool AtEnd() { return m_carried.empty() && (!Fill() || m_chunk[m_pos] == kEndOfFileMark); }

    // The line's bytes as the file has them, lone CRs included, without its line end.
    std::string ReadLine()
    {
        std::string line = std::exchange(m_carried, {});
        while (Fill()) {
            const std::size_t stop = m_chunk.find_first_of(kLineStops, m_pos);
            const std::size_t end = stop == std::string_view::npos ? m_chunk.size() : stop;
            line.append(m_chunk.substr(m_pos, end - m_pos));
            m_pos = end;
            if (stop == std::string_view::npos)
                continue;
            switch (m_chunk[stop]) {
            case '\n':
                ++m_pos;
                return line;
            case '\r':
                ++m_pos;
                if (Fill() && m_chunk[m_pos] == '\n') {
                    ++m_pos;
                    return line;
                }
                line += '\r';
                break;
            default: // the end-of-file mark, left for AtEnd to find
                return line;
            }
        }
        return line;
    }

private:
    static constexpr std::string_view kLineStops{"\n\r\x1A", 3};

    // Makes at least one byte available at m_pos; false when the source has none left.
    bool Fill()
    {
        while (m_pos == m_chunk.size()) {
            if (m_drained)
                return false;
            m_chunk = m_source.NextChunk();
            m_pos = 0;
            m_drained = m_chunk.empty();
        }
        return true;
    }

    ByteSource& m_source;
    std::string_view m_chunk;
    std::size_t m_pos = 0;
    bool m_drained = false;
    std::string m_carried; // the start of line 1, read while looking for a byte-order mark
};

// A line's text: its bytes without the lone CRs, which are no part of it. Every CR that
// ReadLine leaves in a line is a lone one.
std::string_view TextOf(const std::string& bytes, std::string& buffer)
{
    if (bytes.find('\r') == std::string::npos)
        return bytes;
    buffer = bytes;
    std::erase(buffer, '\r');
    return buffer;
}

void ApplyDefaults(Settings& record, LiveHomes& homes)
{
    record = DefaultSettings;
    for (const SettingsLine& line : kSettingsLayout) {
        if (line.reading == Reading::ToHome)
            homes.Apply(line.home, RecordValue(record, line));
    }
}

// Takes one line in at once, as its table entry says; a number line that breaks the integer
// rule raises ConversionError with the line's whole text and leaves its field as it was.
void ApplyLine(const SettingsLine& line, std::string_view text, Settings& record, LiveHomes& homes)
{
    if (line.reading == Reading::Past)
        return;
    std::visit(
        [&](auto member) {
            auto& field = record.*member;
            using Field = std::decay_t<decltype(field)>;
            if constexpr (std::is_same_v<Field, int32_t>)
                field = StrToInt(text);
            else if constexpr (std::is_same_v<Field, uint32_t>)
                field = IntervalFromLine(text);
            else if constexpr (std::is_same_v<Field, std::string>)
                field = std::string(text);
            else
                field = BadWords(ParseBadWords(text));
        },
        line.field);
    if (line.reading == Reading::ToHome)
        homes.Apply(line.home, RecordValue(record, line));
}

// From a line that cannot be read on, the lines up to line 21 are kept as the file has them,
// for the writers to put back. When the system fails to read them, what the file holds is not
// known.
void KeepUnreadLines(LineReader& reader, int first, std::string firstBytes, UnreadLines& unread)
{
    unread.bytes[static_cast<std::size_t>(first - 1)] = std::move(firstBytes);
    try {
        for (int number = first + 1; number <= kSettingsLineCount && !reader.AtEnd(); ++number)
            unread.bytes[static_cast<std::size_t>(number - 1)] = reader.ReadLine();
    } catch (const InOutError&) {
        unread.contentUnknown = true;
    }
}

// Lines 1 to 21 in order; a line the file does not have leaves its field at the default.
// Nothing after line 21 is read. A line that cannot be read stops the reader, and it and the
// lines after it stay unread.
void ApplyLines(ByteSource& source, Settings& record, LiveHomes& homes)
{
    LineReader reader(source);
    try {
        reader.SkipByteOrderMark();
        for (const SettingsLine& line : kSettingsLayout) {
            if (reader.AtEnd())
                return; // the end stays the end, so every later field keeps its default too
            std::string bytes = reader.ReadLine();
            std::string buffer;
            try {
                ApplyLine(line, TextOf(bytes, buffer), record, homes);
            } catch (const ConversionError&) {
                KeepUnreadLines(reader, line.number, std::move(bytes), record.Unread);
                throw;
            }
        }
    } catch (const InOutError&) {
        record.Unread.contentUnknown = true;
        throw;
    }
}

// A line's value as it stands: its live home's, or the record's where the home is the record
// or does not exist yet.
LiveValue CurrentValue(const SettingsLine& line, const Settings& record, const LiveHomes& homes)
{
    std::optional<LiveValue> value;
    if (line.home.place != Place::Record)
        value = homes.Value(line.home);
    return value ? std::move(*value) : RecordValue(record, line);
}

// Whether a line's value is still the one the reader left in place of the line it could not
// read: the default. Nothing sets the ticker's recorded height; a bad-word list of the default
// words in any order is the default list, since each Save turns the order round.
bool StillTheDefault(const SettingsLine& line, const LiveValue& value, const Settings& record)
{
    if (line.reading == Reading::Past)
        return true;
    if (std::holds_alternative<BadWords Settings::*>(line.field)) {
        BadWordList words = record.BadWordSet.List();
        BadWordList defaults = DefaultSettings.BadWordSet.List();
        std::sort(words.begin(), words.end());
        std::sort(defaults.begin(), defaults.end());
        return words == defaults;
    }
    return value == RecordValue(DefaultSettings, line);
}

// A line as the writers put it down: numbers in decimal, texts as they stand. A line the reader
// did not take in is put back as the file had it, until the user sets its value; from then on
// it counts as read.
std::string LineText(const SettingsLine& line, Settings& record, const LiveHomes& homes)
{
    const LiveValue value = CurrentValue(line, record, homes);
    std::optional<std::string>& unread =
        record.Unread.bytes[static_cast<std::size_t>(line.number - 1)];
    if (unread) {
        if (StillTheDefault(line, value, record))
            return *unread;
        unread.reset();
    }
    if (const auto* number = std::get_if<int64_t>(&value))
        return IntToStr(*number);
    return std::get<std::string>(value);
}

// The lines from `first` up to (not including) `end`, each followed by CR LF.
std::string Lines(int first, int end, Settings& record, const LiveHomes& homes)
{
    std::string out;
    for (int number = first; number < end; ++number) {
        out += LineText(kSettingsLayout[static_cast<std::size_t>(number - 1)], record, homes);
        out += "\r\n";
    }
    return out;
}

// The line of the bad-word list, which Save replaces part-way through its writing.
constexpr int BadWordLine()
{
    for (const SettingsLine& line : kSettingsLayout) {
        if (std::holds_alternative<BadWords Settings::*>(line.field))
            return line.number;
    }
    return kSettingsLineCount + 1;
}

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

// Where and how one writer run puts the file down. The new content goes to a temporary file
// beside the target, is flushed to the disk and only then renamed over the target, so the old
// file stays whole until the new one is complete; a failure removes the temporary file. Where
// no file can be made beside the target (a folder this user may not write) but the target
// itself may be written, it is rewritten in place: emptied, written and flushed to the disk.
class SettingsWrite
{
public:
    // False when the file cannot be created: nothing is written and nothing is reported. That
    // covers a target that is not a regular file (a FIFO or a device would block or swallow the
    // write), one this user may not write, and a directory where no file can be made.
    bool Begin(const std::string& path)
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

    ~SettingsWrite()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_temporary.empty())
            ::unlink(m_temporary.c_str());
    }

    void Write(std::string_view bytes) { WriteAll(m_fd, bytes); }

    // Makes the new content the file: flushed to the disk, named, renamed over the target.
    void Commit()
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
        const int directory =
            ::open(DirectoryOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directory >= 0) {
            ::fsync(directory);
            ::close(directory);
        }
    }

private:
    enum class Mode
    {
        Replace, // a temporary file beside the target, renamed over it
        InPlace, // the target itself, emptied and written
        Device,  // the full device, written as it is
    };

    // Opens the existing target to be rewritten in place; false when it cannot be opened for
    // writing or is no longer a regular file. The target is emptied here.
    bool BeginInPlace()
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
    int CreateTemporary(mode_t mode)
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
    std::string TemporaryPrefix(pid_t pid) const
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
    void RemoveStaleTemporaries() const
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
    template <typename Make> bool NameTemporary(Make make)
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
    bool MayWrite() const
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

    std::string m_target;
    std::string m_temporary;
    int m_fd = -1;
    Mode m_mode = Mode::Replace;
    bool m_unnamed = false;
};

} // namespace

void ReadSettingsFile(const std::string& path, Settings& record, LiveHomes& homes)
{
    ApplyDefaults(record, homes);

    // Non-blocking so that a FIFO at the path cannot hang the open; only a regular file is read.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0)
        return;
    struct stat info
    {};
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return;

    FileSource source(file.Get());
    ApplyLines(source, record, homes);
}

void ReadSettingsBytes(std::string_view bytes, Settings& record, LiveHomes& homes,
                       std::size_t chunkSize)
{
    ApplyDefaults(record, homes);
    MemorySource source(bytes, chunkSize);
    ApplyLines(source, record, homes);
}

void WriteSettingsOnExit(const std::string& path, Settings& record, const LiveHomes& homes)
{
    if (record.Unread.contentUnknown)
        return;
    SettingsWrite file;
    if (!file.Begin(path))
        return;
    file.Write(Lines(1, kSettingsLineCount + 1, record, homes));
    file.Commit();
}

void WriteSettingsOnSave(const std::string& path, Settings& record, const LiveHomes& homes,
                         std::string_view badWordText)
{
    if (record.Unread.contentUnknown)
        return;
    SettingsWrite file;
    if (!file.Begin(path))
        return;
    // The lines before the list's go out before the list is replaced, so a failure there leaves
    // the list as it was.
    file.Write(Lines(1, BadWordLine(), record, homes));
    record.BadWordSet = BadWords(ParseBadWords(badWordText));
    // Line 21 too, so a log font size chosen in the dialog outlives a run that ends without
    // the exit writer.
    file.Write(Lines(BadWordLine(), kSettingsLineCount + 1, record, homes));
    file.Commit();
}

} // namespace tovrelin
