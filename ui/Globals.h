#pragma once

#include "core/Settings.h"

namespace tovrelin {

class TickerWindow;
class SettingsDialog;
class LogWindow;

// One program-wide reference per window, set before the window is built.
extern TickerWindow* g_ticker;
extern SettingsDialog* g_settingsDialog;
extern LogWindow* g_log;

// The one settings record of the run.
Settings& Record();

} // namespace tovrelin
