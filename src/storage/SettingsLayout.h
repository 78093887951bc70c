// SettingsLayout: the settings file's 21 lines as one table, which the reader, both writers and
// the program's live homes walk: each line's field in the record, how the reader takes it in,
// and where its value lives while the program runs.
#pragma once

#include "core/Settings.h"

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <variant>

namespace tovrelin {

// What holds a setting's current value while the program runs.
enum class Place
{
    Record, // the record itself: nothing else holds the value
    TickerWindow,
    ExpiryTimer,
    TickerFont, // the ticker list's font
    Listener,
    LogWindow,
    LogFont, // the log list's font
    SettingsDialog,
};

// Which of its place's values a setting is.
enum class Property
{
    None, // the place is the record
    Left,
    Top,
    Width,  // outer width, frame included
    Height, // outer height, frame included
    ClientWidth,
    ClientHeight,
    Interval, // milliseconds
    Points,   // a font's size
    Name,     // a font's face name
    Host,
    Port,
};

// A setting's live home. A window's home exists only once the window has been made; until then
// the record's copy stands for it.
struct Home
{
    Place place = Place::Record;
    Property property = Property::None;

    auto operator<=>(const Home&) const = default;
};

// How the reader takes a line in.
enum class Reading
{
    ToRecord, // into the record, where the windows made later find it
    ToHome,   // into the record and, at once, into its live home
    Past,     // read past and never applied, whatever the line holds
};

// The field of the record a line holds. Its type is the line's kind: an integer by the integer
// rule, the expiry interval (the 32-bit pattern of an integer), a text taken as it stands, or
// the bad-word list (";"-separated).
using RecordField = std::variant<int32_t Settings::*, uint32_t Settings::*, std::string Settings::*,
                                 BadWords Settings::*>;

// A value as a live home holds it: a number (any field's integer, the interval unsigned) or a
// text.
using LiveValue = std::variant<int64_t, std::string>;

struct SettingsLine
{
    int number; // 1 to kSettingsLineCount
    RecordField field;
    Reading reading;
    Home home;
};

// The file's lines in order. The writers take each value from its home, or from the record
// where the home is the record or does not exist yet.
inline constexpr std::array<SettingsLine, kSettingsLineCount> kSettingsLayout{{
    {1, &Settings::TickerWidth, Reading::ToHome, {Place::TickerWindow, Property::Width}},
    {2, &Settings::TickerHeight, Reading::Past, {Place::TickerWindow, Property::Height}},
    {3, &Settings::TickerLeft, Reading::ToHome, {Place::TickerWindow, Property::Left}},
    {4, &Settings::TickerTop, Reading::ToHome, {Place::TickerWindow, Property::Top}},
    {5, &Settings::ExpiryInterval, Reading::ToHome, {Place::ExpiryTimer, Property::Interval}},
    {6, &Settings::Alpha, Reading::ToRecord, {}},
    {7, &Settings::TickerFontSize, Reading::ToHome, {Place::TickerFont, Property::Points}},
    {8, &Settings::GoodColor, Reading::ToRecord, {}},
    {9, &Settings::BadColor, Reading::ToRecord, {}},
    {10, &Settings::LocalHost, Reading::ToHome, {Place::Listener, Property::Host}},
    {11, &Settings::LocalPort, Reading::ToHome, {Place::Listener, Property::Port}},
    {12, &Settings::LogLeft, Reading::ToRecord, {Place::LogWindow, Property::Left}},
    {13, &Settings::LogTop, Reading::ToRecord, {Place::LogWindow, Property::Top}},
    {14, &Settings::LogClientWidth, Reading::ToRecord, {Place::LogWindow, Property::ClientWidth}},
    {15, &Settings::LogClientHeight, Reading::ToRecord, {Place::LogWindow, Property::ClientHeight}},
    {16, &Settings::BadWordSet, Reading::ToRecord, {}},
    {17, &Settings::TickerFontName, Reading::ToHome, {Place::TickerFont, Property::Name}},
    {18, &Settings::LogFontName, Reading::ToRecord, {Place::LogFont, Property::Name}},
    {19, &Settings::DialogLeft, Reading::ToRecord, {Place::SettingsDialog, Property::Left}},
    {20, &Settings::DialogTop, Reading::ToRecord, {Place::SettingsDialog, Property::Top}},
    {21, &Settings::LogFontSize, Reading::ToRecord, {Place::LogFont, Property::Points}},
}};

// The record's value of a line's field as a live home would hold it; the bad-word list as
// JoinBadWords writes it.
LiveValue RecordValue(const Settings& record, const SettingsLine& line);

} // namespace tovrelin
