// The sound module is loaded at the first sound: the program starts without Qt Multimedia.
#include "WidgetTestSupport.h"

#include "storage/Paths.h"
#include "ui/Globals.h"
#include "ui/Unit1.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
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
    EXPECT_FALSE(Mapped("libQt6Multimedia"));
    EXPECT_FALSE(Form1->Sound->Loaded());

    Form1->TakeInMessage("no sound file yet");
    EXPECT_FALSE(Form1->Sound->Loaded()) << "a missing sound file loads nothing";

    WriteSilence(GoodSoundPath());
    Form1->TakeInMessage("all fine");
    EXPECT_EQ(Form1->Sound->LastPath(), GoodSoundPath());
    EXPECT_TRUE(Form1->Sound->Loaded());
    EXPECT_TRUE(Mapped("libtovrelin_sound"));
    EXPECT_TRUE(Mapped("libQt6Multimedia"));
}

} // namespace
} // namespace tovrelin::test
