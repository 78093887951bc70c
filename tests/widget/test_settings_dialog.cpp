// The settings dialog on the offscreen platform: its controls, the font and colour changes,
// Save and its failures, Cancel, the spinner and drag to move.
#include "WidgetTestSupport.h"

#include "app/Program.h"
#include "core/FontSizes.h"
#include "core/Settings.h"
#include "ui/LogWindow.h"
#include "ui/SettingsDialog.h"
#include "ui/TickerWindow.h"
#include "widgets/Application.h"

#include <QAccessible>
#include <QDirIterator>
#include <QFile>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <set>

namespace tovrelin::test {
namespace {

// Colours are integers with red in the lowest byte, then green, then blue: 0x000000FF is red, and
// 0x0000FF00, or 65280, is full green.
constexpr int32_t Lime = 0x0000FF00;
constexpr int32_t Black = 0x00000000;

// Reads the visible text of whichever kind of control it is given, so that one table can hold
// labels, edits, group boxes and buttons. A control of another kind, such as a colour swatch or
// the spinner, gives an empty string, which the layout table expects for those rows.
std::string TextOf(QWidget* control)
{
    if (auto* label = dynamic_cast<Label*>(control))
        return label->Caption();
    if (auto* edit = dynamic_cast<Edit*>(control))
        return edit->Text();
    if (auto* box = dynamic_cast<QGroupBox*>(control))
        return box->title().toStdString();
    if (auto* button = dynamic_cast<QAbstractButton*>(control))
        return button->text().toStdString();
    return {};
}

// Answers every font chooser: the steps run on the open chooser, the result closes it.
struct FontAnswer
{
    // Without a value the chooser keeps the face it opened with; the same holds for the size
    // below.
    std::optional<std::string> face;
    std::optional<int32_t> points;
    // Apply is pressed after the selections and before the chooser closes, so it carries the new
    // face and size even when ok is false.
    bool apply = false;
    bool ok = true;
};

// Sets the choosers' answers for one test and takes them away after it.
class ChooserAnswers
{
public:
    ~ChooserAnswers()
    {
        // The answers are static and their lambdas hold this object's address. Left in place, they
        // would write into destroyed vectors when a later test opens a chooser.
        FontDialog::SetTestAnswer(nullptr);
        ColorDialog::SetTestAnswer(nullptr);
    }

    // The answer is copied into the lambda because the lambda outlives this call and runs once for
    // each chooser that opens, until another answer is set.
    void Font(FontAnswer answer)
    {
        FontDialog::SetTestAnswer([this, answer](FontChooser& chooser) {
            // Noted before any selection, so it tells which font the dialog handed to the chooser
            // and not what the test picked.
            openedOn.push_back(chooser.Face());
            if (answer.face)
                chooser.SelectFace(*answer.face);
            if (answer.points)
                chooser.SelectSize(*answer.points);
            if (answer.apply)
                chooser.PressApply();
            return answer.ok;
        });
    }

    // nothing: Cancel.
    void Color(std::optional<int32_t> chosen)
    {
        ColorDialog::SetTestAnswer([this, chosen](ColorChooser& chooser) {
            colorOpenedOn.push_back(chooser.Color());
            if (chosen)
                chooser.SelectColor(*chosen);
            // True stands for OK and false for Cancel, so an empty value closes the chooser
            // without a choice.
            return chosen.has_value();
        });
    }

    // One entry for each chooser opened, in order; tests compare the whole vector to prove how
    // often a chooser came up as well as what it showed.
    std::vector<std::string> openedOn;
    std::vector<int32_t> colorOpenedOn;
};

class SettingsDialogTest : public ::testing::Test
{
protected:
    // Every test listens on a port of the system's choosing, never on the default one.
    void Start(std::vector<std::string> lines = DefaultLines())
    {
        lines[10] = "";
        config.WriteLines(lines);
        StartWithoutWriting();
    }

    void StartWithoutWriting()
    {
        // The new Program is built before the assignment destroys an old one. A test that starts
        // twice must therefore reset program first, or two would be alive together.
        program = std::make_unique<Program>();
        ASSERT_NE(Dialog(), nullptr);
        Log()->ShowSettings();
        ASSERT_TRUE(Dialog()->isVisible());
    }

    static void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Replaces the field's text by typing.
    static void Type(Edit* edit, const std::string& text)
    {
        // The focus comes first so that the keys arrive as a user's would. Deleting the selection
        // separately lets an empty text work too: keyClicks then types nothing and the field stays
        // empty.
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, QString::fromStdString(text));
    }

    std::vector<std::string> FileLines() const { return CrLfLines(config.ReadSettings()); }

