#pragma once

#include "core/BadWords.h"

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
    virtual void InsertLogLine(std::string_view text) = 0;
    virtual void AppendTickerLine(std::string_view text) = 0;
    virtual void FitTickerHeight() = 0;
    virtual void ShowTicker() = 0;
    virtual void EnableExpiryTimer() = 0;
};

// Where the two sounds are looked for.
struct SoundFiles
{
    std::string good;
    std::string bad;
};

// Takes one received line in: trims it, decides its status, plays the sound of that status
// when its file exists (never the other one), inserts it at the top of the log, appends it
// to the ticker, fits the ticker's height, shows the ticker and enables the expiry timer.
void TakeIn(std::string_view raw, const BadWords& badWords, const SoundFiles& sounds,
            IntakeTargets& targets);

} // namespace tovrelin
