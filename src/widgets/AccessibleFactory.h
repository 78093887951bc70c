// AccessibleFactory: the kit's own accessible objects for its forms and lists.
#pragma once

namespace tovrelin {

// Forms become windows (frames on AT-SPI) named by their accessible name, with their
// announcements among their children; lists become lists of their rows. Installed once, by the
// application object.
void InstallAccessibleFactory();

} // namespace tovrelin
