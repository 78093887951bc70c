// Reading a WAV file into the sample format and bytes the sound server plays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrelin {

// The sample encodings a WAV file can hold that the sound server plays as they are.
enum class WavEncoding
{
    Unsigned8,
    Signed16,
    Signed24,
    Signed32,
    Float32,
    ALaw,
    MuLaw,
};

// The samples of a WAV file, interleaved and little-endian as stored, whole frames only.
struct WavSound
{
    WavEncoding encoding = WavEncoding::Signed16;
    uint32_t channels = 0;
    uint32_t rate = 0;
    std::string samples;
};

// The most sample bytes taken from one file (about three minutes of CD audio): a larger file is
// played up to there.
inline constexpr std::size_t MaxWavSampleBytes = 32u << 20;

// Decodes a RIFF WAVE file's contents. Returns nothing when the bytes are not a WAV file this
// reader plays (another encoding, no format or data chunk, no whole frame, channels or rate out
// of range). A data chunk that claims more bytes than there are is taken as far as it goes.
std::optional<WavSound> ParseWav(std::string_view bytes);

// Reads and decodes a WAV file; nothing when it is not a plain file that can be read (missing,
// a directory, a pipe, a device) or cannot be decoded.
std::optional<WavSound> ReadWav(const std::string& path);

} // namespace tovrelin
