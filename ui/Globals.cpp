#include "ui/Globals.h"

namespace tovrelin {

TForm1* Form1 = nullptr;
TForm2* Form2 = nullptr;
TForm3* Form3 = nullptr;

Settings& Record()
{
    static Settings record = DefaultSettings;
    return record;
}

} // namespace tovrelin
