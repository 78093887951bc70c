// Homes: where the running program keeps the settings' live values.
#include "ui/Homes.h"

#include "core/Settings.h"
#include "net/TcpServer.h"
#include "ui/LogWindow.h"
#include "ui/SettingsDialog.h"
#include "ui/TickerWindow.h"

namespace tovrelin {

// Passes settings between a caller and the objects that hold them while the program runs. Ticker
// and listener calls go straight through with no null test, so the ticker must be built first.
// Getters for the log window and the dialog test their pointer on each call and read the settings
// record while it is null. The pointers are references to the owner's unique_ptr, so a window
// built later is picked up by homes that already exist.
void ProgramHomes::SetTickerWidth(int32_t width)
{
    m_ticker->SetWidth(width);
}

void ProgramHomes::SetTickerLeft(int32_t left)
{
    m_ticker->SetLeft(left);
}

void ProgramHomes::SetTickerTop(int32_t top)
{
    m_ticker->SetTop(top);
}

void ProgramHomes::SetExpiryInterval(uint32_t milliseconds)
{
    m_ticker->ExpiryTimer()->SetInterval(milliseconds);
}

void ProgramHomes::SetTickerFontSize(int32_t points)
{
    // Changes a copy of the whole font and sets it back, so the list keeps its font name and
    // colour.
    FontSpec font = m_ticker->Lines()->Font();
    font.SetPoints(points);
    m_ticker->Lines()->SetFont(font);
}

void ProgramHomes::SetTickerFontName(const std::string& name)
{
    // Starts from the list's current font, so a size set earlier survives, and name and size can
    // be set in either order.
    FontSpec font = m_ticker->Lines()->Font();
    font.name = name;
    m_ticker->Lines()->SetFont(font);
}

void ProgramHomes::SetLocalHost(const std::string& host)
{
    m_listener.SetLocalHost(host);
}

void ProgramHomes::SetLocalPort(const std::string& port)
{
    m_listener.SetLocalPort(port);
}

int32_t ProgramHomes::TickerWidth() const
{
    return m_ticker->Width();
}

// There is no matching setter: the ticker fits its height to its lines.
int32_t ProgramHomes::TickerHeight() const
{
    return m_ticker->Height();
}

int32_t ProgramHomes::TickerLeft() const
{
    return m_ticker->Left();
}

int32_t ProgramHomes::TickerTop() const
{
    return m_ticker->Top();
}

uint32_t ProgramHomes::ExpiryInterval() const
{
    return m_ticker->ExpiryTimer()->Interval();
}

int32_t ProgramHomes::TickerFontSize() const
{
    return m_ticker->Lines()->Font().Points();
}

std::string ProgramHomes::LocalHost() const
{
    return m_listener.LocalHost();
}

std::string ProgramHomes::LocalPort() const
{
    return m_listener.LocalPort();
}

int32_t ProgramHomes::LogLeft() const
{
    // With no log window and 40 in the record, the result is 40.
    return m_log != nullptr ? m_log->Left() : m_record.LogLeft;
}

int32_t ProgramHomes::LogTop() const
{
    return m_log != nullptr ? m_log->Top() : m_record.LogTop;
}

int32_t ProgramHomes::LogClientWidth() const
{
    // Measures the client area, so the window frame is not counted.
    return m_log != nullptr ? m_log->ClientWidth() : m_record.LogClientWidth;
}

int32_t ProgramHomes::LogClientHeight() const
{
    return m_log != nullptr ? m_log->ClientHeight() : m_record.LogClientHeight;
}

std::string ProgramHomes::TickerFontName() const
{
    return m_ticker->Lines()->Font().name;
}

std::string ProgramHomes::LogFontName() const
{
    return m_log != nullptr ? m_log->Lines()->Font().name : m_record.LogFontName;
}

int32_t ProgramHomes::DialogLeft() const
{
    return m_dialog != nullptr ? m_dialog->Left() : m_record.DialogLeft;
}

int32_t ProgramHomes::DialogTop() const
{
    return m_dialog != nullptr ? m_dialog->Top() : m_record.DialogTop;
}

int32_t ProgramHomes::LogFontSize() const
{
    return m_log != nullptr ? m_log->Lines()->Font().Points() : m_record.LogFontSize;
}

} // namespace tovrelin
