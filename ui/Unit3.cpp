// Unit3: the log window, every message since start-up, newest first.
#include "ui/Unit3.h"

#include "core/TextCodec.h"
#include "ui/Globals.h"
#include "ui/RowDrawing.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <malloc.h>

namespace tovrelin {

// Builds the window with its design values and wires the list, menu and mouse; FormCreate later
// replaces the position, client size, font name and font size with the saved ones.
TForm3::TForm3() : Form("Form3"), m_drag(*this)
{
    // The design: black, stay-on-top, a 200 × 100 client area at (300, 400) filled by the list.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    SetBackgroundColor(0);
    SetLeft(300);
    SetTop(400);
    SetClientWidth(200);
    SetClientHeight(100);

    ListBox1 = new ListBox(Client());
    ListBox1->SetSunkenEdge(true);
    ListBox1->SetItemHeight(RowHeight);
    ListBox1->SetFont(DesignListFont(DefaultSettings.LogFontSize, 0x0000FF00)); // lime
    ListBox1->OnDrawItem = [this](std::size_t index, Canvas& canvas, const QRect& rect) {
        ListBox1DrawItem(index, canvas, rect);
    };
    AlignClient(ListBox1);

    PopupMenu1 = new PopupMenu(this);
    PopupMenu1->AddItem("Clear", [this] { Clear1Click(); });
    PopupMenu1->AddItem("Properties", [this] { Properties1Click(); });
    PopupMenu1->AddItem("-", nullptr);
    PopupMenu1->AddItem("Exit", [this] { Exit1Click(); });
    PopupMenu1->OnPopup = [this] { PopupMenu1Popup(); };
    SetPopupMenu(PopupMenu1);

    SetMouseRoute(&m_drag);
    // The list fills the client area and so covers the form; its viewport has to be routed too for
    // the mouse to reach m_drag there.
    RouteMouseOf(ListBox1->viewport());
    OnActivate = [this] { FormActivate(); };
}

TForm3::~TForm3() = default;

void TForm3::FormCreate()
{
    const Settings& record = Record();
    SetLeft(record.LogLeft);
    SetTop(record.LogTop);
    SetClientWidth(record.LogClientWidth);
    SetClientHeight(record.LogClientHeight);
    // Starts from a copy of the current font, so what the record does not set here, such as the
    // lime colour, is kept.
    FontSpec font = ListBox1->Font();
    font.name = record.LogFontName;
    font.SetPoints(record.LogFontSize);
    ListBox1->SetFont(font);
    // Goes into the still empty list. InsertLine puts later texts above it, so it stays the bottom
    // row until Clear removes it.
    ListBox1->Add(TForm1::StartLine);
    StripCaption(*this);
    ApplyOpacity(*this, record.Alpha);
}

void TForm3::FormActivate()
{
    BringToTop(*this);
}

void TForm3::ListBox1DrawItem(std::size_t index, Canvas& canvas, const QRect& rect)
{
    DrawStatusRow(*ListBox1, index, canvas, rect);
}

void TForm3::PopupMenu1Popup() {}

void TForm3::Clear1Click()
{
    ListBox1->Clear();
    // The allocator keeps the freed rows' memory for reuse; a cleared log gives it back.
    malloc_trim(0);
}

void TForm3::Properties1Click()
{
    // Form2 is a shared global that can be null, and the command then does nothing.
    if (Form2 != nullptr)
        Form2->Show();
}

void TForm3::Exit1Click()
{
    // Closes Form1, not this window, and does nothing while Form1 is null.
    if (Form1 != nullptr)
        Form1->Close();
}

void TForm3::InsertLine(SharedText text)
{
    // The text was taken by value, so it can be moved into the list.
    ListBox1->InsertTop(std::move(text));
}

} // namespace tovrelin
