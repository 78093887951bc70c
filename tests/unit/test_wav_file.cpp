// Reading WAV files: the encodings the sound server plays, and every other file refused.
#include "sound/WavFile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

namespace tovrelin {
namespace {

// Builds WAV files in memory, byte by byte, and checks what ParseWav and ReadWav make of them.
// Numbers are appended low byte first, a format body is laid out from them, Chunk puts an id and a
// size in front of a body, and Riff wraps the joined chunks. The optional arguments let a case
// declare a size or block alignment that contradicts the rest of the file, which is how many of
// the odd and broken files are made.
void Put16(std::string& out, uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

// The low half goes first, so 0x01020304 is stored as 04 03 02 01.
void Put32(std::string& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A given size replaces only the declared one and the body is still written whole: Chunk("data",
// "abcdef", 4) declares 4 bytes and holds 6.
std::string Chunk(const std::string& id, const std::string& body, std::optional<uint32_t> size = {})
{
    std::string out = id;
    Put32(out, size.value_or(static_cast<uint32_t>(body.size())));
    out += body;
    // RIFF chunks start at even offsets. The padding byte is not part of the declared size: "xyz"
    // declares 3 and takes up 4.
    if (body.size() % 2 == 1)
        out += '\0';
    return out;
}

std::string Format(uint32_t format, uint32_t channels, uint32_t rate, uint32_t bits,
                   std::optional<uint32_t> blockAlign = {})
{
    std::string body;
    Put16(body, format);
    Put16(body, channels);
    Put32(body, rate);
    // Bytes in one frame: 2 channels of 16 bits give 4, and at 44100 Hz a byte rate of 176400. The
    // division drops fractions (1 channel of 12 bits gives 1), so cases with such widths pass
    // their own value. A passed 0 is kept as 0.
    const uint32_t align = blockAlign.value_or(channels * bits / 8);
    Put32(body, rate * align);
    Put16(body, align);
    Put16(body, bits);
    return body;
}

// The tag 0xFFFE says that the real encoding stands in the sub-format at the end. The 22 extra
// bytes are 2 for the valid bits, 4 for the mask and 16 for the sub-format, whose first two bytes
// are the format code.
std::string Extensible(uint32_t subFormat, uint32_t channels, uint32_t rate, uint32_t bits)
{
    std::string body = Format(0xFFFE, channels, rate, bits);
    Put16(body, 22);   // extra bytes
    Put16(body, bits); // valid bits
    Put32(body, 0);    // channel mask
    Put16(body, subFormat);
    // The length is given because the literal begins with a zero byte, at which a plain C string
    // would end.
    body += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    return body;
}

std::string Riff(const std::string& chunks)
{
    std::string out = "RIFF";
    // The size leaves out the first 8 bytes but counts "WAVE", so a file without chunks declares
    // 4.
    Put32(out, static_cast<uint32_t>(4 + chunks.size()));
    return out + "WAVE" + chunks;
}

struct Playable
{
    const char* name;
    std::string bytes;
    WavEncoding encoding;
    uint32_t channels;
    uint32_t rate;
    // The expected bytes as they stand in the file, since samples are not converted.
    std::string samples;
};

TEST(WavFileTest, DecodesEveryEncodingThePlayerPlays)
{
    const std::string six = "abcdef";
    // Where sizes disagree, the smaller of declared and present counts, then whole frames only: 6
    // bytes of 16-bit stereo hold one 4-byte frame, so "abcd" remains. The odd "LIST" chunk checks
    // that its padding is skipped; otherwise the next id would be read one byte early.
    const Playable cases[] = {
        {"8-bit mono", Riff(Chunk("fmt ", Format(1, 1, 8000, 8)) + Chunk("data", six)),
         WavEncoding::Unsigned8, 1, 8000, six},
        {"16-bit stereo", Riff(Chunk("fmt ", Format(1, 2, 44100, 16)) + Chunk("data", "abcd")),
         WavEncoding::Signed16, 2, 44100, "abcd"},
        {"24-bit mono", Riff(Chunk("fmt ", Format(1, 1, 48000, 24)) + Chunk("data", six)),
         WavEncoding::Signed24, 1, 48000, six},
        {"32-bit mono", Riff(Chunk("fmt ", Format(1, 1, 48000, 32)) + Chunk("data", "abcd")),
         WavEncoding::Signed32, 1, 48000, "abcd"},
        {"float", Riff(Chunk("fmt ", Format(3, 1, 22050, 32)) + Chunk("data", "abcd")),
         WavEncoding::Float32, 1, 22050, "abcd"},
        {"a-law", Riff(Chunk("fmt ", Format(6, 1, 8000, 8)) + Chunk("data", "ab")),
         WavEncoding::ALaw, 1, 8000, "ab"},
        {"mu-law", Riff(Chunk("fmt ", Format(7, 1, 8000, 8)) + Chunk("data", "ab")),
         WavEncoding::MuLaw, 1, 8000, "ab"},
        {"extensible 16-bit",
         Riff(Chunk("fmt ", Extensible(1, 2, 44100, 16)) + Chunk("data", "abcd")),
         WavEncoding::Signed16, 2, 44100, "abcd"},
        {"chunks before and between, one of odd size",
         Riff(Chunk("JUNK", "xyz") + Chunk("fmt ", Format(1, 1, 8000, 16)) + Chunk("LIST", "q") +
              Chunk("data", "abcd")),
         WavEncoding::Signed16, 1, 8000, "abcd"},
        {"data longer than declared: the declared part",
         Riff(Chunk("fmt ", Format(1, 1, 8000, 16)) + Chunk("data", "abcdef", 4)),
         WavEncoding::Signed16, 1, 8000, "abcd"},
        {"data shorter than declared (a stream's header): what there is",
         Riff(Chunk("fmt ", Format(1, 1, 8000, 16)) + Chunk("data", "abcd", 0xFFFFFFFF)),
         WavEncoding::Signed16, 1, 8000, "abcd"},
        {"a partial last frame is dropped",
         Riff(Chunk("fmt ", Format(1, 2, 8000, 16)) + Chunk("data", "abcdef", 0xFFFFFFFF)),
         WavEncoding::Signed16, 2, 8000, "abcd"},
    };
    for (const Playable& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<WavSound> sound = ParseWav(c.bytes);
        // Stops the test here, as the lines below dereference the result.
        ASSERT_TRUE(sound.has_value());
        EXPECT_EQ(sound->encoding, c.encoding);
        EXPECT_EQ(sound->channels, c.channels);
        EXPECT_EQ(sound->rate, c.rate);
        EXPECT_EQ(sound->samples, c.samples);
    }
}

TEST(WavFileTest, RefusesWhatItCannotPlay)
{
    // A valid format chunk for the cases whose fault lies elsewhere.
    const std::string fmt = Chunk("fmt ", Format(1, 1, 8000, 16));
    // The refused rate of 1000000 comes with one whole 2-byte frame, so the data is no reason to
    // refuse it. In the last case the oversized body starts at offset 20, and 20 + 0xFFFFFFF0
    // wraps to 4 in 32 bits, so an end computed that way would seem to lie inside the file.
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "hello, this is not a sound file at all"},
        {"RIFF of another kind", std::string("RIFF\x10\x00\x00\x00", 8) + "AVI " + fmt},
        {"header only", Riff("")},
        {"no format chunk", Riff(Chunk("data", "abcd"))},
        {"data before format", Riff(Chunk("data", "abcd") + fmt)},
        {"no data chunk", Riff(fmt)},
        {"empty data", Riff(fmt + Chunk("data", ""))},
        {"less than one frame", Riff(Chunk("fmt ", Format(1, 2, 8000, 16)) + Chunk("data", "abc"))},
        {"compressed (ADPCM)",
         Riff(Chunk("fmt ", Format(2, 1, 8000, 4, 256)) + Chunk("data", "abcd"))},
        {"12-bit PCM", Riff(Chunk("fmt ", Format(1, 1, 8000, 12, 2)) + Chunk("data", "abcd"))},
        {"no channels", Riff(Chunk("fmt ", Format(1, 0, 8000, 16, 2)) + Chunk("data", "abcd"))},
        {"too many channels", Riff(Chunk("fmt ", Format(1, 64, 8000, 16)) + Chunk("data", "ab"))},
        {"rate zero", Riff(Chunk("fmt ", Format(1, 1, 0, 16)) + Chunk("data", "abcd"))},
        {"rate beyond the server's",
         Riff(Chunk("fmt ", Format(1, 1, 1000000, 16)) + Chunk("data", "ab"))},
        {"block size that is not a frame",
         Riff(Chunk("fmt ", Format(1, 2, 8000, 16, 0)) + Chunk("data", "abcd"))},
        {"format chunk cut short", Riff(Chunk("fmt ", std::string("\x01\x00\x01\x00", 4)))},
        {"chunk size past the end",
         Riff(Chunk("JUNK", "ab", 0xFFFFFFF0) + fmt + Chunk("data", "ab"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ParseWav(c.bytes).has_value());
    }
}

TEST(WavFileTest, ReadsFilesAndRefusesDirectoriesAndMissingFiles)
{
    QTemporaryDir dir;
    // Nothing is written to this path until the samples below, so the first check finds no file.
    const std::string path = dir.filePath(QStringLiteral("sound.wav")).toStdString();
    EXPECT_FALSE(ReadWav(path).has_value()) << "missing";
    EXPECT_FALSE(ReadWav(dir.path().toStdString()).has_value()) << "a directory";
    // A pipe with no writer and an endless device: refused, not waited for.
    const std::string pipe = dir.filePath(QStringLiteral("pipe.wav")).toStdString();
    // Opening a pipe to read normally blocks until a writer comes, so a plain open would hang the
    // test instead of failing it.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(ReadWav(pipe).has_value()) << "a pipe";
    EXPECT_FALSE(ReadWav("/dev/zero").has_value()) << "a device";

    // Larger than one read, so that the file is read to its end.
    const std::string samples(300000, 'x');
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before ReadWav opens it.
    std::ofstream(path, std::ios::binary)
        << Riff(Chunk("fmt ", Format(1, 1, 8000, 16)) + Chunk("data", samples));
    const std::optional<WavSound> sound = ReadWav(path);
    ASSERT_TRUE(sound.has_value());
    EXPECT_EQ(sound->samples, samples);
}

TEST(WavFileTest, TakesNoMoreThanTheLimitFromAHugeDataChunk)
{
    // The chunk declares its true size, so only the limit can cut off the last ten bytes. The
    // sound is shortened, not refused.
    const std::string samples(MaxWavSampleBytes + 10, 'x');
    const std::optional<WavSound> sound =
        ParseWav(Riff(Chunk("fmt ", Format(1, 1, 8000, 16)) + Chunk("data", samples)));
    ASSERT_TRUE(sound.has_value());
    EXPECT_EQ(sound->samples.size(), MaxWavSampleBytes);
}

} // namespace
} // namespace tovrelin
