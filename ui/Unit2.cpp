// Unit2: the settings dialog.
#include "ui/Unit2.h"

#include "ui/Globals.h"

namespace tovrelin {

TForm2::TForm2() : Form("Form2"), m_drag(*this)
{
    SetBackgroundColor(0);
    SetLeft(193);
    SetTop(108);
    SetWidth(434);
    SetHeight(319);
    SetMouseRoute(&m_drag);
    OnActivate = [this] { FormActivate(); };
}

TForm2::~TForm2() = default;

void TForm2::FormCreate()
{
    StripCaption(*this);
    SetLeft(Record().DialogLeft);
    SetTop(Record().DialogTop);
    FixSize();
}

void TForm2::FormActivate()
{
    BringToTop(*this);
}

} // namespace tovrelin
