// The intake of one line: trimming, and the order of its effects.
#include "intake/Intake.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace tovrelin {
namespace {

TEST(TrimMessage, DropsControlBytesAndBlanksAtBothEndsOnly)
{
    struct Case
    {
        std::string raw;
        std::string text;
    };
    const Case cases[] = {
        {"word", "word"},
        {" \t word  with  blanks \t", "word  with  blanks"},
        {"text\n", "text"},
        {"", ""},
        {"   ", ""},
        {std::string("\x01\x1F x \x7F\x80 ", 9), "x \x7F\x80"},
        {"\xA0\xFF", "\xA0\xFF"},
        {std::string(" a\0b ", 5), std::string("a\0b", 3)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrimMessage(c.raw), c.text);
}

class Recorder : public IntakeTargets
{
public:
    std::vector<std::string> calls;
    std::vector<SharedText> texts; // what the log and the ticker were given, in that order
    void PlaySound(const std::string& path) override { calls.push_back("sound " + path); }
    void InsertLogLine(const SharedText& text) override
    {
        calls.push_back("log " + std::string(text.View()));
        texts.push_back(text);
    }
    void AppendTickerLine(const SharedText& text) override
    {
        calls.push_back("ticker " + std::string(text.View()));
        texts.push_back(text);
    }
    void FitTickerHeight() override { calls.push_back("fit"); }
    void ShowTicker() override { calls.push_back("show"); }
    void EnableExpiryTimer() override { calls.push_back("timer"); }
};

class IntakeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("tovrelin-intake-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        sounds = {(dir / "SoundGood.wav").string(), (dir / "SoundBad.wav").string()};
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
    SoundFiles sounds;
    const BadWords words{{"bad", "no answer"}};
};

TEST_F(IntakeTest, EffectsInOrderWithTheSoundOfTheStatus)
{
    std::ofstream(sounds.good) << "RIFF";
    std::ofstream(sounds.bad) << "RIFF";
    Recorder good;
    TakeIn("  fine\r", words, sounds, good);
    EXPECT_EQ(good.calls, (std::vector<std::string>{"sound " + sounds.good, "log fine",
                                                    "ticker fine", "fit", "show", "timer"}));
    Recorder bad;
    TakeIn("BAD news", words, sounds, bad);
    EXPECT_EQ(bad.calls.front(), "sound " + sounds.bad);
}

TEST_F(IntakeTest, NoSoundWhenTheFileOfTheStatusIsMissing)
{
    std::ofstream(sounds.good) << "RIFF";          // only the other one exists
    std::filesystem::create_directory(sounds.bad); // a directory is not a sound file
    Recorder r;
    TakeIn("bad", words, sounds, r);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"log bad", "ticker bad", "fit", "show", "timer"}));
}

// A long line is held once: the log and the ticker get the received bytes themselves, trimmed
// without a copy, never a copy each.
TEST_F(IntakeTest, LogAndTickerShareTheReceivedBytes)
{
    for (const std::size_t size : {std::size_t{100}, std::size_t{3} << 20}) {
        const std::string bytes = " \t" + std::string(size, 'x') + " bad\r\n";
        TextBuffer buffer; // as the listener reads a line: a large one in a mapping
        std::memcpy(buffer.Reserve(bytes.size()), bytes.data(), bytes.size());
        buffer.Commit(bytes.size());
        SharedText raw = buffer.Freeze();
        const char* const first = raw.data();
        const char* const end = raw.data() + raw.size();
        Recorder r;
        TakeIn(std::move(raw), words, sounds, r);
        ASSERT_EQ(r.texts.size(), 2u);
        EXPECT_EQ(r.texts[0].data(), r.texts[1].data());
        EXPECT_TRUE(r.texts[0].data() >= first && r.texts[0].data() < end);
        EXPECT_EQ(r.texts[0].size(), size + 4);
        EXPECT_EQ(r.texts[0].View().substr(0, 2), "xx");
        EXPECT_EQ(r.texts[0].View().substr(size), " bad");
    }
}

// One lookup serves a batch of lines: the disk is asked once per status, so a file that comes
// during the batch counts from the next batch on, and a line alone always sees the disk now.
TEST_F(IntakeTest, ABatchLooksEachSoundFileUpOnce)
{
    SoundLookup batch(sounds);
    Recorder first;
    TakeIn("fine", words, batch, first);
    std::ofstream(sounds.good) << "RIFF";
    Recorder second;
    TakeIn("still fine", words, batch, second);
    EXPECT_EQ(second.calls.front(), "log still fine");

    SoundLookup next(sounds);
    Recorder third;
    TakeIn("fine again", words, next, third);
    EXPECT_EQ(third.calls.front(), "sound " + sounds.good);
    std::ofstream(sounds.bad) << "RIFF"; // the bad one was not asked yet: found at once
    Recorder bad;
    TakeIn("bad", words, next, bad);
    EXPECT_EQ(bad.calls.front(), "sound " + sounds.bad);

    std::filesystem::remove(sounds.good);
    Recorder alone;
    TakeIn("fine", words, sounds, alone);
    EXPECT_EQ(alone.calls.front(), "log fine");
}

TEST_F(IntakeTest, EmptyLineIsAMessageToo)
{
    Recorder r;
    TakeIn(" \r\n", words, sounds, r);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"log ", "ticker ", "fit", "show", "timer"}));
}

} // namespace
} // namespace tovrelin
