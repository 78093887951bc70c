// The sound module is loaded at the first sound: the program starts without the sound server's
// client library. The intake never waits for the sound server, even one that never answers.
#include "WidgetTestSupport.h"

#include "storage/Paths.h"
#include "ui/Globals.h"
#include "ui/Unit1.h"
#include "ui/Unit3.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace tovrelin::test {
namespace {

bool Mapped(const std::string& library)
{
    std::ifstream maps("/proc/self/maps");
    const std::string all((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    return all.find(library) != std::string::npos;
}

// A tenth of a second of silence: 8-bit mono PCM at 8000 Hz.
void WriteSilence(const std::string& path)
{
    const uint32_t samples = 800;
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
    EXPECT_FALSE(Form1->Sound->Loaded());

    Form1->TakeInMessage("no sound file yet");
    EXPECT_FALSE(Form1->Sound->Loaded()) << "a missing sound file loads nothing";

    WriteSilence(GoodSoundPath());
    Form1->TakeInMessage("all fine");
    EXPECT_EQ(Form1->Sound->LastPath(), GoodSoundPath());
    EXPECT_TRUE(Form1->Sound->Loaded());
    EXPECT_TRUE(Mapped("libtovrelin_sound"));
    EXPECT_TRUE(Mapped("libpulse.so"));
}

// A sound server that takes connections and never answers: a client that waits for its reply
// waits for good.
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
    }
    ~SilentSoundServer()
    {
        if (m_previous)
            setenv("PULSE_SERVER", m_previous->c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
        close(m_socket);
    }
    SilentSoundServer(const SilentSoundServer&) = delete;
    SilentSoundServer& operator=(const SilentSoundServer&) = delete;

private:
    QTemporaryDir m_dir;
    std::string m_path;
    int m_socket = -1;
    std::optional<std::string> m_previous;
};

TEST_F(SoundModuleTest, IntakeAndExitGoOnWhileTheSoundServerNeverAnswers)
{
    const SilentSoundServer server;
    Start();
    WriteSilence(GoodSoundPath());
    WriteSilence(BadSoundPath());
    // Each message reaches both lists although its sound waits for the server.
    const char* const messages[] = {"first", "second", "third"};
    for (const char* message : messages)
        Form1->TakeInMessage(message);
    EXPECT_TRUE(Form1->Sound->Loaded());
    ASSERT_EQ(Form3->ListBox1->Count(), 4u);
    EXPECT_EQ(Form3->ListBox1->Item(0), "third");
    // The program's end does not wait for the server either.
    program.reset();
}

} // namespace
} // namespace tovrelin::test
