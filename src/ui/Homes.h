// Homes: where each setting lives while the program runs, for the settings file's reader and
// writers.
#pragma once

#include "storage/SettingsFile.h"

#include <memory>

namespace tovrelin {

class Form;
class ListBox;
class LogWindow;
class SettingsDialog;
class TcpServer;
class TickerWindow;

// The live homes of the running program: the ticker, its timer and list font; the listener; the
// log window and its list font; the dialog's position. A window that does not exist yet has no
// homes: the record's copies stand for them. The ticker exists whenever its timer is used.
class ProgramHomes : public LiveHomes
{
public:
    ProgramHomes(TcpServer& listener, const std::unique_ptr<TickerWindow>& ticker,
                 const std::unique_ptr<LogWindow>& log,
                 const std::unique_ptr<SettingsDialog>& dialog)
        : m_listener(listener), m_ticker(ticker), m_log(log), m_dialog(dialog)
    {}

    void Apply(Home home, const LiveValue& value) override;
    std::optional<LiveValue> Value(Home home) const override;

private:
    // The window a place names, when it has been made.
    Form* WindowAt(Place place) const;
    // The list whose font a place names, when its window has been made.
    ListBox* ListAt(Place place) const;

    TcpServer& m_listener;
    const std::unique_ptr<TickerWindow>& m_ticker;
    const std::unique_ptr<LogWindow>& m_log;
    const std::unique_ptr<SettingsDialog>& m_dialog;
};

} // namespace tovrelin
