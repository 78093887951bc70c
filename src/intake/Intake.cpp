// The intake of one message, in its fixed order, against an interface of targets.
#include "intake/Intake.h"

#include "storage/Paths.h"

namespace tovrelin {

// Cuts a received line down to its trimmed part, decides its status and drives the targets in a
// fixed order. The TakeIn for a single line only makes a lookup and passes on to the other, so
// both share one sequence of steps.
std::string_view TrimMessage(std::string_view raw)
{
    std::size_t begin = 0;
    std::size_t end = raw.size();
    // Without the cast, a byte such as 0xC3 would be negative where char is signed and be trimmed
    // as a blank.
    while (begin < end && static_cast<unsigned char>(raw[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 32)
        --end;
    return raw.substr(begin, end - begin);
}

const std::string* SoundLookup::FileOf(Status status)
{
    const bool bad = status == Status::Bad;
    const std::string& path = bad ? m_files.bad : m_files.good;
    std::optional<bool>& isFile = bad ? m_badIsFile : m_goodIsFile;
    // An unset optional means not asked yet; a negative answer is remembered too.
    if (!isFile)
        isFile = IsFile(path);
    return *isFile ? &path : nullptr;
}

void TakeIn(SharedText raw, const BadWords& badWords, const SoundFiles& sounds,
            IntakeTargets& targets)
{
    SoundLookup lookup(sounds);
    TakeIn(std::move(raw), badWords, lookup, targets);
}

void TakeIn(SharedText raw, const BadWords& badWords, SoundLookup& sounds, IntakeTargets& targets)
{
    const std::string_view whole = raw.View();
    const std::string_view trimmed = TrimMessage(whole);
    // For " ab\n" this is offset 1, size 2. A line of blanks alone gives an empty text, which
    // still passes through every step.
    const SharedText text = std::move(raw).Part(
        static_cast<std::size_t>(trimmed.data() - whole.data()), trimmed.size());
    const Status status = badWords.StatusOf(text);
    if (const std::string* sound = sounds.FileOf(status))
        targets.PlaySound(*sound);
    targets.InsertLogLine(text);
    targets.AppendTickerLine(text);
    targets.FitTickerHeight();
    targets.ShowTicker();
    targets.EnableExpiryTimer();
    targets.KeepLine(text, status);
}

} // namespace tovrelin