    ConfigDir config;
    MessageBoxes boxes;
    ChooserAnswers answers;
    // Declared last and so destroyed first: the program shuts down while the settings folder, the
    // message box catcher and the chooser answers still exist.
    std::unique_ptr<Program> program;
};

// Start() is not used because it would write a file and show the dialog. Here the values come from
// the program's own defaults, seen before the dialog is first opened.
TEST_F(SettingsDialogTest, ShowsTheDefaultsAtCreation)
{
    program = std::make_unique<Program>();
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_FALSE(Dialog()->isVisible());
    EXPECT_EQ(Dialog()->Left(), 200);
    EXPECT_EQ(Dialog()->Top(), 200);

    // The colour labels begin as plain decimal numbers. They turn into names such as clLime only
    // once a colour chooser has been opened and closed, as the ColorChange cases show.
    const std::pair<QWidget*, std::string> shown[] = {
        {Dialog()->TickerFontName(), "Times New Roman"},
        {Dialog()->TickerFontSize(), "26"},
        {Dialog()->LogFontName(), "Times New Roman"},
        {Dialog()->LogFontSize(), "12"},
        {Dialog()->GoodColorText(), "65280"},
        {Dialog()->BadColorText(), "16776960"},
        {Dialog()->PortCaption(), "IP Port:"},
        {Dialog()->AddressEdit(), "127.0.0.1"},
        {Dialog()->PortEdit(), "31337"},
        {Dialog()->OpacityEdit(), "200"},
        {Dialog()->BadWordsEdit(), "bad;no answer;"},
    };
    for (const auto& [control, text] : shown)
        EXPECT_EQ(TextOf(control), text);

    EXPECT_EQ(Dialog()->GoodColorSwatch()->Color(), 65280);
    EXPECT_EQ(Dialog()->BadColorSwatch()->Color(), 16776960);
    // Label, swatch and chooser each hold the colour, so all three are checked; a chooser that
    // started elsewhere would save a colour the user never saw.
    EXPECT_EQ(Dialog()->GoodColorChooser().Color(), 65280);
    EXPECT_EQ(Dialog()->BadColorChooser().Color(), 16776960);
    EXPECT_EQ(Dialog()->TickerFontChooser().Font(), Ticker()->Lines()->Font());
    EXPECT_EQ(Dialog()->LogFontChooser().Font(), Log()->Lines()->Font());
    EXPECT_EQ(Dialog()->OpacitySpinner()->Position(), 200);
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(SettingsDialogTest, DesignLayout)
{
    Start();
    SettingsDialog& f = *Dialog();
    EXPECT_FALSE(f.HasCaption());
    EXPECT_TRUE(f.SizeFixed());
    EXPECT_EQ(f.OuterWidth(), 434);
    // The design height of 319 includes a title bar. The dialog has none, so the outer height is
    // shorter by CaptionHeight, and the client area loses a frame on both sides as well.
    EXPECT_EQ(f.OuterHeight(), 319 - Form::CaptionHeight);
    EXPECT_EQ(f.ClientWidth(), 434 - 2 * Form::FrameWidth);
    EXPECT_EQ(f.ClientHeight(), 319 - 2 * Form::FrameWidth - Form::CaptionHeight);

    struct Placement
    {
        // Positions are relative to the parent named in the same row. The address and port edits
        // belong to the dialog although they lie over the network box: the address edit at y 240
        // is 16 below the box's top at 224.
        QWidget* control;
        QWidget* parent;
        QRect rect; // an empty size: the control sizes itself to its text
        std::string text;
    };
    QWidget* dialog = f.Client();
    const Placement placements[] = {
        {f.FontsGroup(), dialog, {0, 0, 425, 145}, "Fonts"},
        {f.TickerFontGroup(), dialog, {8, 16, 201, 73}, "PopUp Window"},
        {f.TickerFontNameCaption(), f.TickerFontGroup(), {8, 16, 0, 0}, "Font Name:"},
        {f.TickerFontName(), f.TickerFontGroup(), {72, 16, 0, 0}, "Times New Roman"},
        {f.TickerFontSizeCaption(), f.TickerFontGroup(), {8, 32, 0, 0}, "Font Size:"},
        {f.TickerFontSize(), f.TickerFontGroup(), {72, 32, 0, 0}, "26"},
        {f.ChangeTickerFontButton(), f.TickerFontGroup(), {120, 48, 75, 17}, "Change"},
        {f.LogFontGroup(), dialog, {216, 16, 201, 73}, "Log Window"},
        {f.LogFontNameCaption(), f.LogFontGroup(), {8, 16, 0, 0}, "Font Name:"},
        {f.LogFontName(), f.LogFontGroup(), {72, 16, 0, 0}, "Times New Roman"},
        {f.LogFontSizeCaption(), f.LogFontGroup(), {8, 32, 0, 0}, "Font Size:"},
        {f.LogFontSize(), f.LogFontGroup(), {72, 32, 0, 0}, "12"},
        {f.ChangeLogFontButton(), f.LogFontGroup(), {120, 48, 75, 17}, "Change"},
        {f.GoodColorCaption(), f.FontsGroup(), {8, 96, 0, 0}, "Font Color \"Good\":"},
        {f.GoodColorSwatch(), f.FontsGroup(), {104, 96, 17, 17}, ""},
        {f.GoodColorText(), f.FontsGroup(), {128, 96, 0, 0}, "65280"},
        {f.ChangeGoodColorButton(), f.FontsGroup(), {192, 96, 75, 17}, "Change"},
        {f.BadColorCaption(), f.FontsGroup(), {8, 120, 0, 0}, "Font Color \"Bad\":"},
        {f.BadColorSwatch(), f.FontsGroup(), {104, 120, 17, 17}, ""},
        {f.BadColorText(), f.FontsGroup(), {128, 120, 0, 0}, "16776960"},
        {f.ChangeBadColorButton(), f.FontsGroup(), {192, 120, 75, 17}, "Change"},
        {f.BadWordsGroup(), dialog, {0, 152, 425, 65}, "Bad Words"},
        {f.BadWordsCaption(),
         f.BadWordsGroup(),
         {8, 16, 0, 0},
         "Enter words for \"Bad\" status through \";\" delimeter:"},
        {f.BadWordsEdit(),
         f.BadWordsGroup(),
         {8, 32, 409, 21},
         "no answer;bad;"}, // as read from the file
        {f.NetworkGroup(), dialog, {0, 224, 161, 65}, "Network"},
        {f.AddressCaption(), f.NetworkGroup(), {8, 16, 0, 0}, "IP Address:"},
        {f.PortCaption(), f.NetworkGroup(), {8, 40, 0, 0}, "IP Port:"},
        {f.AddressEdit(), dialog, {72, 240, 81, 21}, "127.0.0.1"},
        {f.PortEdit(), dialog, {72, 264, 81, 21}, ""},
        {f.OpacityCaption(), dialog, {168, 232, 0, 0}, "Transparency (0-255):"},
        {f.OpacityEdit(), dialog, {280, 232, 33, 21}, "200"},
        {f.OpacitySpinner(), dialog, {313, 232, 16, 21}, ""},
        {f.SaveButton(), dialog, {344, 232, 75, 25}, "Save"},
        {f.CancelButton(), dialog, {344, 264, 75, 25}, "Cancel"},
    };
    for (const Placement& p : placements) {
        // A failure is labelled with the control's text, or with its class name where the text is
        // empty, as for the swatches and the spinner.
        SCOPED_TRACE(p.text.empty() ? p.control->metaObject()->className() : p.text);
        EXPECT_EQ(p.control->parentWidget(), p.parent);
        EXPECT_EQ(p.control->pos(), p.rect.topLeft());
        // A 0 by 0 size counts as empty and skips the check, because the width of a label that
        // fits its text depends on the fonts installed.
        if (!p.rect.size().isEmpty()) {
            EXPECT_EQ(p.control->size(), p.rect.size());
        }
        EXPECT_EQ(TextOf(p.control), p.text);
        // Asks whether the control would show if the dialog were shown, so it catches a control
        // hidden by itself or by its group box.
        EXPECT_TRUE(p.control->isVisibleTo(&f));
    }

    // What lies in front where controls overlap.
    const std::pair<QPoint, QWidget*> inFront[] = {
        {{200, 20}, f.TickerFontGroup()}, // over "Fonts"
        {{410, 20}, f.LogFontGroup()},
        {{100, 250}, f.AddressEdit()}, // over "Network"
        {{100, 270}, f.PortEdit()},
    };
    // Siblings that overlap are stacked in order, and childAt finds the front one. The point
    // 100,250 lies both in the network box (y 224 to 288) and in the address edit (y 240 to 260).
    // With the order reversed the box would cover the edit and take its clicks.
    for (const auto& [point, control] : inFront)
        EXPECT_EQ(dialog->childAt(point), control) << point.x() << "," << point.y();
}

TEST_F(SettingsDialogTest, DesignFontsAndColours)
{
    Start();
    SettingsDialog& f = *Dialog();
    // One row checks one palette role. A control with its own text colour and its own background
    // appears twice, as the address edit does with Text and Base.
    struct Look
    {
        QWidget* control;
        QPalette::ColorRole role;
        int32_t colour;
        bool bold;
    };
    const QColor standardField = QApplication::palette().color(QPalette::Base);
    const Look looks[] = {
        {f.TickerFontNameCaption(), QPalette::WindowText, Lime, false},
        {f.OpacityCaption(), QPalette::WindowText, Lime, false},
        {f.FontsGroup(), QPalette::WindowText, Lime, false},
        {f.FontsGroup(), QPalette::Window, Black, false},
        {f.AddressEdit(), QPalette::Text, Lime, false},
        {f.AddressEdit(), QPalette::Base, Black, false},
        {f.PortEdit(), QPalette::Text, Lime, false},
        {f.PortEdit(), QPalette::Base, Black, false},
        {f.BadWordsEdit(), QPalette::Text, Black, true},
        {f.OpacityEdit(), QPalette::Text, Black, false},
        {f.SaveButton(), QPalette::ButtonText, Black, false},
        {f.CancelButton(), QPalette::ButtonText, Lime, false},
        {f.ChangeGoodColorButton(), QPalette::ButtonText, Lime, false},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(TextOf(look.control));
        EXPECT_EQ(look.control->palette().color(look.role), ToQtColor(look.colour));
        EXPECT_EQ(look.control->font().family(), QStringLiteral("MS Sans Serif"));
        // 8 points at 96 dots per inch are 8 * 96 / 72 = 10.67 pixels, rounded to 11. The size is
        // set in pixels, so the fixed layout does not depend on the screen's resolution.
        EXPECT_EQ(look.control->font().pixelSize(), 11); // 8 points at 96 dpi
        EXPECT_EQ(look.control->font().bold(), look.bold);
    }
    // These two edits keep the application's field background, whatever the platform's palette
    // makes it, so the expected value is read from the palette and not written as a number.
    EXPECT_EQ(f.BadWordsEdit()->palette().color(QPalette::Base), standardField);
    EXPECT_EQ(f.OpacityEdit()->palette().color(QPalette::Base), standardField);
}

TEST_F(SettingsDialogTest, TabOrderAndNoDefaultButton)
{
    Start();
    SettingsDialog& f = *Dialog();
    // The order the controls are read in: the font boxes left to right, the colours top to
    // bottom, the bad words, the network box, the opacity, then Save above Cancel.
    const std::vector<QWidget*> expected = {f.ChangeTickerFontButton(),
                                            f.ChangeLogFontButton(),
                                            f.ChangeGoodColorButton(),
                                            f.ChangeBadColorButton(),
                                            f.BadWordsEdit(),
                                            f.AddressEdit(),
                                            f.PortEdit(),
                                            f.OpacityEdit(),
                                            f.SaveButton(),
                                            f.CancelButton()};
    // The focus chain is a ring through every widget of the window, labels and boxes included, so
    // the ones Tab would skip are filtered out before comparing.
    std::vector<QWidget*> chain;
    QWidget* w = f.ChangeTickerFontButton();
    do {
        if ((w->focusPolicy() & Qt::TabFocus) != 0 && w->isVisibleTo(&f))
            chain.push_back(w);
        w = w->nextInFocusChain();
    } while (w != f.ChangeTickerFontButton() && chain.size() <= expected.size());
    EXPECT_EQ(chain, expected);

    // Tab itself walks that order and comes round to the first control again.
    f.show();
    // QApplication::focusWidget() answers only for the active window, and the offscreen platform
    // has no user to activate one.
    QApplication::setActiveWindow(&f);
    f.ChangeTickerFontButton()->setFocus();
    // Runs to the size itself: at i = 10 the index 10 % 10 is 0, so the tenth Tab must return to
    // the first button.
    for (std::size_t i = 1; i <= expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected[i % expected.size()]) << "tab " << i;
    }

    // Enter and Escape press no button, wherever the focus is.
    const std::string fileBefore = config.ReadSettings();
    // The casts give the braced list a single element type, without which the loop would not
    // compile. Save and Cancel are tried with the focus on them, and the edits because a default
    // button would answer Enter from there.
    for (QWidget* focus :
         {static_cast<QWidget*>(f.SaveButton()), static_cast<QWidget*>(f.CancelButton()),
          static_cast<QWidget*>(f.AddressEdit()), static_cast<QWidget*>(f.OpacityEdit())})
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(focus, key);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(config.ReadSettings(), fileBefore);
}

// A screen reader names each control by its label: every control that takes the focus has a
// name of its own (no two alike, so four "Change" buttons are told apart), each field the text
// of the label beside it, which is its buddy; the window is named for a person, its title
// stays for tools.
TEST_F(SettingsDialogTest, ControlsAreNamedByTheirLabels)
{
    Start();
    SettingsDialog& f = *Dialog();
    // Asks Qt for the name that it hands to a screen reader. A widget with no accessible interface
    // gives an empty name, which the checks below reject.
    const auto nameOf = [](QWidget* w) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        return iface != nullptr ? iface->text(QAccessible::Name).toStdString() : std::string();
    };
    EXPECT_EQ(nameOf(&f), "Tovrelin settings");
    EXPECT_EQ(f.windowTitle().toStdString(), "Form2");

