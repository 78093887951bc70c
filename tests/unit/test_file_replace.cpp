// The settings file's replacement on the disk: files that cannot be created, full disks, links,
// permissions, folders that cannot be written, leftovers of killed writers, special targets.
#include "tests/unit/SettingsFileFixture.h"

#include <gtest/gtest.h>

namespace tovrelin {
namespace {

TEST_F(SettingsFileTest, UncreatableFileWritesNothingAndRaisesNothing)
{
    ASSERT_EQ(mkdir((m_dir + "/directory").c_str(), 0755), 0);
    Put("1\n", m_dir + "/plain");
    for (const char* name : {"missing/vorn.ini", "directory", "plain/vorn.ini"}) {
        SCOPED_TRACE(name);
        const std::string path = m_dir + "/" + name;
        Settings record;
        EXPECT_NO_THROW(WriteSettingsOnExit(path, record, DistinctHomes()));
        EXPECT_NO_THROW(WriteSettingsOnSave(path, record, DistinctHomes(), "x;y"));
        EXPECT_EQ(JoinBadWords(record.BadWordSet.List()), "bad;no answer;");
    }
    struct stat info
    {};
    EXPECT_NE(stat((m_dir + "/missing").c_str(), &info), 0);
    EXPECT_TRUE(stat((m_dir + "/directory").c_str(), &info) == 0 && S_ISDIR(info.st_mode));
    EXPECT_EQ(Get(m_dir + "/plain"), "1\n");
}

TEST_F(SettingsFileTest, ReadOnlyFileStaysUnchanged)
{
    Put("kept\r\n");
    ASSERT_EQ(chmod(m_path.c_str(), 0444), 0);
    if (access(m_path.c_str(), W_OK) == 0)
        GTEST_SKIP() << "this user may write to any file";
    Settings record;
    EXPECT_NO_THROW(WriteSettingsOnExit(m_path, record, DistinctHomes()));
    EXPECT_NO_THROW(WriteSettingsOnSave(m_path, record, DistinctHomes(), "x"));
    EXPECT_EQ(JoinBadWords(record.BadWordSet.List()), "bad;no answer;");
    EXPECT_EQ(Get(), "kept\r\n");
}

TEST_F(SettingsFileTest, FullDeviceRaisesDiskFullAndReleasesTheFile)
{
    ASSERT_EQ(symlink("/dev/full", m_path.c_str()), 0);
    const std::size_t descriptors = OpenDescriptorCount();
    Settings record;
    const std::function<void()> writers[] = {
        [&] { WriteSettingsOnExit(m_path, record, DistinctHomes()); },
        [&] { WriteSettingsOnSave(m_path, record, DistinctHomes(), "x"); },
    };
    for (const auto& write : writers) {
        try {
            write();
            ADD_FAILURE() << "no InOutError";
        } catch (const InOutError& error) {
            EXPECT_EQ(error.Code(), 101);
            EXPECT_EQ(error.Message(), "Disk full");
        }
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
    }
    // Save failed on lines 1 to 15, before it would have replaced the list.
    EXPECT_EQ(JoinBadWords(record.BadWordSet.List()), "bad;no answer;");
}

// The replacement by rename needs only the folder's permission: a file this user may not write
// must still count as one that cannot be created, even in a folder the user may write.
TEST_F(SettingsFileTest, FileTheUserMayNotWriteIsNotReplacedInAWritableFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to write as another user";
    Put(kOldFile);
    ASSERT_EQ(chmod(m_path.c_str(), 0644), 0); // root's file, read-only for everyone else
    ASSERT_EQ(chmod(m_dir.c_str(), 0777), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        Settings record = SampleAppliedUpTo(21);
        const uint32_t listBefore = record.BadWordSet.Generation();
        try {
            WriteSettingsOnExit(m_path, record, DistinctHomes());
            WriteSettingsOnSave(m_path, record, DistinctHomes(), "spam;");
        } catch (...) {
            _exit(3);
        }
        _exit(record.BadWordSet.Generation() == listBefore ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no other user, 3: an error raised, 4: list replaced";
    EXPECT_EQ(Get(), kOldFile);
    struct stat info
    {};
    ASSERT_EQ(stat(m_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(Entries(m_dir), std::vector<std::string>{"vorn.ini"});
}

// A folder this user may not write holds a file the user may: no temporary file can be made
// beside it, so the writers rewrite the file in place. A file the user may not write either
// cannot be created: nothing changes and nothing is raised. Run as a user other than root (as
// root every permission holds): root's tests write as nobody.
TEST_F(SettingsFileTest, FolderTheUserMayNotWriteGetsTheFileRewrittenInPlace)
{
    const bool root = geteuid() == 0;
    const struct
    {
        const char* name;
        bool fileWritable;
        bool save;
    } cases[] = {{"writable file, exit", true, false},
                 {"writable file, Save", true, true},
                 {"read-only file, exit", false, false},
                 {"read-only file, Save", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
        Put(kOldFile);
        ASSERT_EQ(chmod(m_path.c_str(), c.fileWritable ? 0644 : 0444), 0);
        if (root) { // the file is nobody's when nobody may write it
            const uid_t owner = c.fileWritable ? 65534 : 0;
            ASSERT_EQ(chown(m_path.c_str(), owner, owner), 0);
        } else {
            ASSERT_EQ(chmod(m_dir.c_str(), 0555), 0);
        }
        struct stat before
        {};
        ASSERT_EQ(stat(m_path.c_str(), &before), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                _exit(2);
            if (access(m_dir.c_str(), W_OK) == 0)
                _exit(2);
            Settings record = SampleAppliedUpTo(21);
            const uint32_t listBefore = record.BadWordSet.Generation();
            try {
                if (c.save)
                    WriteSettingsOnSave(m_path, record, DistinctHomes(), "x;;y;");
                else
                    WriteSettingsOnExit(m_path, record, DistinctHomes());
            } catch (...) {
                _exit(3);
            }
            _exit(record.BadWordSet.Generation() == listBefore ? 10 : 11);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_EQ(chmod(m_dir.c_str(), 0700), 0);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 2) << "no user without write access to the folder";
        ASSERT_NE(WEXITSTATUS(status), 3) << "the writer raised an error";
        const bool listReplaced = WEXITSTATUS(status) == 11;
        std::string written = kDistinctHomesFile;
        if (c.save)
            written.replace(written.find("spam;"), 5, "y;x;");
        EXPECT_EQ(Get(), c.fileWritable ? written : kOldFile);
        EXPECT_EQ(listReplaced, c.fileWritable && c.save);
        struct stat after
        {};
        ASSERT_EQ(stat(m_path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(Entries(m_dir), std::vector<std::string>{"vorn.ini"});
    }
}

TEST_F(SettingsFileTest, WriteFailingPartWayRaisesDiskFullAndKeepsTheOldFile)
{
    const std::size_t line16 = kDistinctHomesFile.find("spam;");
    const struct
    {
        std::size_t limit;
        bool listReplaced; // Save replaces the list only once lines 1 to 15 are out
    } cases[] = {{0, false},
                 {10, false},
                 {line16 - 1, false},
                 {line16 + 3, true},
                 {kDistinctHomesFile.size() - 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit);
        for (const bool save : {false, true}) {
            Put(kOldFile);
            Settings record = SampleAppliedUpTo(21);
            const uint32_t listBefore = record.BadWordSet.Generation();
            const std::size_t descriptors = OpenDescriptorCount();
            std::string message = "no InOutError";
            bool limitSet = false;
            { // nothing but the writer runs under the limit, so no report can hit it
                FileSizeLimit limit(c.limit);
                limitSet = limit.IsSet();
                try {
                    if (limitSet && save)
                        WriteSettingsOnSave(m_path, record, DistinctHomes(), "spam");
                    else if (limitSet)
                        WriteSettingsOnExit(m_path, record, DistinctHomes());
                } catch (const InOutError& error) {
                    message = error.Message();
                }
            }
            ASSERT_TRUE(limitSet);
            EXPECT_EQ(message, "Disk full");
            EXPECT_EQ(OpenDescriptorCount(), descriptors);
            EXPECT_EQ(Get(), kOldFile);
            EXPECT_EQ(Entries(m_dir), std::vector<std::string>{"vorn.ini"});
            if (save) {
                EXPECT_EQ(record.BadWordSet.Generation() != listBefore, c.listReplaced);
            }
        }
    }
}

// A small filesystem of its own mounted over a directory, for as long as the object lives;
// needs the right to mount, which tests run as root have.
class SmallFilesystem
{
public:
    SmallFilesystem(const std::string& directory, std::size_t bytes) : m_directory(directory)
    {
        if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return;
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        m_mounted = mount("tovrelin-test", directory.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFilesystem()
    {
        if (m_mounted)
            umount2(m_directory.c_str(), MNT_DETACH);
    }
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;
    bool Mounted() const { return m_mounted; }

    // Takes up every free byte with one file.
    void Fill() const
    {
        const int fd =
            ::open((m_directory + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    }

    // Gives back `bytes` of the filler's space.
    void Free(off_t bytes) const
    {
        struct stat info
        {};
        ASSERT_EQ(::stat((m_directory + "/filler").c_str(), &info), 0);
        ASSERT_EQ(
            ::truncate((m_directory + "/filler").c_str(), std::max<off_t>(0, info.st_size - bytes)),
            0);
    }

private:
    std::string m_directory;
    bool m_mounted = false;
};

TEST_F(SettingsFileTest, FullFilesystemKeepsTheOldFileAndRaisesDiskFull)
{
    SmallFilesystem filesystem(m_dir, 256 * 1024);
    if (!filesystem.Mounted())
        GTEST_SKIP() << "no right to mount a filesystem; the file-size limit test covers this";
    // A long bad-word line, so that the new file needs more room than is left.
    const std::string words = std::string(64 * 1024, 'w') + ";";
    Settings record = SampleAppliedUpTo(21);
    record.BadWordSet = BadWords(ParseBadWords(words));
    for (const off_t room : {0, 4096, 32 * 1024}) {
        for (const bool save : {false, true}) {
            SCOPED_TRACE(testing::Message() << "room " << room << (save ? ", Save" : ", exit"));
            Put(kOldFile);
            filesystem.Fill();
            filesystem.Free(room);
            std::string message = "no InOutError";
            try {
                if (save)
                    WriteSettingsOnSave(m_path, record, DistinctHomes(), words);
                else
                    WriteSettingsOnExit(m_path, record, DistinctHomes());
            } catch (const InOutError& error) {
                message = error.Message();
            }
            EXPECT_EQ(message, "Disk full");
            EXPECT_EQ(Get(), kOldFile);
            EXPECT_EQ(Entries(m_dir), (std::vector<std::string>{"filler", "vorn.ini"}));
            ASSERT_EQ(::unlink((m_dir + "/filler").c_str()), 0);
        }
    }
    // With room again the same write goes through.
    WriteSettingsOnExit(m_path, record, DistinctHomes());
    EXPECT_NE(Get().find(words), std::string::npos);
}

TEST_F(SettingsFileTest, LinkAtThePathIsKeptAndItsTargetReplaced)
{
    ASSERT_EQ(mkdir((m_dir + "/real").c_str(), 0755), 0);
    const std::string target = m_dir + "/real/settings.ini";
    Put(kOldFile, target);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(symlink("real/settings.ini", m_path.c_str()), 0);
    Settings record = SampleAppliedUpTo(21);
    WriteSettingsOnExit(m_path, record, DistinctHomes());
    struct stat info
    {};
    ASSERT_EQ(lstat(m_path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(Get(target), kDistinctHomesFile);
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(m_dir + "/real"), std::vector<std::string>{"settings.ini"});

    // A link whose target does not exist yet: the target is created, the link stays.
    ASSERT_EQ(unlink(target.c_str()), 0);
    WriteSettingsOnSave(m_path, record, DistinctHomes(), "spam;");
    ASSERT_EQ(lstat(m_path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(Get(target), kDistinctHomesFile);
}

TEST_F(SettingsFileTest, ReplacementKeepsThePermissions)
{
    for (const mode_t mode : {0600u, 0640u, 0604u}) {
        SCOPED_TRACE(mode);
        Put(kOldFile);
        ASSERT_EQ(chmod(m_path.c_str(), mode), 0);
        Settings record = SampleAppliedUpTo(21);
        WriteSettingsOnSave(m_path, record, DistinctHomes(), "spam;");
        struct stat info
        {};
        ASSERT_EQ(stat(m_path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_EQ(Get(), kDistinctHomesFile);
    }
}

TEST_F(SettingsFileTest, TemporaryFilesOfKilledWritersAreRemovedByTheNextWrite)
{
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string stale = ".vorn.ini." + std::to_string(gone) + ".3";
    // A writer still running, and files that only look alike, are left alone.
    const std::string running = ".vorn.ini." + std::to_string(getppid()) + ".0";
    for (const std::string& name : {stale, running, std::string(".vorn.ini.bak"),
                                    std::string(".vorn.ini.12x.1"), std::string("vorn.ini.1.1")})
        Put("leftover", m_dir + "/" + name);
    Settings record = SampleAppliedUpTo(21);
    WriteSettingsOnExit(m_path, record, DistinctHomes());
    std::vector<std::string> kept = {running, ".vorn.ini.12x.1", ".vorn.ini.bak", "vorn.ini",
                                     "vorn.ini.1.1"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Entries(m_dir), kept);
}

// Names that start like a temporary file's but whose number no process can have are passed
// over: no leftover makes a writer fail.
TEST_F(SettingsFileTest, LeftoverNamesThatDoNotParseArePassedOver)
{
    const std::string names[] = {".vorn.ini.99999999999999999999.1",
                                 ".vorn.ini.9223372036854775808.0", ".vorn.ini.4294967297.1",
                                 ".vorn.ini.2147483648.7", ".vorn.ini.0.1"};
    for (const std::string& name : names)
        Put("leftover", m_dir + "/" + name);
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "Save" : "exit");
        Put(kOldFile);
        Settings record = SampleAppliedUpTo(21);
        if (save)
            EXPECT_NO_THROW(WriteSettingsOnSave(m_path, record, DistinctHomes(), "spam;"));
        else
            EXPECT_NO_THROW(WriteSettingsOnExit(m_path, record, DistinctHomes()));
        EXPECT_EQ(Get(), kDistinctHomesFile);
    }
    std::vector<std::string> kept(std::begin(names), std::end(names));
    kept.push_back("vorn.ini");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Entries(m_dir), kept);
}

// ---- targets that are not regular files: never written, never waited on

struct SpecialTarget
{
    const char* name;
    // Puts the thing that is not a regular file at the path.
    void (*make)(const std::string& directory, const std::string& path);
};

void PrintTo(const SpecialTarget& target, std::ostream* out)
{
    *out << target.name;
}

class SpecialTargets : public SettingsFileTest, public testing::WithParamInterface<SpecialTarget>
{};

TEST_P(SpecialTargets, CountAsNotCreatable)
{
    GetParam().make(m_dir, m_path);
    struct stat before
    {};
    ASSERT_EQ(lstat(m_path.c_str(), &before), 0);
    Settings record = SampleAppliedUpTo(21);
    const uint32_t listBefore = record.BadWordSet.Generation();
    // A writer that blocks in the FIFO's open is let go by opening the other end after the
    // deadline, so the test ends either way.
    std::packaged_task<void()> writers([&] {
        WriteSettingsOnExit(m_path, record, DistinctHomes());
        WriteSettingsOnSave(m_path, record, DistinctHomes(), "spam;");
    });
    std::future<void> done = writers.get_future();
    std::thread thread(std::move(writers));
    const bool returned = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    std::string arrived;
    int reader = -1;
    if (!returned) {
        reader = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK);
        while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            char buffer[4096];
            const ssize_t count = reader >= 0 ? ::read(reader, buffer, sizeof buffer) : -1;
            if (count > 0)
                arrived.append(buffer, static_cast<std::size_t>(count));
        }
    }
    thread.join();
    if (reader >= 0)
        ::close(reader);
    EXPECT_TRUE(returned) << "a writer blocked on the path";
    EXPECT_NO_THROW(done.get());
    EXPECT_EQ(arrived, "");
    EXPECT_EQ(record.BadWordSet.Generation(), listBefore) << "Save replaced the list";
    struct stat after
    {};
    ASSERT_EQ(lstat(m_path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    for (const std::string& name : Entries(m_dir))
        EXPECT_NE(name.front(), '.') << "left behind: " << name;
}

INSTANTIATE_TEST_SUITE_P(
    Targets, SpecialTargets,
    testing::Values(SpecialTarget{"Fifo",
                                  [](const std::string&, const std::string& path) {
                                      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
                                  }},
                    SpecialTarget{"LinkToAFifo",
                                  [](const std::string& directory, const std::string& path) {
                                      ASSERT_EQ(mkfifo((directory + "/pipe").c_str(), 0644), 0);
                                      ASSERT_EQ(symlink("pipe", path.c_str()), 0);
                                  }},
                    SpecialTarget{"LinkToDevNull",
                                  [](const std::string&, const std::string& path) {
                                      ASSERT_EQ(symlink("/dev/null", path.c_str()), 0);
                                  }},
                    SpecialTarget{"LinkToDevZero",
                                  [](const std::string&, const std::string& path) {
                                      ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a writer killed at any moment leaves the old file or the new one, whole

// The file a writer run produces for one bad-word line; long, so that a kill lands inside the
// writing often.
std::string FileWithWords(const std::string& words)
{
    std::string file = kDistinctHomesFile;
    file.replace(file.find("spam;"), 5, words);
    return file;
}

TEST_F(SettingsFileTest, WriterKilledAtAnyPointLeavesTheOldOrTheNewFileWhole)
{
    const int runs =
        std::getenv("TOVRELIN_KILL_RUNS") ? std::atoi(std::getenv("TOVRELIN_KILL_RUNS")) : 200;
    const std::string wordsA = std::string(256 * 1024, 'a') + ";";
    const std::string wordsB = std::string(256 * 1024, 'b') + ";";
    const std::string fileA = FileWithWords(wordsA);
    const std::string fileB = FileWithWords(wordsB);
    // Kill points spread over about three writer runs, by how long one takes here.
    const auto started = std::chrono::steady_clock::now();
    {
        Settings record = SampleAppliedUpTo(21);
        WriteSettingsOnSave(m_path, record, DistinctHomes(), wordsB);
    }
    const auto oneRun = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int64_t> killAfterMicroseconds(0, 3 * oneRun.count() + 1000);
    int sawA = 0;
    int sawB = 0;
    int leftovers = 0;
    for (int run = 0; run < runs; ++run) {
        Put(fileA);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            Settings record = SampleAppliedUpTo(21);
            const FakeHomes homes = DistinctHomes();
            (void)!::write(ready[1], "r", 1);
            // Alternates B and A for ever; the parent's kill ends it somewhere in the middle.
            for (bool b = true;; b = !b)
                WriteSettingsOnSave(m_path, record, homes, b ? wordsB : wordsA);
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        // The kill point: a random moment into the child's writing.
        usleep(static_cast<useconds_t>(killAfterMicroseconds(random)));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const std::string now = Get();
        ASSERT_TRUE(now == fileA || now == fileB)
            << "run " << run << ": " << now.size() << " bytes, neither file whole";
        (now == fileA ? sawA : sawB)++;
        // A kill between naming the temporary file and the rename leaves it; the next
        // writer run removes it.
        if (Entries(m_dir).size() > 1)
            ++leftovers;
    }
    std::cout << "[ kill loop ] " << runs << " runs: " << sawA << " left the old file, " << sawB
              << " the new one, " << leftovers << " left a temporary file until the next run\n";
    Settings record = SampleAppliedUpTo(21);
    WriteSettingsOnExit(m_path, record, DistinctHomes());
    EXPECT_EQ(Entries(m_dir), std::vector<std::string>{"vorn.ini"});
}
} // namespace
} // namespace tovrelin
