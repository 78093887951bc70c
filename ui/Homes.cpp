#include "ui/Homes.h"

#include "ui/Globals.h"
#include "ui/LogWindow.h"
#include "ui/SettingsDialog.h"
#include "ui/TickerWindow.h"

namespace tovrelin {

void ProgramHomes::SetTickerWidth(int32_t width)
{
    g_ticker->SetWidth(width);
}

void ProgramHomes::SetTickerLeft(int32_t left)
{
    g_ticker->SetLeft(left);
}

void ProgramHomes::SetTickerTop(int32_t top)
{
    g_ticker->SetTop(top);
}

void ProgramHomes::SetExpiryInterval(uint32_t milliseconds)
{
    g_ticker->ExpiryTimer()->SetInterval(milliseconds);
}

void ProgramHomes::SetTickerFontSize(int32_t points)
{
    FontSpec font = g_ticker->Lines()->Font();
    font.SetPoints(points);
    g_ticker->Lines()->SetFont(font);
}

void ProgramHomes::SetTickerFontName(const std::string& name)
{
    FontSpec font = g_ticker->Lines()->Font();
    font.name = name;
    g_ticker->Lines()->SetFont(font);
}

void ProgramHomes::SetLocalHost(const std::string& host)
{
    g_ticker->Listener().SetLocalHost(host);
}

void ProgramHomes::SetLocalPort(const std::string& port)
{
    g_ticker->Listener().SetLocalPort(port);
}

int32_t ProgramHomes::TickerWidth() const
{
    return g_ticker->Width();
}

int32_t ProgramHomes::TickerHeight() const
{
    return g_ticker->Height();
}

int32_t ProgramHomes::TickerLeft() const
{
    return g_ticker->Left();
}

int32_t ProgramHomes::TickerTop() const
{
    return g_ticker->Top();
}

uint32_t ProgramHomes::ExpiryInterval() const
{
    return g_ticker->ExpiryTimer()->Interval();
}

int32_t ProgramHomes::TickerFontSize() const
{
    return g_ticker->Lines()->Font().Points();
}

std::string ProgramHomes::LocalHost() const
{
    return g_ticker->Listener().LocalHost();
}

std::string ProgramHomes::LocalPort() const
{
    return g_ticker->Listener().LocalPort();
}

int32_t ProgramHomes::LogLeft() const
{
    return g_log != nullptr ? g_log->Left() : Record().LogLeft;
}

int32_t ProgramHomes::LogTop() const
{
    return g_log != nullptr ? g_log->Top() : Record().LogTop;
}

int32_t ProgramHomes::LogClientWidth() const
{
    return g_log != nullptr ? g_log->ClientWidth() : Record().LogClientWidth;
}

int32_t ProgramHomes::LogClientHeight() const
{
    return g_log != nullptr ? g_log->ClientHeight() : Record().LogClientHeight;
}

std::string ProgramHomes::TickerFontName() const
{
    return g_ticker->Lines()->Font().name;
}

std::string ProgramHomes::LogFontName() const
{
    return g_log != nullptr ? g_log->Lines()->Font().name : Record().LogFontName;
}

int32_t ProgramHomes::DialogLeft() const
{
    return g_settingsDialog != nullptr ? g_settingsDialog->Left() : Record().DialogLeft;
}

int32_t ProgramHomes::DialogTop() const
{
    return g_settingsDialog != nullptr ? g_settingsDialog->Top() : Record().DialogTop;
}

int32_t ProgramHomes::LogFontSize() const
{
    return g_log != nullptr ? g_log->Lines()->Font().Points() : Record().LogFontSize;
}

} // namespace tovrelin
