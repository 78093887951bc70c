// The intake of one message, in its fixed order, against an interface of targets.
#pragma once

#include "core/BadWords.h"
#include "core/SharedText.h"

#include <optional>
#include <string>
#include <string_view>

namespace tovrelin {

// A received line less every byte of value 32 or below at its start and its end.
std::string_view TrimMessage(std::string_view raw);

// What one message does to the program, in this order.
class IntakeTargets
{
public:
    virtual ~IntakeTargets() = default;
    virtual void PlaySound(const std::string& path) = 0;
    // The text is the received line's own bytes, shared, not copied.
    virtual void InsertLogLine(const SharedText& text) = 0;
    virtual void AppendTickerLine(const SharedText& text) = 0;
    virtual void FitTickerHeight() = 0;
    virtual void ShowTicker() = 0;
    virtual void EnableExpiryTimer() = 0;
    // The line taken in, with its status, for the history; the last step, so that only a line
    // whose intake returned is kept. Must not throw.
    virtual void KeepLine(const SharedText& /*text*/, Status /*status*/) noexcept {}
};

// Where the two sounds are looked for.
struct SoundFiles
{
    std::string good;
    std::string bad;
};

// The sound file of each status, looked up on the disk at most once: one lookup serves the
// lines of one batch, taken in one after the other with nothing else between them, every one
// of them received before the batch began.
class SoundLookup
{
public:
    explicit SoundLookup(const SoundFiles& files) : m_files(files) {}

    // The file of the status when it is a file now (or when the batch first asked), else null.
    const std::string* FileOf(Status status);

private:
    const SoundFiles& m_files;
    std::optional<bool> m_goodIsFile;
    std::optional<bool> m_badIsFile;
};

// Takes one received line in: trims it, decides its status, plays the sound of that status
// when its file exists (never the other one), inserts it at the top of the log, appends it
// to the ticker, fits the ticker's height, shows the ticker, enables the expiry timer and keeps
// the line.
// The trimmed text is the raw text's own bytes when it holds them alone (no copy), and the
// status is decided with bounded working memory, so a line of any size is held once.
void TakeIn(SharedText raw, const BadWords& badWords, SoundLookup& sounds, IntakeTargets& targets);
// The same for a line alone: the sound files are looked up for it.
void TakeIn(SharedText raw, const BadWords& badWords, const SoundFiles& sounds,
            IntakeTargets& targets);

} // namespace tovrelin
