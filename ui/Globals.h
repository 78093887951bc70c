#pragma once

#include "core/Settings.h"

namespace tovrelin {

class TForm1;
class TForm2;
class TForm3;

// One program-wide reference per window, set before the window is built.
extern TForm1* Form1;
extern TForm2* Form2;
extern TForm3* Form3;

// The one settings record of the run.
Settings& Record();

} // namespace tovrelin