    const std::pair<Label*, QWidget*> buddies[] = {
        {f.BadWordsCaption(), f.BadWordsEdit()},
        {f.AddressCaption(), f.AddressEdit()},
        {f.PortCaption(), f.PortEdit()},
        {f.OpacityCaption(), f.OpacityEdit()},
        {f.GoodColorCaption(), f.ChangeGoodColorButton()},
        {f.BadColorCaption(), f.ChangeBadColorButton()},
    };
    for (const auto& [caption, control] : buddies) {
        EXPECT_EQ(caption->buddy(), control) << caption->Caption();
        // rfind with position 0 looks only at the start, so 0 means that the name begins with the
        // caption. A colour button may add its own "Change" after the caption.
        EXPECT_EQ(nameOf(control).rfind(caption->Caption(), 0), 0u)
            << nameOf(control) << " does not begin with " << caption->Caption();
    }
    EXPECT_EQ(nameOf(f.AddressEdit()), "IP Address:");
    EXPECT_EQ(nameOf(f.PortEdit()), "IP Port:");

    std::set<std::string> names;
    // findChildren goes down through the group boxes too, so a focusable control added at any
    // depth is held to the same rules.
    for (QWidget* w : f.findChildren<QWidget*>()) {
        if ((w->focusPolicy() & Qt::TabFocus) == 0)
            continue;
        const std::string name = nameOf(w);
        EXPECT_FALSE(name.empty()) << w->metaObject()->className();
        // insert reports false in second when the name is already in the set, which is how two
        // controls with the same name are caught.
        EXPECT_TRUE(names.insert(name).second) << "two controls named " << name;
        // The captions a person sees stay as they were.
        if (auto* button = dynamic_cast<QAbstractButton*>(w)) {
            EXPECT_NE(name.find(button->text().toStdString()), std::string::npos) << name;
        }
    }
    // Four Change buttons, four edits, Save and Cancel. A new control that takes the focus must
    // raise this number and join the expected tab order.
    EXPECT_EQ(names.size(), 10u);
}

