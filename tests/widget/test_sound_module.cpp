// The sound module is loaded at the first sound: the program starts without the sound server's
// client library. The intake never waits for the sound server, even one that never answers.
#include "WidgetTestSupport.h"

#include "app/Program.h"
#include "sound/Sound.h"
#include "storage/Paths.h"
#include "ui/LogWindow.h"
#include "ui/TickerWindow.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

namespace tovrelin::test {
namespace {

bool Mapped(const std::string& library)
{
    std::ifstream maps("/proc/self/maps");
    const std::string all((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    return all.find(library) != std::string::npos;
}

// Silence, a tenth of a second unless told: 8-bit mono PCM at 8000 Hz.
void WriteSilence(const std::string& path, uint32_t samples = 800)
{
    std::string wav = "RIFF";
    const auto put32 = [&wav](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            wav += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const auto put16 = [&wav](uint16_t v) {
        wav += static_cast<char>(v & 0xFF);
        wav += static_cast<char>(v >> 8);
    };
    put32(36 + samples);
    wav += "WAVEfmt ";
    put32(16);
    put16(1); // PCM
    put16(1); // mono
    put32(8000);
    put32(8000);
    put16(1);
    put16(8);
    wav += "data";
    put32(samples);
    wav.append(samples, static_cast<char>(0x80));
    std::ofstream(path, std::ios::binary) << wav;
}

using SoundModuleTest = ProgramTest;

TEST_F(SoundModuleTest, LoadedAtTheFirstSoundAndNotBefore)
{
    Start();
    EXPECT_FALSE(Mapped("libpulse.so"));
    EXPECT_FALSE(Owner()->Sound().Loaded());

    Owner()->TakeInMessage("no sound file yet");
    EXPECT_FALSE(Owner()->Sound().Loaded()) << "a missing sound file loads nothing";

    WriteSilence(GoodSoundPath());
    Owner()->TakeInMessage("all fine");
    EXPECT_EQ(Owner()->Sound().LastPath(), GoodSoundPath());
    EXPECT_TRUE(Owner()->Sound().Loaded());
    EXPECT_TRUE(Mapped("libtovrelin_sound"));
    EXPECT_TRUE(Mapped("libpulse.so"));
}

// A sound server that takes one connection, reads what the client asks and never answers. It
// notes whether the UI thread went on while the question was unanswered: once asked, it waits
// for the UI thread's next turn, for ten seconds at most (a client that waits for the answer
// waits for its own time-out, thirty seconds with libpulse).
class SilentSoundServer
{
public:
    SilentSoundServer()
    {
        m_path = m_dir.filePath(QStringLiteral("pulse.sock")).toStdString();
        m_socket = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(m_socket, 16), 0);
        const char* previous = std::getenv("PULSE_SERVER");
        m_previous = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
        setenv("PULSE_SERVER", ("unix:" + m_path).c_str(), 1);
        m_thread = std::thread([this] { Serve(); });
    }
    ~SilentSoundServer()
    {
        m_stop = true;
        m_thread.join();
        if (m_previous)
            setenv("PULSE_SERVER", m_previous->c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
        if (m_client >= 0)
            close(m_client);
        close(m_socket);
    }
    SilentSoundServer(const SilentSoundServer&) = delete;
    SilentSoundServer& operator=(const SilentSoundServer&) = delete;

    // The client has connected and asked its first question.
    bool Asked() const { return m_asked; }
    // Called by the UI thread at each turn.
    void UiTurn()
    {
        if (m_asked)
            m_uiTurnedSinceAsked = true;
    }
    bool Decided() const { return m_decided; }
    // The UI thread turned while the question was unanswered.
    bool UiWentOn() const { return m_uiWentOn; }

private:
    void Serve()
    {
        pollfd watch{m_socket, POLLIN, 0};
        while (!m_stop && m_client < 0)
            if (poll(&watch, 1, 20) > 0)
                m_client = accept(m_socket, nullptr, nullptr);
        char request[4096];
        watch = pollfd{m_client, POLLIN, 0};
        while (!m_stop && !m_asked)
            if (poll(&watch, 1, 20) > 0)
                m_asked = read(m_client, request, sizeof request) > 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!m_stop && !m_uiTurnedSinceAsked && std::chrono::steady_clock::now() < deadline)
            poll(nullptr, 0, 20);
        m_uiWentOn = m_uiTurnedSinceAsked.load();
        m_decided = true;
    }

    QTemporaryDir m_dir;
    std::string m_path;
    int m_socket = -1;
    std::atomic<int> m_client = -1;
    std::atomic<bool> m_asked = false;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_uiTurnedSinceAsked = false;
    std::atomic<bool> m_uiWentOn = false;
    std::atomic<bool> m_decided = false;
    std::optional<std::string> m_previous;
    std::thread m_thread;
};

TEST_F(SoundModuleTest, IntakeAndExitGoOnWhileTheSoundServerNeverAnswers)
{
    SilentSoundServer server;
    Start();
    WriteSilence(GoodSoundPath());
    WriteSilence(BadSoundPath());

    // Each message reaches both lists while the server's answer is awaited.
    const char* const messages[] = {"first", "second", "third"};
    for (const char* message : messages)
        Owner()->TakeInMessage(message);
    // The UI thread keeps turning its event loop while the sound waits for the server.
    ASSERT_TRUE(WaitFor(
        [&server] {
            server.UiTurn();
            return server.Decided();
        },
        60000))
        << "the sound never asked the server";
    EXPECT_TRUE(server.UiWentOn()) << "the UI thread waited for the sound server";
    ASSERT_EQ(Log()->Lines()->Count(), 4u);
    EXPECT_EQ(Log()->Lines()->Item(0), "third");
    // The program's end does not wait for the server either.
    program.reset();
}

// Sounds asked for while no sound server runs: each player ends at once however its requests
// and its end fall between the sound thread's turns (a wake-up lost there leaves the thread
// waiting for good, and the end waits with it).
TEST(SoundPlayerTest, EndsAfterItsRequestsWithNoSoundServer)
{
    QTemporaryDir dir;
    const std::string sound = dir.filePath(QStringLiteral("sound.wav")).toStdString();
    // Long enough that the sound thread is still reading it when the next request or the end
    // comes.
    WriteSilence(sound, 4u << 20);
    const char* previous = std::getenv("PULSE_SERVER");
    const std::optional<std::string> kept =
        previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
    setenv("PULSE_SERVER", ("unix:" + dir.filePath(QStringLiteral("none")).toStdString()).c_str(),
           1);
    for (int round = 0; round < 300; ++round) {
        SoundPlayer player;
        for (int request = 0; request <= round % 3; ++request)
            player.Play(sound);
        ASSERT_TRUE(player.Loaded());
        // Every other end comes about when the sound thread has read the file.
        if (round % 2 == 1) {
            std::ifstream file(sound, std::ios::binary);
            std::string bytes(5u << 20, '\0');
            bytes.resize(static_cast<std::size_t>(
                file.read(bytes.data(), static_cast<std::streamsize>(bytes.size())).gcount()));
            ASSERT_GT(bytes.size(), 4u << 20);
        }
    }
    if (kept)
        setenv("PULSE_SERVER", kept->c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
}

} // namespace
} // namespace tovrelin::test
