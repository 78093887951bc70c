// Unit2: the settings dialog.
#include "ui/Unit2.h"

#include "core/ColorText.h"
#include "core/Convert.h"
#include "storage/Paths.h"
#include "storage/SettingsFile.h"
#include "ui/Globals.h"
#include "ui/Homes.h"
#include "ui/Unit1.h"
#include "ui/Unit3.h"

namespace tovrelin {

namespace {

// Builds the settings dialog and carries values between its controls, the settings record, the
// ticker and log windows and the listener. The constructor lays out the controls and connects
// their handlers; FormCreate then fills them from the record and the live objects, so Form1 and
// Form3 must exist by then. Chosen fonts and colours wait in the font and colour dialogs, with
// labels and swatches as a preview. Button1Click applies them all and writes the file, while
// Button2Click closes without applying.
constexpr int32_t Black = 0x00000000;

// Starts from the common control font, so just the colour and weight differ from it.
FontSpec BlackFont(bool bold)
{
    FontSpec font = ControlFont();
    font.colour = Black;
    font.bold = bold;
    return font;
}

// The list paints on its viewport, which therefore needs its own update. In Qt update() queues the
// repaint, so the rows are drawn after the calling handler has moved on, with the colours then in
// the record.
void Redraw(Form& form, ListBox& list)
{
    form.update();
    list.viewport()->update();
}

} // namespace

TForm2::TForm2()
    : Form("Form2"), FontDialog1(this), FontDialog2(this), ColorDialog1(this), ColorDialog2(this),
      m_drag(*this)
{
    SetBackgroundColor(Black);
    // A starting position; FormCreate replaces it with the one in the record.
    SetLeft(193);
    SetTop(108);
    SetWidth(434);
    SetHeight(319);
    auto* client = Client();

    // Later siblings lie in front: the two font boxes over "Fonts", the network fields over
    // "Network".
    GroupBox3 = new GroupBox(client, 0, 0, 425, 145, "Fonts");
    GroupBox1 = new GroupBox(client, 8, 16, 201, 73, "PopUp Window");
    Label1 = new Label(GroupBox1, 8, 16, "Font Name:");
    // The numbered captions here and below are placeholders until FormCreate fills them in.
    Label2 = new Label(GroupBox1, 72, 16, "Label2");
    Label3 = new Label(GroupBox1, 8, 32, "Font Size:");
    Label4 = new Label(GroupBox1, 72, 32, "Label4");
    Button3 = new Button(GroupBox1, 120, 48, 75, 17, "Change");
    GroupBox2 = new GroupBox(client, 216, 16, 201, 73, "Log Window");
    Label7 = new Label(GroupBox2, 8, 16, "Font Name:");
    Label8 = new Label(GroupBox2, 72, 16, "Label8");
    Label9 = new Label(GroupBox2, 8, 32, "Font Size:");
    Label10 = new Label(GroupBox2, 72, 32, "Label10");
    Button4 = new Button(GroupBox2, 120, 48, 75, 17, "Change");
    // A child of GroupBox3, placed below the two font boxes, which end at 16 + 73 = 89.
    Label13 = new Label(GroupBox3, 8, 96, "Font Color \"Good\":");
    Panel1 = new Panel(GroupBox3, 104, 96, 17, 17);
    Label14 = new Label(GroupBox3, 128, 96, "Label14");
    Button5 = new Button(GroupBox3, 192, 96, 75, 17, "Change");
    Label15 = new Label(GroupBox3, 8, 120, "Font Color \"Bad\":");
    Panel2 = new Panel(GroupBox3, 104, 120, 17, 17);
    Label16 = new Label(GroupBox3, 128, 120, "Label16");
    Button6 = new Button(GroupBox3, 192, 120, 75, 17, "Change");
    GroupBox5 = new GroupBox(client, 0, 152, 425, 65, "Bad Words");
    Label11 =
        new Label(GroupBox5, 8, 16, "Enter words for \"Bad\" status through \";\" delimeter:");
    Edit3 = new Edit(GroupBox5, 8, 32, 409, 21);
    Edit3->SetFont(BlackFont(true));
    GroupBox4 = new GroupBox(client, 0, 224, 161, 65, "Network");
    Label5 = new Label(GroupBox4, 8, 16, "IP Address:");
    Label6 = new Label(GroupBox4, 8, 40, "IP Port:");
    // The fields belong to the client area, not to GroupBox4, so their positions include the box's
    // top: 224 + 16 = 240 puts this one level with Label5, and 224 + 40 = 264 puts Edit2 level
    // with Label6.
    Edit1 = new Edit(client, 72, 240, 81, 21);
    Edit1->SetColor(Black);
    Edit2 = new Edit(client, 72, 264, 81, 21);
    Edit2->SetColor(Black);
    Label12 = new Label(client, 168, 232, "Transparency (0-255):");
    Edit4 = new Edit(client, 280, 232, 33, 21);
    Edit4->SetFont(BlackFont(false));
    Edit4->SetText("0");
    // Touches the right edge of Edit4: 280 + 33 = 313.
    UpDown1 = new UpDown(client, 313, 232, 16, 21);
    UpDown1->SetRange(0, 255);
    UpDown1->SetIncrement(10);
    UpDown1->Associate(Edit4);
    Button1 = new Button(client, 344, 232, 75, 25, "Save");
    Button1->SetFont(BlackFont(false));
    Button2 = new Button(client, 344, 264, 75, 25, "Cancel");

    // The dialog's children in the order Button1, Button2, GroupBox1 to GroupBox3, Edit1,
    // Edit2, GroupBox4, GroupBox5, UpDown1, Edit4; the boxes pass the focus to the controls
    // inside them, and neither GroupBox4 nor the spinner takes it.
    SetTabOrder({Button1, Button2, Button3, Button4, Button5, Button6, Edit1, Edit2, Edit3, Edit4});

    Button1->OnClick = [this] { Button1Click(); };
    Button2->OnClick = [this] { Button2Click(); };
    Button3->OnClick = [this] { Button3Click(); };
    Button4->OnClick = [this] { Button4Click(); };
    Button5->OnClick = [this] { Button5Click(); };
    Button6->OnClick = [this] { Button6Click(); };
    FontDialog1.OnApply = [this] { FontDialog1Apply(); };
    FontDialog2.OnApply = [this] { FontDialog2Apply(); };

    // Drag to move from the dialog itself, the group boxes and the colour swatches only.
    SetMouseRoute(&m_drag);
    RouteMouseOf(GroupBox1);
    RouteMouseOf(GroupBox2);
    RouteMouseOf(GroupBox3);
    RouteMouseOf(GroupBox4);
    RouteMouseOf(GroupBox5);
    RouteMouseOf(Panel1);
    RouteMouseOf(Panel2);
    OnActivate = [this] { FormActivate(); };
}

TForm2::~TForm2() = default;

// Runs once, after the ticker and the log window are built: both are used without a null test.
void TForm2::FormCreate()
{
    StripCaption(*this);
    SetLeft(Record().DialogLeft);
    SetTop(Record().DialogTop);
    FixSize();
    // Fonts are read from the lists themselves, so the labels show what is in use.
    const FontSpec& tickerFont = Form1->ListBox1->Font();
    Label2->SetCaption(tickerFont.name);
    Label4->SetCaption(IntToStr(tickerFont.Points()));
    const FontSpec& logFont = Form3->ListBox1->Font();
    Label8->SetCaption(logFont.name);
    Label10->SetCaption(IntToStr(logFont.Points()));
    Label14->SetCaption(IntToStr(Record().GoodColor));
    Label16->SetCaption(IntToStr(Record().BadColor));
    Panel1->SetColor(Record().GoodColor);
    Panel2->SetColor(Record().BadColor);
    Edit1->SetText(Form1->TcpServer1.LocalHost());
    Edit2->SetText(Form1->TcpServer1.LocalPort());
    // Button1Click copies the fonts and colours out of these dialogs whether or not they were
    // opened. Filling them here makes a Save without a new choice put back the current values.
    FontDialog1.SetFont(tickerFont);
    FontDialog2.SetFont(logFont);
    ColorDialog1.SetColor(Record().GoodColor);
    ColorDialog2.SetColor(Record().BadColor);
    Edit4->SetText(IntToStr(Record().Alpha));
    UpDown1->SetPosition(Record().Alpha);
    // Appends to the field, which is still as the constructor left it; a second run would list the
    // words twice.
    Edit3->SetText(Edit3->Text() + JoinBadWords(Record().BadWordSet.List()));
}

void TForm2::FormActivate()
{
    BringToTop(*this);
}

// Save. A conversion error in Edit4 or a write error leaves the steps before it in effect and
// the dialog shown.
void TForm2::Button1Click()
{
    Settings& record = Record();
    // The dialog holds either the font set by FormCreate or the user's later choice.
    Form1->ListBox1->SetFont(FontDialog1.Font());
    Form3->ListBox1->SetFont(FontDialog2.Font());
    record.GoodColor = ColorDialog1.Color();
    record.BadColor = ColorDialog2.Color();
    Form1->TcpServer1.SetLocalHost(Edit1->Text());
    Form1->TcpServer1.SetLocalPort(Edit2->Text());
    // A failed conversion leaves from here, before the redraws, the new row height and the file;
    // fonts, colours, host and port are already changed.
    record.Alpha = StrToInt(Edit4->Text());
    Redraw(*Form1, *Form1->ListBox1);
    // One line's height per row, then the ticker as tall as its lines.
    Form1->ListBox1->SetItemHeight(LineHeight(Form1->ListBox1->Font().pixelHeight));
    // Multiplies the line count by the row height, so the row height must be set first: 3 lines of
    // 20 pixels give a ticker 60 pixels tall.
    Form1->FitTickerHeight();
    // The log's rows also use the two status colours, so they are redrawn too; their height is not
    // changed here.
    Redraw(*Form3, *Form3->ListBox1);
    ProgramHomes homes;
    // The homes read the live windows and listener, so the write has to follow the changes above.
    // The bad words go in as the field's raw text.
    WriteSettingsOnSave(SettingsFilePath(), record, homes, Edit3->Text());
    Hide();
}

void TForm2::Button2Click()
{
    Close();
}

void TForm2::Button3Click()
{
    // The result is not needed: FontDialog1Apply updates the labels, and the font waits in the
    // dialog for Button1Click.
    FontDialog1.Execute();
}

void TForm2::Button4Click()
{
    FontDialog2.Execute();
}

void TForm2::Button5Click()
{
    // The swatch changes when a colour is accepted, while the caption is rewritten either way from
    // the dialog's current colour. The record keeps the old colour until Button1Click.
    if (ColorDialog1.Execute())
        Panel1->SetColor(ColorDialog1.Color());
    Label14->SetCaption(ColorText(ColorDialog1.Color()));
}

void TForm2::Button6Click()
{
    // Works as Button5Click does, for the "Bad" colour.
    if (ColorDialog2.Execute())
        Panel2->SetColor(ColorDialog2.Color());
    Label16->SetCaption(ColorText(ColorDialog2.Color()));
}

// Updates the preview labels alone; the ticker's list keeps its font until Button1Click.
void TForm2::FontDialog1Apply()
{
    Label2->SetCaption(FontDialog1.Font().name);
    Label4->SetCaption(IntToStr(FontDialog1.Font().Points()));
}

// The same preview for the log window's font.
void TForm2::FontDialog2Apply()
{
    Label8->SetCaption(FontDialog2.Font().name);
    Label10->SetCaption(IntToStr(FontDialog2.Font().Points()));
}

} // namespace tovrelin