struct ColorCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores; the
    // other case tables follow the same rule.
    const char* name;
    bool good;                     // the good colour's Change, else the bad colour's
    std::optional<int32_t> chosen; // nothing: Cancel
    // The colour expected afterwards in both the swatch and the chooser; after Cancel it is the
    // colour from before.
    int32_t swatch;
    std::string label;
};

void PrintTo(const ColorCase& c, std::ostream* out)
{
    *out << c.name;
}

class ColorChange : public SettingsDialogTest, public ::testing::WithParamInterface<ColorCase>
{};

// The label is rewritten even on Cancel: it reads 65280 before the chooser opens and clLime after,
// though the colour is the same. Swatch and chooser change only on OK.
TEST_P(ColorChange, FillsTheSwatchOnOkAndShowsColourTextEitherWay)
{
    const ColorCase& c = GetParam();
    Start();
    SettingsDialog& f = *Dialog();
    answers.Color(c.chosen);
    Click(c.good ? f.ChangeGoodColorButton() : f.ChangeBadColorButton());
    EXPECT_EQ(answers.colorOpenedOn, std::vector<int32_t>{c.good ? 65280 : 16776960});
    EXPECT_EQ((c.good ? f.GoodColorSwatch() : f.BadColorSwatch())->Color(), c.swatch);
    EXPECT_EQ((c.good ? f.GoodColorText() : f.BadColorText())->Caption(), c.label);
    EXPECT_EQ((c.good ? f.GoodColorChooser() : f.BadColorChooser()).Color(), c.swatch);
    // The other colour is untouched, and nothing reaches the record before Save.
    EXPECT_EQ((c.good ? f.BadColorText() : f.GoodColorText())->Caption(),
              c.good ? "16776960" : "65280");
    // The record is what the rest of the program reads. It must keep the old colours until Save,
    // or Cancel in the dialog could not leave them alone.
    EXPECT_EQ(Record().GoodColor, 65280);
    EXPECT_EQ(Record().BadColor, 16776960);
    EXPECT_TRUE(f.isVisible());
}

// A colour with a known name shows the name. Any other, such as 0x00123456, shows a dollar sign
// and eight hexadecimal digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColorChange,
    ::testing::Values(ColorCase{"GoodCancelled", true, std::nullopt, 65280, "clLime"},
                      ColorCase{"BadCancelled", false, std::nullopt, 16776960, "clAqua"},
                      ColorCase{"BadPureRed", false, 0x000000FF, 0x000000FF, "clRed"},
                      ColorCase{"BadUnnamed", false, 0x00123456, 0x00123456, "$00123456"},
                      ColorCase{"GoodSkyBlue", true, 0x00F0CAA6, 0x00F0CAA6, "clSkyBlue"}),
    [](const auto& info) { return std::string(info.param.name); });

// The two font Changes: the ticker's (m_changeTickerFont) and the log's (m_changeLogFont).
struct FontSide
{
    const char* name;
    // Pointers to the dialog's accessors let one test body serve both sides, although no dialog
    // exists yet when the table is built.
    Button* (SettingsDialog::*change)() const;
    Label* (SettingsDialog::*nameLabel)() const;
    Label* (SettingsDialog::*sizeLabel)() const;
    // A function and not a pointer to the list, because the list exists only once the test has
    // started the program.
    ListBox* (*list)();
    // Line numbers in the settings file, counted from 1; the tests subtract 1 to index the lines.
    int fontSizeLine;
    int fontNameLine;
};

void PrintTo(const FontSide& c, std::ostream* out)
{
    *out << c.name;
}

// A lambda converts to this function pointer only if it returns exactly ListBox*, so the ticker's
// entry spells out its return type.
const FontSide kFontSides[] = {
    {"Ticker", &SettingsDialog::ChangeTickerFontButton, &SettingsDialog::TickerFontName,
     &SettingsDialog::TickerFontSize, []() -> ListBox* { return Ticker()->Lines(); }, 7, 17},
    {"Log", &SettingsDialog::ChangeLogFontButton, &SettingsDialog::LogFontName,
     &SettingsDialog::LogFontSize, [] { return Log()->Lines(); }, 21, 18},
};

