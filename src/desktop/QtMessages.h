// QtMessages: where Qt's own messages go.
#pragma once

namespace tovrelin {

// Qt's own messages go nowhere (the program has no console output), with two exceptions: a
// fatal one is written to standard error as one line before Qt ends the process, and the xcb
// platform's report that the X connection broke first runs the session end (Qt then ends the
// process with status 1).
void InstallQtMessageHandler();

} // namespace tovrelin
