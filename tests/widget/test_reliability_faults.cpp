// Faults around the program: a listener that cannot listen, sound files that cannot be played,
// a settings file that cannot be created, a disk that fills up at exit. Each is met as the
// program's rules say, and the program keeps working.
#include "ReliabilitySupport.h"
#include "WidgetTestSupport.h"

#include "app/Program.h"
#include "storage/Paths.h"
#include "tests/support/FileSizeLimit.h"
#include "ui/LogWindow.h"
#include "ui/SettingsDialog.h"
#include "ui/TickerWindow.h"
#include "widgets/Application.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace tovrelin::test {
namespace {

std::string TopOfLog()
{
    return std::string(Log()->Lines()->Item(0));
}

std::size_t Newlines(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// A socket of the test that listens on a port of the system's choosing on 127.0.0.1.
class PortHolder
{
public:
    PortHolder()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Its closed connections must not hold the port once it is released.
        const int reuse = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        ::listen(m_fd, 5);
        socklen_t size = sizeof local;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &size);
        m_port = ntohs(local.sin_port);
    }
    ~PortHolder() { Release(); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    uint16_t Port() const { return m_port; }
    // Whether a connection is waiting to be accepted here.
    bool HasCaller() const
    {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }
    void Release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

class Faults : public ProgramTest
{
protected:
    // Sends a message from another thread and waits until the log shows it.
    void ExpectArrives(const std::string& text, uint16_t port)
    {
        ASSERT_TRUE(DeliverServing(port, text + "\r\n"));
        EXPECT_EQ(TopOfLog(), text);
        EXPECT_EQ(Ticker()->Lines()->Item(Ticker()->Lines()->Count() - 1), text);
    }
};

// --- The listener cannot listen ----------------------------------------------------------------

struct ListenerFault
{
    const char* name;
    const char* host;   // nullptr: 127.0.0.1 and a port the test holds
    const char* reason; // what the box says of it
};

void PrintTo(const ListenerFault& c, std::ostream* out)
{
    *out << c.name;
}

class ListenerFaults : public Faults, public ::testing::WithParamInterface<ListenerFault>
{};

TEST_P(ListenerFaults, ProgramSaysWhyOnceAndRunsDeaf)
{
    PortHolder holder;
    auto lines = DefaultLines();
    // The port the test holds, or a port of the system's choosing on the faulty address.
    lines[9] = GetParam().host != nullptr ? GetParam().host : "127.0.0.1";
    lines[10] = GetParam().host != nullptr ? "" : std::to_string(holder.Port());
    Start(lines, false);

    // One box names the address, the port and the system's reason; then the program goes on.
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Cannot listen on the address '" + lines[9] + "', port '" +
                                  lines[10] + "': " + GetParam().reason + ".");
    EXPECT_TRUE(Owner()->Listener().Active());
    EXPECT_EQ(Owner()->Listener().ListeningPort(), 0);
    // The creation ran to its end: start line, timer, both windows.
    EXPECT_EQ(Ticker()->Lines()->Item(0), StartLine);
    EXPECT_TRUE(Ticker()->ExpiryTimer()->Enabled());
    EXPECT_TRUE(Ticker()->isVisible());
    EXPECT_TRUE(Log()->isVisible());
    if (GetParam().host == nullptr) {
        // A sender reaches whatever else listens there.
        Connection sender(holder.Port());
        ASSERT_TRUE(sender.Connected());
        EXPECT_TRUE(WaitFor([&] { return holder.HasCaller(); }));
    }

    // The windows go on: the line expires, messages are taken in, the log is cleared.
    Ticker()->ExpiryTimer()->Fire();
    EXPECT_FALSE(Ticker()->isVisible());
    Owner()->TakeInMessage("by hand");
    EXPECT_TRUE(Ticker()->isVisible());
    EXPECT_EQ(TopOfLog(), "by hand");
    Log()->ClearLog();
    EXPECT_EQ(Log()->Lines()->Count(), 0u);

    // Exit writes the texts the listener holds and ends the program.
    Log()->ExitProgram();
    EXPECT_TRUE(Application::Instance()->Terminated());
    const std::string written = config.ReadSettings();
    EXPECT_EQ(Newlines(written), 21u);
    EXPECT_NE(written.find("\r\n" + lines[9] + "\r\n" + lines[10] + "\r\n"), std::string::npos);
    EXPECT_EQ(boxes.texts.size(), 1u);
    program.reset();

    // Once the port is free, the next start listens there.
    if (GetParam().host == nullptr) {
        holder.Release();
        program = std::make_unique<Program>();
        ASSERT_EQ(Owner()->Listener().ListeningPort(), holder.Port());
        ExpectArrives("after the restart", holder.Port());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListenerFaults,
    ::testing::Values(ListenerFault{"PortInUse", nullptr, "Address already in use"},
                      ListenerFault{"AddressNotLocal", "192.0.2.1",
                                    "not an address of this machine"},
                      ListenerFault{"AddressNotDotted", "1.2.3.4.5", "not an IPv4 address"}),
    [](const auto& info) { return std::string(info.param.name); });

// A port another program holds, chosen in the dialog: Save says so once and goes on, the value
// applied and written; the next start listens there once the port is free.
TEST_F(Faults, SaveToAPortInUseSaysSoAndGoesOn)
{
    PortHolder holder;
    Start();
    Log()->ShowSettings();
    SettingsDialog& f = *Dialog();
    const std::string port = std::to_string(holder.Port());
    f.PortEdit()->SetText(port);
    QTest::mouseClick(f.SaveButton(), Qt::LeftButton);

    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Cannot listen on the address '127.0.0.1', port '" + port +
                                  "': Address already in use.");
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(Owner()->Listener().LocalPort(), port);
    EXPECT_NE(config.ReadSettings().find("\r\n127.0.0.1\r\n" + port + "\r\n"), std::string::npos);

    // A Save that changes no address or port says nothing of the listener.
    Log()->ShowSettings();
    QTest::mouseClick(f.SaveButton(), Qt::LeftButton);
    EXPECT_EQ(boxes.texts.size(), 1u);
}

// --- Sound files that cannot be played ---------------------------------------------------------

struct SoundFault
{
    const char* name;
    const char* file;    // in the settings directory
    bool directory;      // else a file of bytes that are no sound
    const char* message; // taken in with the fault in place
    bool playAttempted;  // whether the file is handed to the player
};

void PrintTo(const SoundFault& c, std::ostream* out)
{
    *out << c.name;
}

class SoundFaults : public Faults, public ::testing::WithParamInterface<SoundFault>
{};

TEST_P(SoundFaults, MessageIsTakenInWithoutASoundAndWithoutAWord)
{
    const SoundFault& c = GetParam();
    const std::string path = config.Root() + "/" + c.file;
    if (c.directory) {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path)));
    } else {
        std::string garbage(5000, '\0');
        for (std::size_t i = 0; i < garbage.size(); ++i)
            garbage[i] = static_cast<char>(i * 7919 % 251);
        WriteFile(path, garbage);
    }
    Start();
    const uint16_t port = Owner()->Listener().ListeningPort();
    ASSERT_NE(port, 0);

    ExpectArrives(c.message, port);
    EXPECT_EQ(Owner()->Sound().LastPath(), c.playAttempted ? path : std::string());
    ExpectArrives(std::string(c.message) + " again", port);
    EXPECT_TRUE(boxes.texts.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundFaults,
    ::testing::Values(SoundFault{"BadSoundIsADirectory", "SoundBad.wav", true, "bad news", false},
                      SoundFault{"GoodSoundIsNoSound", "SoundGood.wav", false, "all fine", true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The settings file cannot be created -------------------------------------------------------

struct SettingsFault
{
    const char* name;
    bool directoryBelowAFile; // else vorn.ini is made by `make`
    void (*make)(const std::string& path);
};

void PrintTo(const SettingsFault& c, std::ostream* out)
{
    *out << c.name;
}

class SettingsFaults : public Faults, public ::testing::WithParamInterface<SettingsFault>
{};

TEST_P(SettingsFaults, DefaultsStandAndExitEndsTheProgramSilently)
{
    const std::string root = config.Root();
    if (GetParam().directoryBelowAFile) {
        WriteFile(root + "/file", "a regular file");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(root + "/file/config"));
    } else {
        GetParam().make(root + "/vorn.ini");
    }
    program = std::make_unique<Program>();
    EXPECT_TRUE(boxes.texts.empty());
    // The defaults: the listener on 127.0.0.1, port 31337.
    ASSERT_EQ(Owner()->Listener().ListeningPort(), 31337);
    ExpectArrives("still taken in", 31337);

    Log()->ExitProgram();
    EXPECT_TRUE(Application::Instance()->Terminated());
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_FALSE(IsFile(SettingsFilePath()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFaults,
    ::testing::Values(SettingsFault{"DirectoryBelowARegularFile", true, nullptr},
                      SettingsFault{"FileNameTakenByADirectory", false,
                                    [](const std::string& path) {
                                        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path)));
                                    }},
                      // Neither may hold up the exit: a FIFO nobody reads, a device.
                      SettingsFault{"FileNameTakenByAFifo", false,
                                    [](const std::string& path) {
                                        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
                                    }},
                      SettingsFault{"FileNameLinkedToDevNull", false,
                                    [](const std::string& path) {
                                        ASSERT_EQ(symlink("/dev/null", path.c_str()), 0);
                                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The disk fills up at exit -----------------------------------------------------------------

TEST_F(Faults, DiskFullAtExitIsShownAndTheProgramKeepsRunning)
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full to fill";
    Start();
    const uint16_t port = Owner()->Listener().ListeningPort();
    ASSERT_NE(port, 0);
    const QString file = QString::fromStdString(config.Root() + "/vorn.ini");
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), file));

    Log()->ExitProgram();
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Disk full."});
    EXPECT_EQ(boxes.captions, std::vector<std::string>{"Tovrelin"});
    EXPECT_FALSE(Application::Instance()->Terminated());
    EXPECT_TRUE(Ticker()->isVisible());
    EXPECT_EQ(Owner()->Listener().ListeningPort(), port);
    ExpectArrives("after the full disk", port);

    // With room again, the next Exit writes the file and ends the program.
    ASSERT_TRUE(QFile::remove(file));
    Log()->ExitProgram();
    EXPECT_TRUE(Application::Instance()->Terminated());
    EXPECT_EQ(Newlines(config.ReadSettings()), 21u);
    EXPECT_EQ(boxes.texts.size(), 1u);
}

TEST_F(Faults, DiskFillingUpDuringTheExitWriteKeepsTheOldSettingsAndIsShown)
{
    Start();
    const std::string before = config.ReadSettings();
    ASSERT_EQ(Newlines(before), 21u);
    Ticker()->SetLeft(Ticker()->Left() + 7); // the next file differs from the old one
    {
        FileSizeLimit limit(before.size() / 2);
        ASSERT_TRUE(limit.IsSet());
        Log()->ExitProgram();
    }
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Disk full."});
    EXPECT_FALSE(Application::Instance()->Terminated());
    EXPECT_EQ(config.ReadSettings(), before);
    EXPECT_EQ(QDir(QString::fromStdString(config.Root()))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("vorn.ini")});

    Log()->ExitProgram();
    EXPECT_TRUE(Application::Instance()->Terminated());
    EXPECT_NE(config.ReadSettings(), before);
    EXPECT_EQ(Newlines(config.ReadSettings()), 21u);
}

} // namespace
} // namespace tovrelin::test