class FontChange : public SettingsDialogTest, public ::testing::WithParamInterface<FontSide>
{
protected:
    // The parentheses are needed because a call binds tighter than ->*: first the accessor is
    // bound to the dialog, then it is called.
    std::string NameShown() const { return (Dialog()->*GetParam().nameLabel)()->Caption(); }
    std::string SizeShown() const { return (Dialog()->*GetParam().sizeLabel)()->Caption(); }
    void Change() const { Click((Dialog()->*GetParam().change)()); }
    void Save() const { Click(Dialog()->SaveButton()); }
};

// OK by itself only stores the font in the chooser. The labels follow Apply and the list follows
// Save, so after OK everything visible still shows the old font.
TEST_P(FontChange, OkAloneLeavesTheLabelsAndSaveAppliesTheFont)
{
    Start();
    ListBox* list = GetParam().list();
    // A copy, because Save changes the list's own font and a reference would then compare the new
    // font with itself.
    const FontSpec before = list->Font();
    const int rowHeightBefore = list->ItemHeight();
    answers.Font({"Arial", 20, false, true});
    Change();
    EXPECT_EQ(answers.openedOn, std::vector<std::string>{"Times New Roman"});
    EXPECT_EQ(NameShown(), "Times New Roman");
    EXPECT_EQ(SizeShown(), std::to_string(before.Points()));
    EXPECT_EQ(list->Font(), before); // nothing reaches the list before Save

    Save();
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_FALSE(Dialog()->isVisible());
    const FontSpec& after = list->Font();
    EXPECT_EQ(after.name, "Arial");
    EXPECT_EQ(after.Points(), 20);
    // 20 points become 20 * 96 / 72 = 26.67, rounded to 27 pixels; the ticker's row height below
    // is worked out from this number.
    EXPECT_EQ(after.pixelHeight, 27);
    EXPECT_EQ(after.bold, before.bold);
    EXPECT_EQ(after.italic, before.italic);
    EXPECT_EQ(after.colour, before.colour);
    // A new face takes the script the chooser shows, which stays the font's own.
    EXPECT_EQ(after.charset, before.charset);
    if (list == Ticker()->Lines()) {
        EXPECT_EQ(list->ItemHeight(), LineHeight(27));
        // The ticker is exactly as tall as its rows, so a larger font must resize the window too,
        // or the last rows would be cut off.
        EXPECT_EQ(Ticker()->ClientHeight(),
                  LineHeight(27) * static_cast<int>(Ticker()->Lines()->Count()));
    } else {
        EXPECT_EQ(list->ItemHeight(), rowHeightBefore); // the log keeps its row height
    }
    const auto lines = FileLines();
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[GetParam().fontSizeLine - 1], "20");
    EXPECT_EQ(lines[GetParam().fontNameLine - 1], "Arial");
}

// Apply writes the font into the labels, and closing the chooser with Cancel does not take it
// back. The ticker or the log still waits for Save.
TEST_P(FontChange, ApplyThenCancelShowsTheFontAndTheNextSaveAppliesIt)
{
    Start();
    ListBox* list = GetParam().list();
    const FontSpec before = list->Font();
    answers.Font({"Arial", 20, true, false});
    Change();
    EXPECT_EQ(NameShown(), "Arial");
    EXPECT_EQ(SizeShown(), "20");
    EXPECT_EQ(list->Font(), before);

    // Cancelled and reopened: the dialog keeps what the Apply put there.
    Click(Dialog()->CancelButton());
    EXPECT_FALSE(Dialog()->isVisible());
    // Showing the dialog again does not reload its contents from the record; the labels and
    // choosers live as long as the program.
    Log()->ShowSettings();
    EXPECT_EQ(NameShown(), "Arial");

    // A chooser opened, left alone and cancelled. It must not undo the earlier Apply, so the Save
    // below still carries Arial at 20 points.
    answers.Font({std::nullopt, std::nullopt, false, false});
    Change();
    EXPECT_EQ(answers.openedOn.back(), "Arial"); // the chooser opens on the applied font

    Save();
    EXPECT_EQ(list->Font().name, "Arial");
    EXPECT_EQ(list->Font().Points(), 20);
}

INSTANTIATE_TEST_SUITE_P(Sides, FontChange, ::testing::ValuesIn(kFontSides),
                         [](const auto& info) { return std::string(info.param.name); });

// What one Save writes, after one change in the dialog.
struct SaveCase
{
    const char* name;
    void (*change)(SettingsDialog& dialog);
    // Only the lines listed are compared, so a case names just those its change should reach.
    std::vector<std::pair<int, std::string>> lines; // line number, text
};

void PrintTo(const SaveCase& c, std::ostream* out)
{
    *out << c.name;
}

// Three cases show how text is converted. A dollar sign marks hexadecimal, so $10 is written as
// 16. Empty bad words are dropped. The words come out in reverse: "x;;y;" is written as "y;x;",
// and the untouched "no answer;bad;" as "bad;no answer;".
const SaveCase kSaveCases[] = {
    {"OpacityHighest", [](SettingsDialog& d) { d.OpacityEdit()->SetText("255"); }, {{6, "255"}}},
    {"OpacityLowest", [](SettingsDialog& d) { d.OpacityEdit()->SetText("0"); }, {{6, "0"}}},
    {"OpacityHex", [](SettingsDialog& d) { d.OpacityEdit()->SetText("$10"); }, {{6, "16"}}},
    {"Address",
     [](SettingsDialog& d) { d.AddressEdit()->SetText("localhost"); },
     {{10, "localhost"}}},
    {"Port", [](SettingsDialog& d) { d.PortEdit()->SetText("4242"); }, {{11, "4242"}}},
    {"BadWords", [](SettingsDialog& d) { d.BadWordsEdit()->SetText("x;;y;"); }, {{16, "y;x;"}}},
    {"Position",
     [](SettingsDialog& d) {
         // The window's place is saved as it stands, and a negative top, partly off the screen, is
         // written as it is.
         d.SetLeft(321);
         d.SetTop(-5);
     },
     {{19, "321"}, {20, "-5"}}},
    {"Unchanged",
     [](SettingsDialog&) {},
     {{6, "200"}, {8, "65280"}, {9, "16776960"}, {16, "bad;no answer;"}}},
};

