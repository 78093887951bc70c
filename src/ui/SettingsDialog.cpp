// SettingsDialog: the settings dialog.
#include "ui/SettingsDialog.h"

#include "core/ColorText.h"
#include "core/Convert.h"
#include "core/Settings.h"
#include "net/TcpServer.h"
#include "storage/Paths.h"
#include "storage/SaveChecks.h"
#include "storage/SettingsFile.h"
#include "widgets/ListBox.h"

#include <QToolButton>

namespace tovrelin {

namespace {

constexpr int32_t Black = 0x00000000;

FontSpec BlackFont(bool bold)
{
    FontSpec font = ControlFont();
    font.colour = Black;
    font.bold = bold;
    return font;
}

} // namespace

// The title "Form2" is kept on purpose: tests and outside tools find the dialog by it.
SettingsDialog::SettingsDialog(Settings& record, LiveHomes& homes, const TcpServer& listener,
                               const ListBox& tickerLines, const ListBox& logLines)
    : Form("Form2"), m_record(record), m_homes(homes), m_listener(listener),
      m_tickerLines(tickerLines), m_logLines(logLines), m_tickerFontChooser(this),
      m_logFontChooser(this), m_goodColorChooser(this), m_badColorChooser(this), m_drag(*this)
{
    SetBackgroundColor(Black);
    SetLeft(193);
    SetTop(108);
    SetOuterWidth(434);
    SetOuterHeight(319);
    BuildControls();
    WireControls();
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::BuildControls()
{
    auto* client = Client();
    // The value labels' placeholder captions ("Label2" ... "Label16"), shown until the values
    // are, are kept on purpose: outside tools look the controls up by them.

    // Later siblings lie in front: the two font boxes over "Fonts", the network fields over
    // "Network".
    m_fontsGroup = new GroupBox(client, 0, 0, 425, 145, "Fonts");
    m_tickerFontGroup = new GroupBox(client, 8, 16, 201, 73, "PopUp Window");
    m_tickerFontNameCaption = new Label(m_tickerFontGroup, 8, 16, "Font Name:");
    m_tickerFontName = new Label(m_tickerFontGroup, 72, 16, "Label2");
    m_tickerFontSizeCaption = new Label(m_tickerFontGroup, 8, 32, "Font Size:");
    m_tickerFontSize = new Label(m_tickerFontGroup, 72, 32, "Label4");
    m_changeTickerFont = new Button(m_tickerFontGroup, 120, 48, 75, 17, "Change");
    m_logFontGroup = new GroupBox(client, 216, 16, 201, 73, "Log Window");
    m_logFontNameCaption = new Label(m_logFontGroup, 8, 16, "Font Name:");
    m_logFontName = new Label(m_logFontGroup, 72, 16, "Label8");
    m_logFontSizeCaption = new Label(m_logFontGroup, 8, 32, "Font Size:");
    m_logFontSize = new Label(m_logFontGroup, 72, 32, "Label10");
    m_changeLogFont = new Button(m_logFontGroup, 120, 48, 75, 17, "Change");
    m_goodColorCaption = new Label(m_fontsGroup, 8, 96, "Font Color \"Good\":");
    m_goodColorSwatch = new Panel(m_fontsGroup, 104, 96, 17, 17);
    m_goodColorText = new Label(m_fontsGroup, 128, 96, "Label14");
    m_changeGoodColor = new Button(m_fontsGroup, 192, 96, 75, 17, "Change");
    m_badColorCaption = new Label(m_fontsGroup, 8, 120, "Font Color \"Bad\":");
    m_badColorSwatch = new Panel(m_fontsGroup, 104, 120, 17, 17);
    m_badColorText = new Label(m_fontsGroup, 128, 120, "Label16");
    m_changeBadColor = new Button(m_fontsGroup, 192, 120, 75, 17, "Change");
    m_badWordsGroup = new GroupBox(client, 0, 152, 425, 65, "Bad Words");
    // "delimeter" is spelt as it always was, on purpose: tests and outside tools find it so.
    m_badWordsCaption = new Label(m_badWordsGroup, 8, 16,
                                  "Enter words for \"Bad\" status through \";\" delimeter:");
    m_badWordsEdit = new Edit(m_badWordsGroup, 8, 32, 409, 21);
    m_badWordsEdit->SetFont(BlackFont(true));
    m_networkGroup = new GroupBox(client, 0, 224, 161, 65, "Network");
    m_addressCaption = new Label(m_networkGroup, 8, 16, "IP Address:");
    m_portCaption = new Label(m_networkGroup, 8, 40, "IP Port:");
    m_addressEdit = new Edit(client, 72, 240, 81, 21);
    m_addressEdit->SetColor(Black);
    m_portEdit = new Edit(client, 72, 264, 81, 21);
    m_portEdit->SetColor(Black);
    m_opacityCaption = new Label(client, 168, 232, "Transparency (0-255):");
    m_opacityEdit = new Edit(client, 280, 232, 33, 21);
    m_opacityEdit->SetFont(BlackFont(false));
    m_opacityEdit->SetText("0");
    m_opacitySpinner = new UpDown(client, 313, 232, 16, 21);
    m_opacitySpinner->SetRange(0, 255);
    m_opacitySpinner->SetIncrement(10);
    m_opacitySpinner->Associate(m_opacityEdit);
    m_saveButton = new Button(client, 344, 232, 75, 25, "Save");
    m_saveButton->SetFont(BlackFont(false));
    m_cancelButton = new Button(client, 344, 264, 75, 25, "Cancel");

    NameControls();
}

void SettingsDialog::NameControls()
{
    // A screen reader reads the dialog by these names; the title stays "Form2".
    setAccessibleName(QStringLiteral("Tovrelin settings"));
    // Each field is named by the label beside it, which is its buddy; each Change button by the
    // label of what it changes, then its caption. The captions stay as they are.
    const auto named = [](Label* caption, QWidget* control) {
        caption->setBuddy(control);
        control->setAccessibleName(caption->text());
    };
    named(m_badWordsCaption, m_badWordsEdit);
    named(m_addressCaption, m_addressEdit);
    named(m_portCaption, m_portEdit);
    named(m_opacityCaption, m_opacityEdit);
    named(m_goodColorCaption, m_changeGoodColor);
    named(m_badColorCaption, m_changeBadColor);
    const QString change = QStringLiteral(" Change");
    m_changeGoodColor->setAccessibleName(m_goodColorCaption->text() + change);
    m_changeBadColor->setAccessibleName(m_badColorCaption->text() + change);
    m_changeTickerFont->setAccessibleName(m_tickerFontGroup->title() + QStringLiteral(" font:") +
                                          change);
    m_changeLogFont->setAccessibleName(m_logFontGroup->title() + QStringLiteral(" font:") + change);
    m_opacitySpinner->UpArrow()->setAccessibleName(m_opacityCaption->text() +
                                                   QStringLiteral(" up"));
    m_opacitySpinner->DownArrow()->setAccessibleName(m_opacityCaption->text() +
                                                     QStringLiteral(" down"));

    // Tab goes in the order the controls are read: the two font boxes, the colours, the bad
    // words, the network box, the opacity, Save and Cancel. Neither the boxes nor the spinner
    // take the focus.
    SetTabOrder({m_changeTickerFont, m_changeLogFont, m_changeGoodColor, m_changeBadColor,
                 m_badWordsEdit, m_addressEdit, m_portEdit, m_opacityEdit, m_saveButton,
                 m_cancelButton});
}

void SettingsDialog::WireControls()
{
    ConnectGuarded(m_saveButton, &Button::clicked, this, [this] { Save(); });
    ConnectGuarded(m_cancelButton, &Button::clicked, this, [this] { Cancel(); });
    ConnectGuarded(m_changeTickerFont, &Button::clicked, this, [this] { ChangeTickerFont(); });
    ConnectGuarded(m_changeLogFont, &Button::clicked, this, [this] { ChangeLogFont(); });
    ConnectGuarded(m_changeGoodColor, &Button::clicked, this, [this] { ChangeGoodColor(); });
    ConnectGuarded(m_changeBadColor, &Button::clicked, this, [this] { ChangeBadColor(); });
    ConnectGuarded(&m_tickerFontChooser, &FontDialog::Applied, this, [this] { ApplyTickerFont(); });
    ConnectGuarded(&m_logFontChooser, &FontDialog::Applied, this, [this] { ApplyLogFont(); });

    // Drag to move from the dialog itself, the group boxes and the colour swatches only.
    SetMouseRoute(&m_drag);
    RouteMouseOf(m_tickerFontGroup);
    RouteMouseOf(m_logFontGroup);
    RouteMouseOf(m_fontsGroup);
    RouteMouseOf(m_networkGroup);
    RouteMouseOf(m_badWordsGroup);
    RouteMouseOf(m_goodColorSwatch);
    RouteMouseOf(m_badColorSwatch);
    ConnectGuarded(this, &Form::Activated, this, [this] { Activate(); });
}

void SettingsDialog::Create()
{
    RemoveCaption();
    const Settings& record = m_record;
    SetLeft(record.DialogLeft);
    SetTop(record.DialogTop);
    FixSize();
    const FontSpec& tickerFont = m_tickerLines.Font();
    m_tickerFontName->SetCaption(tickerFont.name);
    m_tickerFontSize->SetCaption(IntToStr(tickerFont.Points()));
    const FontSpec& logFont = m_logLines.Font();
    m_logFontName->SetCaption(logFont.name);
    m_logFontSize->SetCaption(IntToStr(logFont.Points()));
    m_goodColorText->SetCaption(IntToStr(record.GoodColor));
    m_badColorText->SetCaption(IntToStr(record.BadColor));
    m_goodColorSwatch->SetColor(record.GoodColor);
    m_badColorSwatch->SetColor(record.BadColor);
    m_addressEdit->SetText(m_listener.LocalHost());
    m_portEdit->SetText(m_listener.LocalPort());
    m_tickerFontChooser.SetFont(tickerFont);
    m_logFontChooser.SetFont(logFont);
    m_goodColorChooser.SetColor(record.GoodColor);
    m_badColorChooser.SetColor(record.BadColor);
    m_opacityEdit->SetText(IntToStr(record.Alpha));
    m_opacitySpinner->SetPosition(record.Alpha);
    m_badWordsEdit->SetText(m_badWordsEdit->Text() + JoinBadWords(record.BadWordSet.List()));
}

void SettingsDialog::Activate()
{
    RaiseTopmost();
}

// Save. A conversion error in m_opacityEdit or a write error leaves the steps before it in effect
// and the dialog shown.
void SettingsDialog::Save()
{
    // Values the listener or the windows could not use are refused before anything is applied.
    CheckBeforeSave(m_addressEdit->Text(), m_portEdit->Text(), m_opacityEdit->Text());
    Settings& record = m_record;
    Q_EMIT FontsChosen(m_tickerFontChooser.Font(), m_logFontChooser.Font());
    record.GoodColor = m_goodColorChooser.Color();
    record.BadColor = m_badColorChooser.Color();
    Q_EMIT AddressChosen(m_addressEdit->Text(), m_portEdit->Text());
    record.Alpha = StrToInt(m_opacityEdit->Text());
    Q_EMIT LookChanged();
    WriteSettingsOnSave(SettingsFilePath(), record, m_homes, m_badWordsEdit->Text());
    hide();
}

void SettingsDialog::Cancel()
{
    close();
}

void SettingsDialog::ChangeTickerFont()
{
    m_tickerFontChooser.Execute();
}

void SettingsDialog::ChangeLogFont()
{
    m_logFontChooser.Execute();
}

void SettingsDialog::ChangeGoodColor()
{
    if (m_goodColorChooser.Execute())
        m_goodColorSwatch->SetColor(m_goodColorChooser.Color());
    m_goodColorText->SetCaption(ColorText(m_goodColorChooser.Color()));
}

void SettingsDialog::ChangeBadColor()
{
    if (m_badColorChooser.Execute())
        m_badColorSwatch->SetColor(m_badColorChooser.Color());
    m_badColorText->SetCaption(ColorText(m_badColorChooser.Color()));
}

void SettingsDialog::ApplyTickerFont()
{
    m_tickerFontName->SetCaption(m_tickerFontChooser.Font().name);
    m_tickerFontSize->SetCaption(IntToStr(m_tickerFontChooser.Font().Points()));
}

void SettingsDialog::ApplyLogFont()
{
    m_logFontName->SetCaption(m_logFontChooser.Font().name);
    m_logFontSize->SetCaption(IntToStr(m_logFontChooser.Font().Points()));
}

} // namespace tovrelin
