#pragma once

namespace tovrelin {

class Application;

// Start-up steps 2 to 5 on an application object: the title, then the ticker (which becomes
// the main form), the log window and the settings dialog, each built and then created by its
// creation handler; a failing creation handler is reported and the next window follows.
void CreateForms(Application& app);

// Destroys the three windows and clears their references.
void DestroyForms();

// The program entry: start-up, the event loop, the end. No arguments are read.
int RunProgram(int argc, char** argv);

} // namespace tovrelin
