#pragma once

#include "storage/SettingsFile.h"

namespace tovrelin {

// The live homes of the running program: the ticker, its timer, list font and listener; the
// log window and its list font; the dialog's position. A window that does not exist yet
// leaves its values in the record.
class ProgramHomes : public LiveHomes
{
public:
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
};

} // namespace tovrelin