class SaveWrites : public SettingsDialogTest, public ::testing::WithParamInterface<SaveCase>
{};

TEST_P(SaveWrites, TheLinesOfTheChange)
{
    // A fresh file and program for each case, so the lines read after the click come from this one
    // Save.
    Start();
    GetParam().change(*Dialog());
    Click(Dialog()->SaveButton());
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_FALSE(Dialog()->isVisible());
    const auto lines = FileLines();
    ASSERT_EQ(lines.size(), 21u);
    for (const auto& [number, text] : GetParam().lines)
        EXPECT_EQ(lines[static_cast<std::size_t>(number - 1)], text) << "line " << number;
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveWrites, ::testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Save works from the fields but does not write back to them. The record holds the cleaned list y,
// x while the edit still shows "x;;y;" as typed.
TEST_F(SettingsDialogTest, SaveAppliesColoursOpacityAndBadWordsButKeepsTheFields)
{
    Start();
    SettingsDialog& f = *Dialog();
    answers.Color(0x000000FF);
    Click(f.ChangeBadColorButton());
    Type(f.OpacityEdit(), "250");
    Type(f.BadWordsEdit(), "x;;y;");
    Click(f.SaveButton());
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(Record().BadColor, 0x000000FF);
    EXPECT_EQ(Record().GoodColor, 65280);
    EXPECT_EQ(Record().Alpha, 250);
    EXPECT_EQ(Record().BadWordSet.List(), (BadWordList{"y", "x"}));
    EXPECT_DOUBLE_EQ(Ticker()->windowOpacity(), 200.0 / 255.0); // the opacity waits for a restart
    EXPECT_EQ(f.BadWordsEdit()->Text(), "x;;y;");
    EXPECT_EQ(f.OpacityEdit()->Text(), "250");
    EXPECT_EQ(f.BadColorText()->Caption(), "clRed");
}

// Text that is no integer passes the range check's refusal and stops Save partway. One change is
// made for each step, so the record, the lists, the listener and the file together show where it
// stopped: colours, fonts and listener are done; the row height, Alpha, bad words and file are
// not.
TEST_F(SettingsDialogTest, OpacityThatIsNoIntegerStopsSaveAfterTheListener)
{
    for (const std::string text : {"abc", ""}) {
        SCOPED_TRACE("'" + text + "'");
        auto lines = DefaultLines();
        Start(lines);
        const std::string fileBefore = config.ReadSettings();
        SettingsDialog& f = *Dialog();
        answers.Color(0x000000FF);
        Click(f.ChangeGoodColorButton());
        answers.Font({"Arial", 20, false, true});
        Click(f.ChangeTickerFontButton());
        f.PortEdit()->SetText("4242");
        f.BadWordsEdit()->SetText("other;");
        Type(f.OpacityEdit(), text);
        // Drops whatever came up during the preparation, so the comparison after Save sees that
        // click's message alone.
        boxes.texts.clear();

        Click(f.SaveButton());
        EXPECT_EQ(boxes.texts,
                  std::vector<std::string>{"'" + text + "' is not a valid integer value."});
        EXPECT_EQ(boxes.captions, std::vector<std::string>{"Tovrelin"});
        EXPECT_TRUE(f.isVisible());
        // Steps before the conversion stay in effect ...
        EXPECT_EQ(Record().GoodColor, 0x000000FF);
        EXPECT_EQ(Ticker()->Lines()->Font().name, "Arial");
        EXPECT_EQ(Owner()->Listener().LocalPort(), "4242");
        // ... the rest never ran.
        EXPECT_EQ(Record().Alpha, 200);
        // The font's face has already changed, yet the row height is still the old 43, since Save
        // sets the height after it has converted the opacity.
        EXPECT_EQ(Ticker()->Lines()->ItemHeight(), 43);
        EXPECT_EQ(Record().BadWordSet.List(), (BadWordList{"no answer", "bad"}));
        EXPECT_EQ(config.ReadSettings(), fileBefore);

        // Corrected, the next Save goes through.
        Type(f.OpacityEdit(), "255");
        // The stopped Save must leave nothing that blocks the next one. The bad words typed before
        // the failure are still in the field and now reach the record.
        Click(f.SaveButton());
        EXPECT_FALSE(f.isVisible());
        EXPECT_EQ(Record().Alpha, 255);
        EXPECT_EQ(Record().BadWordSet.List(), BadWordList{"other"});
        // Ended here so that the next round's Start() does not build a second program beside this
        // one. The boxes are emptied for the same reason: the second round expects exactly one
        // message.
        program.reset();
        boxes.texts.clear();
        boxes.captions.clear();
    }
}

TEST_F(SettingsDialogTest, SettingsFileThatCannotBeCreatedHidesTheDialogAndKeepsTheList)
{
    // A folder with the settings file's name stands in its place, so the file can be neither read
    // nor created. That is also why the program starts without writing one.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(config.Root() + "/vorn.ini")));
    StartWithoutWriting();
    SettingsDialog& f = *Dialog();
    const BadWordList words = Record().BadWordSet.List();
    f.BadWordsEdit()->SetText("zzz;");
    f.OpacityEdit()->SetText("100");
    Click(f.SaveButton());
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_FALSE(f.isVisible());
    // Alpha is set before the file is opened and the bad words after it, so a file that cannot be
    // created leaves the first changed and the second as it was.
    EXPECT_EQ(Record().Alpha, 100);
    EXPECT_EQ(Record().BadWordSet.List(), words);
}

TEST_F(SettingsDialogTest, WriteErrorIsShownAndTheDialogStays)
{
    // On Linux this device opens normally and fails every write as if the disk were full. Systems
    // without it skip the test.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full to fail the writes";
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"),
                            QString::fromStdString(config.Root() + "/vorn.ini")));
    StartWithoutWriting();
    SettingsDialog& f = *Dialog();
    const BadWordList words = Record().BadWordSet.List();
    f.BadWordsEdit()->SetText("zzz;");
    Click(f.SaveButton());
    // Unlike a file that cannot be created, which hides the dialog silently, a failed write shows
    // a message and keeps the dialog open. The bad words keep their old value in both cases.
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Disk full."});
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(Record().BadWordSet.List(), words);
}

