// The settings record: one field per line of the settings file, and its defaults.
#pragma once

#include "core/BadWords.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tovrelin {

// The settings file holds one line per field of the record.
inline constexpr int kSettingsLineCount = 21;

// The settings file's lines that the reader did not take in: a line it could not read and the
// lines after it. Each is kept byte for byte, so that the writers put it back as it was for as
// long as the value in its place is the one the program put there.
struct UnreadLines
{
    // By line number less one; empty for a line taken in, or one the file does not have.
    std::array<std::optional<std::string>, kSettingsLineCount> bytes;
    // What the file holds is not known (the reader has not run yet, or the system failed to
    // read the file): no writer may replace it.
    bool contentUnknown = false;
};

// Everything kept from one run to the next, in the order of the settings file's lines.
struct Settings
{
    int32_t TickerWidth = 800;                            // 1: outer width of the ticker, pixels
    int32_t TickerHeight = 0;                             // 2: recorded, never applied
    int32_t TickerLeft = 10;                              // 3
    int32_t TickerTop = 10;                               // 4
    uint32_t ExpiryInterval = 10000;                      // 5: milliseconds
    int32_t Alpha = 200;                                  // 6: only the low 8 bits take effect
    int32_t TickerFontSize = 26;                          // 7: points
    int32_t GoodColor = 65280;                            // 8: 0x00BBGGRR
    int32_t BadColor = 16776960;                          // 9
    std::string LocalHost = "127.0.0.1";                  // 10
    std::string LocalPort = "31337";                      // 11
    int32_t LogLeft = 300;                                // 12
    int32_t LogTop = 400;                                 // 13
    int32_t LogClientWidth = 400;                         // 14
    int32_t LogClientHeight = 200;                        // 15
    BadWords BadWordSet = BadWords({"bad", "no answer"}); // 16
    std::string TickerFontName = "Times New Roman";       // 17
    std::string LogFontName = "Times New Roman";          // 18
    int32_t DialogLeft = 200;                             // 19
    int32_t DialogTop = 200;                              // 20
    int32_t LogFontSize = 12;                             // 21: points

    // Not a line: what the reader left unread of the file this record was read from.
    UnreadLines Unread;
};

// The record of defaults.
extern const Settings DefaultSettings;

} // namespace tovrelin
