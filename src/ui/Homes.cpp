// Homes: the running program's windows, timer, fonts and listener as the settings file's homes.
#include "ui/Homes.h"

#include "net/TcpServer.h"
#include "ui/LogWindow.h"
#include "ui/SettingsDialog.h"
#include "ui/TickerWindow.h"

namespace tovrelin {

// The members are references to the owner's unique_ptrs, so each call sees the window as it is
// now: one made after this object is found without any further wiring. Font, timer and listener
// places give null here, which sends Apply and Value on to their later branches.
Form* ProgramHomes::WindowAt(Place place) const
{
    switch (place) {
    case Place::TickerWindow:
        return m_ticker.get();
    case Place::LogWindow:
        return m_log.get();
    case Place::SettingsDialog:
        return m_dialog.get();
    default:
        return nullptr;
    }
}

// The window is tested before its list is asked for, so a font place whose window is not made yet
// gives null.
ListBox* ProgramHomes::ListAt(Place place) const
{
    if (place == Place::TickerFont && m_ticker != nullptr)
        return m_ticker->Lines();
    if (place == Place::LogFont && m_log != nullptr)
        return m_log->Lines();
    return nullptr;
}

namespace {

std::optional<LiveValue> WindowValue(const Form& window, Property property)
{
    switch (property) {
    case Property::Left:
        return window.Left();
    case Property::Top:
        return window.Top();
    case Property::Width:
        return window.OuterWidth();
    case Property::Height:
        return window.OuterHeight();
    case Property::ClientWidth:
        return window.ClientWidth();
    case Property::ClientHeight:
        return window.ClientHeight();
    default:
        return std::nullopt;
    }
}

void SetWindowValue(Form& window, Property property, int32_t value)
{
    switch (property) {
    case Property::Left:
        window.SetLeft(value);
        break;
    case Property::Top:
        window.SetTop(value);
        break;
    case Property::Width:
        window.SetOuterWidth(value);
        break;
    case Property::ClientWidth:
        window.SetClientWidth(value);
        break;
    case Property::ClientHeight:
        window.SetClientHeight(value);
        break;
    default:
        break;
    }
}

} // namespace

// The value's held type must suit the home: numbers for geometry, points and the interval, text
// for font names, host and port. A value of the other type changes no setting, and neither does a
// place whose window is missing.
void ProgramHomes::Apply(Home home, const LiveValue& value)
{
    const auto* number = std::get_if<int64_t>(&value);
    const auto* text = std::get_if<std::string>(&value);
    if (Form* window = WindowAt(home.place); window != nullptr && number != nullptr) {
        SetWindowValue(*window, home.property, static_cast<int32_t>(*number));
    } else if (ListBox* list = ListAt(home.place); list != nullptr) {
        // The font is changed in a copy and set back whole, so applying 12 points to a bold "Times
        // New Roman" list alters the size and keeps the name, weight, charset and colour.
        FontSpec font = list->Font();
        if (home.property == Property::Points && number != nullptr)
            font.SetPoints(static_cast<int32_t>(*number));
        else if (home.property == Property::Name && text != nullptr)
            font.name = *text;
        list->SetFont(font);
    } else if (home.place == Place::ExpiryTimer && number != nullptr) {
        // The ticker is used without a null test, so it must exist before a timer home is applied
        // or read.
        m_ticker->ExpiryTimer()->SetInterval(static_cast<uint32_t>(*number));
    } else if (home.place == Place::Listener && text != nullptr) {
        if (home.property == Property::Host)
            m_listener.SetLocalHost(*text);
        else
            m_listener.SetLocalPort(*text);
    }
}

// An empty result means there is no live value. An existing window answers at once, even when it
// has no value for the property.
std::optional<LiveValue> ProgramHomes::Value(Home home) const
{
    if (const Form* window = WindowAt(home.place))
        return WindowValue(*window, home.property);
    if (const ListBox* list = ListAt(home.place)) {
        if (home.property == Property::Points)
            return list->Font().Points();
        // For a font place, each property but Points reads as the name.
        return list->Font().name;
    }
    if (home.place == Place::ExpiryTimer)
        return m_ticker->ExpiryTimer()->Interval();
    if (home.place == Place::Listener)
        return home.property == Property::Host ? m_listener.LocalHost() : m_listener.LocalPort();
    return std::nullopt;
}

} // namespace tovrelin