// Every file and folder below a directory, as paths relative to it, sorted.
std::vector<std::string> Tree(const QString& root)
{
    std::vector<std::string> paths;
    // Hidden and system entries are included so that a dotfile left by a chooser is found; the .
    // and .. entries are left out, as they would appear in every folder.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.push_back(QDir(root).relativeFilePath(it.next()).toStdString());
    // QDirIterator promises no order, so the paths are sorted before they are compared with a
    // fixed list.
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST_F(SettingsDialogTest, ChoosersWriteNothingButTheSettingsFile)
{
    Start();
    SettingsDialog& f = *Dialog();
    // The first round closes the choosers with Cancel and the second with OK, since either way out
    // could be the moment a chooser stores something.
    for (const bool ok : {false, true}) {
        answers.Font(FontAnswer{std::nullopt, 20, true, ok});
        Click(f.ChangeTickerFontButton());
        Click(f.ChangeLogFontButton());
        // A custom colour defined in each chooser, which is then closed with OK or Cancel.
        ColorDialog::SetTestAnswer([ok](ColorChooser& chooser) {
            chooser.DefineCustomColor(3, 0x00345678);
            chooser.SelectColor(0x00123456);
            return ok;
        });
        Click(f.ChangeGoodColorButton());
        Click(f.ChangeBadColorButton());
    }
    // The custom colours stay with the dialogs for the run.
    EXPECT_EQ(f.GoodColorChooser().CustomColor(3), 0x00345678);
    EXPECT_EQ(f.BadColorChooser().CustomColor(3), 0x00345678);
    Click(f.SaveButton());
    // Ends the program before looking, so that files written on the way out are counted too.
    program.reset();
    const QString configHome =
        QDir(QString::fromStdString(config.Root())).absoluteFilePath(QStringLiteral(".."));
    // The search starts one folder above the program's own, so a file placed beside that folder
    // would show up as an extra path.
    EXPECT_EQ(Tree(QDir::cleanPath(configHome)),
              (std::vector<std::string>{"tovrelin", "tovrelin/vorn.ini"}));
}

struct ListenerCase
{
    const char* name;
    void (*change)(SettingsDialog& dialog);
    // Whether the listener is expected to be still running after Save.
    bool listening;
};

void PrintTo(const ListenerCase& c, std::ostream* out)
{
    *out << c.name;
}

class ListenerOnSave : public SettingsDialogTest, public ::testing::WithParamInterface<ListenerCase>
{};

// Save compares the texts of the address and port with those the listener has. Equal texts leave
// it running; a different one stops it, and Save does not start it again.
TEST_P(ListenerOnSave, StopsOnlyForADifferentText)
{
    Start();
    // Waits for a real port number; without one, the comparison after Save could match 0 with 0
    // and prove nothing.
    ASSERT_TRUE(WaitFor([] { return Owner()->Listener().ListeningPort() != 0; }));
    const uint16_t port = Owner()->Listener().ListeningPort();
    GetParam().change(*Dialog());
    Click(Dialog()->SaveButton());
    EXPECT_FALSE(Dialog()->isVisible());
    if (GetParam().listening) {
        EXPECT_TRUE(Owner()->Listener().Active());
        // The port field is empty, so a restarted listener would ask the system for a port again.
        // The same number shows that it ran through the Save.
        EXPECT_EQ(Owner()->Listener().ListeningPort(), port);
    } else {
        EXPECT_FALSE(Owner()->Listener().Active());
        EXPECT_EQ(Owner()->Listener().ListeningPort(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListenerOnSave,
    ::testing::Values(
        ListenerCase{"Unchanged", [](SettingsDialog&) {}, true},
        ListenerCase{"OtherPort", [](SettingsDialog& d) { d.PortEdit()->SetText("4242"); }, false},
        ListenerCase{"OtherAddress",
                     [](SettingsDialog& d) { d.AddressEdit()->SetText("127.0.0.2"); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Cancel hides the dialog and does nothing to its fields. Text typed before it is still there on
// reopening, and the next Save uses it.
TEST_F(SettingsDialogTest, CancelKeepsTypedTextForTheNextSave)
{
    Start();
    SettingsDialog& f = *Dialog();
    Type(f.AddressEdit(), "127.0.0.2");
    Click(f.CancelButton());
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(Owner()->Listener().LocalHost(), "127.0.0.1");
    EXPECT_TRUE(Owner()->Listener().Active());
    EXPECT_EQ(config.ReadSettings().find("127.0.0.2"), std::string::npos);

    Log()->ShowSettings();
    EXPECT_EQ(f.AddressEdit()->Text(), "127.0.0.2");
    Click(f.SaveButton());
    EXPECT_EQ(Owner()->Listener().LocalHost(), "127.0.0.2");
    EXPECT_EQ(FileLines().at(9), "127.0.0.2");
}

// Closing the window must neither save the opacity typed here nor end the program, although the
// closed window is one of its own.
TEST_F(SettingsDialogTest, WindowCloseActsLikeCancel)
{
    Start();
    Dialog()->OpacityEdit()->SetText("17");
    Dialog()->close();
    EXPECT_FALSE(Dialog()->isVisible());
    EXPECT_EQ(Record().Alpha, 200);
    EXPECT_TRUE(Ticker()->isVisible());
    EXPECT_FALSE(Application::Instance()->Terminated());
}

struct SpinCase
{
    // The text put in the edit before the step; it need not be a number.
    const char* typed;
    bool up;
    bool byKey; // the arrow key in m_opacityEdit, else a click on the arrow
    const char* shown;
};

void PrintTo(const SpinCase& c, std::ostream* out)
{
    *out << "'" << c.typed << "' " << (c.up ? "up" : "down");
}

class Spinner : public SettingsDialogTest, public ::testing::WithParamInterface<SpinCase>
{};

// The arrow keys in the edit and clicks on the spinner's arrows must have the same effect, and
// both start from the text in the edit where that is usable.
TEST_P(Spinner, StepsByTenAndWrapsToTheOtherEnd)
{
    const SpinCase& c = GetParam();
    Start();
    SettingsDialog& f = *Dialog();
    f.OpacityEdit()->SetText(c.typed);
    if (c.byKey) {
        f.OpacityEdit()->setFocus();
        QTest::keyClick(f.OpacityEdit(), c.up ? Qt::Key_Up : Qt::Key_Down);
    } else {
        Click(c.up ? f.OpacitySpinner()->UpArrow() : f.OpacitySpinner()->DownArrow());
    }
    EXPECT_EQ(f.OpacityEdit()->Text(), c.shown);
    EXPECT_TRUE(f.isVisible());
}

std::string SpinName(const ::testing::TestParamInfo<SpinCase>& info)
{
    // Builds names such as UpFrom_200_Click; an empty text is written as "empty" so that the name
    // still tells the case.
    std::string name = std::string(info.param.up ? "Up" : "Down") + "From_" +
                       (*info.param.typed != '\0' ? info.param.typed : "empty") +
                       (info.param.byKey ? "_Key" : "_Click");
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

// A step that lands on an end stays there: 245 up gives 255. One that would pass it goes to the
// other end: 250 up would be 260 and gives 0, and 5 down would be -5 and gives 255. Text that is
// no number, or is out of range like 300, is ignored and the step starts from the spinner's own
// position of 200.
INSTANTIATE_TEST_SUITE_P(
    Cases, Spinner,
    ::testing::Values(SpinCase{"200", true, false, "210"}, SpinCase{"200", false, false, "190"},
                      SpinCase{"50", true, true, "60"}, SpinCase{"50", false, true, "40"},
                      SpinCase{"245", true, false, "255"}, SpinCase{"250", true, false, "0"},
                      SpinCase{"255", true, true, "0"}, SpinCase{"5", false, false, "255"},
                      SpinCase{"0", false, true, "255"},
                      SpinCase{"abc", true, false, "210"}, // from 200
                      SpinCase{"300", false, false, "190"}),
    SpinName);

struct DragCase
{
    const char* name;
    // Called after Start(), since the controls do not exist while the table is built. Most entries
    // state QWidget* as the return type so that the lambda fits this pointer.
    QWidget* (*control)();
    QPoint press;
    bool drags;
};

void PrintTo(const DragCase& c, std::ostream* out)
{
    *out << c.name;
}

// Each press point lies on a bare part of its control, in that control's own coordinates. For the
// dialog, y 148 falls in the gap between the fonts box, which ends at 144, and the bad words box,
// which starts at 152. A layout change may call for new points.
const DragCase kDragCases[] = {
    {"Dialog", [] { return Dialog()->Client(); }, {100, 148}, true},
    {"TickerFontGroup", []() -> QWidget* { return Dialog()->TickerFontGroup(); }, {190, 8}, true},
    {"LogFontGroup", []() -> QWidget* { return Dialog()->LogFontGroup(); }, {190, 8}, true},
    {"FontsGroup", []() -> QWidget* { return Dialog()->FontsGroup(); }, {300, 100}, true},
    {"NetworkGroup", []() -> QWidget* { return Dialog()->NetworkGroup(); }, {20, 60}, true},
    {"BadWordsGroup", []() -> QWidget* { return Dialog()->BadWordsGroup(); }, {300, 58}, true},
    {"GoodColorSwatch", []() -> QWidget* { return Dialog()->GoodColorSwatch(); }, {8, 8}, true},
    {"BadColorSwatch", []() -> QWidget* { return Dialog()->BadColorSwatch(); }, {8, 8}, true},
    {"TickerFontNameCaption",
     []() -> QWidget* { return Dialog()->TickerFontNameCaption(); },
     {2, 2},
     false},
    {"GoodColorText", []() -> QWidget* { return Dialog()->GoodColorText(); }, {2, 2}, false},
    {"OpacityCaption", []() -> QWidget* { return Dialog()->OpacityCaption(); }, {2, 2}, false},
    {"AddressEdit", []() -> QWidget* { return Dialog()->AddressEdit(); }, {5, 5}, false},
    {"BadWordsEdit", []() -> QWidget* { return Dialog()->BadWordsEdit(); }, {5, 5}, false},
    {"CancelButton", []() -> QWidget* { return Dialog()->CancelButton(); }, {5, 5}, false},
    {"ChangeGoodColorButton",
     []() -> QWidget* { return Dialog()->ChangeGoodColorButton(); },
     {5, 5},
     false},
    {"OpacitySpinner",
     []() -> QWidget* { return Dialog()->OpacitySpinner()->UpArrow(); },
     {3, 3},
     false},
};

class Drag : public SettingsDialogTest, public ::testing::WithParamInterface<DragCase>
{};

TEST_P(Drag, OnlyTheDialogTheGroupBoxesAndTheSwatchesMoveIt)
{
    const DragCase& c = GetParam();
    Start();
    QWidget* control = c.control();
    ASSERT_EQ(control->window(), Dialog());
    // childAt returns the innermost widget at the point. If a child covered it, the press would go
    // to the wrong control and the result would say nothing about this one.
    ASSERT_EQ(Dialog()->childAt(control->mapTo(Dialog(), c.press)), control)
        << "the press must land on the control itself";
    // Should a press on a Change button count as a click after all, the chooser is answered with
    // Cancel and does not wait for a user.
    answers.Color(std::nullopt);
    const int left = Dialog()->Left();
    const int top = Dialog()->Top();
    // Different amounts and signs on the two axes show up a swapped or mirrored movement. The
    // upward part also takes the release off a button: pressed at 5,5, it is let go at 35,-15,
    // above the top edge.
    const QPoint delta(30, -20);
    QTest::mousePress(control, Qt::LeftButton, {}, c.press);
    QTest::mouseMove(control, c.press + delta);
    QTest::mouseRelease(control, Qt::LeftButton, {}, c.press + delta);
    // A default QPoint is 0,0, so controls that do not drag must leave the dialog exactly where it
    // was.
    const QPoint moved = c.drags ? delta : QPoint();
    EXPECT_EQ(Dialog()->Left(), left + moved.x());
    EXPECT_EQ(Dialog()->Top(), top + moved.y());
    // The release must end the drag, or the dialog would go on following the mouse with no button
    // held.
    EXPECT_FALSE(Dialog()->Drag().Dragging());
    EXPECT_TRUE(Dialog()->isVisible()); // released off the buttons: no click
}

INSTANTIATE_TEST_SUITE_P(Controls, Drag, ::testing::ValuesIn(kDragCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tovrelin::test
