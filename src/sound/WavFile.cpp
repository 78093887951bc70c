// Reading WAV files into the samples the sound server plays.
#include "sound/WavFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tovrelin {
namespace {

// Low byte first, whatever the machine's own order: bytes 44 AC (hex) give 0xAC44, 44100. The cast
// through unsigned char keeps a byte of 0x80 or more from spreading its sign over the high bits.
// The caller makes sure that at + 1 is in range.
uint32_t Read16(std::string_view bytes, std::size_t at)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

uint32_t Read32(std::string_view bytes, std::size_t at)
{
    return Read16(bytes, at) | Read16(bytes, at + 2) << 16;
}

constexpr uint32_t FormatPcm = 1;
constexpr uint32_t FormatFloat = 3;
constexpr uint32_t FormatALaw = 6;
constexpr uint32_t FormatMuLaw = 7;
constexpr uint32_t FormatExtensible = 0xFFFE;
// The sound server's own limits (PA_CHANNELS_MAX, PA_RATE_MAX).
constexpr uint32_t MaxChannels = 32;
constexpr uint32_t MaxRate = 48000 * 8;

// Takes only exact pairs of format and width, so the bits of an accepted format are a nonzero
// multiple of 8 and ParseWav can divide them by 8 without a remainder.
std::optional<WavEncoding> Encoding(uint32_t format, uint32_t bits)
{
    if (format == FormatPcm) {
        switch (bits) {
        case 8:
            return WavEncoding::Unsigned8;
        case 16:
            return WavEncoding::Signed16;
        case 24:
            return WavEncoding::Signed24;
        case 32:
            return WavEncoding::Signed32;
        default:
            return std::nullopt;
        }
    }
    if (format == FormatFloat && bits == 32)
        return WavEncoding::Float32;
    if (format == FormatALaw && bits == 8)
        return WavEncoding::ALaw;
    if (format == FormatMuLaw && bits == 8)
        return WavEncoding::MuLaw;
    return std::nullopt;
}

} // namespace

std::optional<WavSound> ParseWav(std::string_view bytes)
{
    // The size at bytes 4 to 7 is not looked at; the walk below is bounded by the bytes at hand.
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
        return std::nullopt;
    std::optional<WavSound> sound;
    uint32_t blockAlign = 0;
    std::size_t at = 12;
    // at never passes bytes.size() here, so the unsigned subtraction cannot wrap. Fewer than 8
    // bytes left cannot hold a chunk's id and size.
    while (bytes.size() - at >= 8) {
        const std::string_view id = bytes.substr(at, 4);
        const std::size_t declared = Read32(bytes, at + 4);
        at += 8;
        const std::size_t size = std::min(declared, bytes.size() - at);
        if (id == "fmt ") {
            if (size < 16)
                return std::nullopt;
            uint32_t format = Read16(bytes, at);
            const uint32_t channels = Read16(bytes, at + 2);
            const uint32_t rate = Read32(bytes, at + 4);
            blockAlign = Read16(bytes, at + 12);
            const uint32_t bits = Read16(bytes, at + 14);
            // The extensible header names its encoding in the first two bytes of its sub-format.
            if (format == FormatExtensible) {
                // The sub-format starts at offset 24, so its first two bytes need a chunk of at
                // least 26.
                if (size < 26)
                    return std::nullopt;
                format = Read16(bytes, at + 24);
            }
            const std::optional<WavEncoding> encoding = Encoding(format, bits);
            // The block must be exactly one frame, e.g. 2 channels * (16 / 8) = 4 bytes. This also
            // rules out a block of 0, by which the data branch would divide.
            if (!encoding || channels == 0 || channels > MaxChannels || rate == 0 ||
                rate > MaxRate || blockAlign != channels * (bits / 8))
                return std::nullopt;
            sound = WavSound{*encoding, channels, rate, {}};
        } else if (id == "data") {
            // The format has to come first: without it the frame size is unknown.
            if (!sound)
                return std::nullopt;
            std::size_t take = std::min(size, MaxWavSampleBytes);
            // Drops a partial frame at the end: 10 bytes in blocks of 4 give 8.
            take -= take % blockAlign;
            if (take == 0)
                return std::nullopt;
            sound->samples.assign(bytes.substr(at, take));
            return sound;
        }
        // Chunks are padded to an even size.
        if (declared > bytes.size() - at)
            break;
        // A chunk of 5 bytes is stepped over as 6. When the last chunk lacks its padding byte,
        // this lands one past the end, which the next check catches.
        at += declared + (declared & 1);
        if (at > bytes.size())
            break;
    }
    return std::nullopt;
}

std::optional<WavSound> ReadWav(const std::string& path)
{
    // Never blocks on a pipe put at the path, and reads nothing that is not a plain file.
    const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return std::nullopt;
    struct stat info
    {};
    std::optional<WavSound> sound;
    // Asks about the open descriptor, not the path, so the file checked is the one read even if
    // the path is replaced meanwhile.
    if (fstat(file, &info) == 0 && S_ISREG(info.st_mode)) {
        // Enough for the headers and the most samples taken, read as far as the file goes.
        const std::size_t limit = MaxWavSampleBytes + 4096;
        std::string bytes(std::min<std::size_t>(static_cast<std::size_t>(info.st_size), limit),
                          '\0');
        std::size_t filled = 0;
        while (filled < bytes.size()) {
            const ssize_t got = read(file, bytes.data() + filled, bytes.size() - filled);
            if (got < 0 && errno == EINTR)
                continue;
            // An error or an early end (the file shrank after fstat) keeps what was read so far.
            if (got <= 0)
                break;
            filled += static_cast<std::size_t>(got);
        }
        // Cuts the zeros that no read filled, which would otherwise be parsed as part of the file.
        bytes.resize(filled);
        sound = ParseWav(bytes);
    }
    close(file);
    return sound;
}

} // namespace tovrelin
