// Homes: where the running program keeps the settings' live values.
#pragma once

#include "storage/SettingsFile.h"

#include <memory>

namespace tovrelin {

class LogWindow;
class SettingsDialog;
class TcpServer;
class TickerWindow;
struct Settings;

// The live homes of the running program: the ticker, its timer and list font; the listener; the
// log window and its list font; the dialog's position. A window that does not exist yet leaves
// its values in the record. The ticker exists whenever the homes are used.
class ProgramHomes : public LiveHomes
{
public:
    ProgramHomes(const Settings& record, TcpServer& listener,
                 const std::unique_ptr<TickerWindow>& ticker, const std::unique_ptr<LogWindow>& log,
                 const std::unique_ptr<SettingsDialog>& dialog)
        : m_record(record), m_listener(listener), m_ticker(ticker), m_log(log), m_dialog(dialog)
    {}

    void SetTickerWidth(int32_t width) override;
    void SetTickerLeft(int32_t left) override;
    void SetTickerTop(int32_t top) override;
    void SetExpiryInterval(uint32_t milliseconds) override;
    void SetTickerFontSize(int32_t points) override;
    void SetTickerFontName(const std::string& name) override;
    void SetLocalHost(const std::string& host) override;
    void SetLocalPort(const std::string& port) override;

    int32_t TickerWidth() const override;
    int32_t TickerHeight() const override;
    int32_t TickerLeft() const override;
    int32_t TickerTop() const override;
    uint32_t ExpiryInterval() const override;
    int32_t TickerFontSize() const override;
    std::string LocalHost() const override;
    std::string LocalPort() const override;
    int32_t LogLeft() const override;
    int32_t LogTop() const override;
    int32_t LogClientWidth() const override;
    int32_t LogClientHeight() const override;
    std::string TickerFontName() const override;
    std::string LogFontName() const override;
    int32_t DialogLeft() const override;
    int32_t DialogTop() const override;
    int32_t LogFontSize() const override;

private:
    const Settings& m_record;
    TcpServer& m_listener;
    const std::unique_ptr<TickerWindow>& m_ticker;
    const std::unique_ptr<LogWindow>& m_log;
    const std::unique_ptr<SettingsDialog>& m_dialog;
};

} // namespace tovrelin
