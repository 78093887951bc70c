// Homes: where each setting lives while the program runs, for the settings file's reader and
// writers.
#pragma once

#include "storage/SettingsFile.h"

namespace tovrelin {

// The live homes of the running program: the ticker, its timer, list font and listener; the
// log window and its list font; the dialog's position. A window that does not exist yet has
// no homes: the record's copies stand for them.
class ProgramHomes : public LiveHomes
{
public:
    void Apply(Home home, const LiveValue& value) override;
    std::optional<LiveValue> Value(Home home) const override;
};

} // namespace tovrelin
