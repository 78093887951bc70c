/*
 * Holds window pointers, null at first, and the one settings record callers share.
 */
#include "ui/Globals.h"

namespace tovrelin {

TickerWindow* g_ticker = nullptr;
SettingsDialog* g_settingsDialog = nullptr;
LogWindow* g_log = nullptr;

Settings& Record()
{
    static Settings record = DefaultSettings;
    return record;
}

} // namespace tovrelin
