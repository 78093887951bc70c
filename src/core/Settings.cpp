// The default settings record.
#include "core/Settings.h"

namespace tovrelin {

const Settings DefaultSettings{};

} // namespace tovrelin
