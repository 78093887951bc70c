// The settings dialog on the offscreen platform: its controls, the font and colour changes,
// Save and its failures, Cancel, the spinner and drag to move.
#include "WidgetTestSupport.h"

#include "core/Settings.h"
#include "platform/Application.h"
#include "ui/Globals.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

#include <QDirIterator>
#include <QFile>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

namespace tovrelin::test {
namespace {

constexpr int32_t Lime = 0x0000FF00;
constexpr int32_t Black = 0x00000000;

std::vector<std::string> SplitLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    return lines;
}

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
    std::optional<std::string> face;
    std::optional<int32_t> points;
    bool apply = false;
    bool ok = true;
};

// Sets the choosers' answers for one test and takes them away after it.
class ChooserAnswers
{
public:
    ~ChooserAnswers()
    {
        FontDialog::SetTestAnswer(nullptr);
        ColorDialog::SetTestAnswer(nullptr);
    }

    void Font(FontAnswer answer)
    {
        FontDialog::SetTestAnswer([this, answer](FontChooser& chooser) {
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
            return chosen.has_value();
        });
    }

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
        program = std::make_unique<Program>();
        ASSERT_NE(Form2, nullptr);
        Form3->Properties1Click();
        ASSERT_TRUE(Form2->Visible());
    }

    static void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Replaces the field's text by typing.
    static void Type(Edit* edit, const std::string& text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, QString::fromStdString(text));
    }

    std::vector<std::string> FileLines() const { return SplitLines(config.ReadSettings()); }

    ConfigDir config;
    MessageBoxes boxes;
    ChooserAnswers answers;
    std::unique_ptr<Program> program;
};

TEST_F(SettingsDialogTest, ShowsTheDefaultsAtCreation)
{
    program = std::make_unique<Program>();
    ASSERT_NE(Form2, nullptr);
    EXPECT_FALSE(Form2->Visible());
    EXPECT_EQ(Form2->Left(), 200);
    EXPECT_EQ(Form2->Top(), 200);

    const std::pair<QWidget*, std::string> shown[] = {
        {Form2->Label2, "Times New Roman"},
        {Form2->Label4, "26"},
        {Form2->Label8, "Times New Roman"},
        {Form2->Label10, "12"},
        {Form2->Label14, "65280"},
        {Form2->Label16, "16776960"},
        {Form2->Label6, "IP Port:"},
        {Form2->Edit1, "127.0.0.1"},
        {Form2->Edit2, "31337"},
        {Form2->Edit4, "200"},
        {Form2->Edit3, "bad;no answer;"},
    };
    for (const auto& [control, text] : shown)
        EXPECT_EQ(TextOf(control), text);

    EXPECT_EQ(Form2->Panel1->Color(), 65280);
    EXPECT_EQ(Form2->Panel2->Color(), 16776960);
    EXPECT_EQ(Form2->ColorDialog1.Color(), 65280);
    EXPECT_EQ(Form2->ColorDialog2.Color(), 16776960);
    EXPECT_EQ(Form2->FontDialog1.Font(), Form1->ListBox1->Font());
    EXPECT_EQ(Form2->FontDialog2.Font(), Form3->ListBox1->Font());
    EXPECT_EQ(Form2->UpDown1->Position(), 200);
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(SettingsDialogTest, DesignLayout)
{
    Start();
    TForm2& f = *Form2;
    EXPECT_FALSE(f.HasCaption());
    EXPECT_TRUE(f.SizeFixed());
    EXPECT_EQ(f.Width(), 434);
    EXPECT_EQ(f.Height(), 319 - Form::CaptionHeight);
    EXPECT_EQ(f.ClientWidth(), 434 - 2 * Form::FrameWidth);
    EXPECT_EQ(f.ClientHeight(), 319 - 2 * Form::FrameWidth - Form::CaptionHeight);

    struct Placement
    {
        QWidget* control;
        QWidget* parent;
        QRect rect; // an empty size: the control sizes itself to its text
        std::string text;
    };
    QWidget* dialog = f.Client();
    const Placement placements[] = {
        {f.GroupBox3, dialog, {0, 0, 425, 145}, "Fonts"},
        {f.GroupBox1, dialog, {8, 16, 201, 73}, "PopUp Window"},
        {f.Label1, f.GroupBox1, {8, 16, 0, 0}, "Font Name:"},
        {f.Label2, f.GroupBox1, {72, 16, 0, 0}, "Times New Roman"},
        {f.Label3, f.GroupBox1, {8, 32, 0, 0}, "Font Size:"},
        {f.Label4, f.GroupBox1, {72, 32, 0, 0}, "26"},
        {f.Button3, f.GroupBox1, {120, 48, 75, 17}, "Change"},
        {f.GroupBox2, dialog, {216, 16, 201, 73}, "Log Window"},
        {f.Label7, f.GroupBox2, {8, 16, 0, 0}, "Font Name:"},
        {f.Label8, f.GroupBox2, {72, 16, 0, 0}, "Times New Roman"},
        {f.Label9, f.GroupBox2, {8, 32, 0, 0}, "Font Size:"},
        {f.Label10, f.GroupBox2, {72, 32, 0, 0}, "12"},
        {f.Button4, f.GroupBox2, {120, 48, 75, 17}, "Change"},
        {f.Label13, f.GroupBox3, {8, 96, 0, 0}, "Font Color \"Good\":"},
        {f.Panel1, f.GroupBox3, {104, 96, 17, 17}, ""},
        {f.Label14, f.GroupBox3, {128, 96, 0, 0}, "65280"},
        {f.Button5, f.GroupBox3, {192, 96, 75, 17}, "Change"},
        {f.Label15, f.GroupBox3, {8, 120, 0, 0}, "Font Color \"Bad\":"},
        {f.Panel2, f.GroupBox3, {104, 120, 17, 17}, ""},
        {f.Label16, f.GroupBox3, {128, 120, 0, 0}, "16776960"},
        {f.Button6, f.GroupBox3, {192, 120, 75, 17}, "Change"},
        {f.GroupBox5, dialog, {0, 152, 425, 65}, "Bad Words"},
        {f.Label11,
         f.GroupBox5,
         {8, 16, 0, 0},
         "Enter words for \"Bad\" status through \";\" delimeter:"},
        {f.Edit3, f.GroupBox5, {8, 32, 409, 21}, "no answer;bad;"}, // as read from the file
        {f.GroupBox4, dialog, {0, 224, 161, 65}, "Network"},
        {f.Label5, f.GroupBox4, {8, 16, 0, 0}, "IP Address:"},
        {f.Label6, f.GroupBox4, {8, 40, 0, 0}, "IP Port:"},
        {f.Edit1, dialog, {72, 240, 81, 21}, "127.0.0.1"},
        {f.Edit2, dialog, {72, 264, 81, 21}, ""},
        {f.Label12, dialog, {168, 232, 0, 0}, "Transparency (0-255):"},
        {f.Edit4, dialog, {280, 232, 33, 21}, "200"},
        {f.UpDown1, dialog, {313, 232, 16, 21}, ""},
        {f.Button1, dialog, {344, 232, 75, 25}, "Save"},
        {f.Button2, dialog, {344, 264, 75, 25}, "Cancel"},
    };
    for (const Placement& p : placements) {
        SCOPED_TRACE(p.text.empty() ? p.control->metaObject()->className() : p.text);
        EXPECT_EQ(p.control->parentWidget(), p.parent);
        EXPECT_EQ(p.control->pos(), p.rect.topLeft());
        if (!p.rect.size().isEmpty()) {
            EXPECT_EQ(p.control->size(), p.rect.size());
        }
        EXPECT_EQ(TextOf(p.control), p.text);
        EXPECT_TRUE(p.control->isVisibleTo(&f));
    }

    // What lies in front where controls overlap.
    const std::pair<QPoint, QWidget*> inFront[] = {
        {{200, 20}, f.GroupBox1}, // over "Fonts"
        {{410, 20}, f.GroupBox2},
        {{100, 250}, f.Edit1}, // over "Network"
        {{100, 270}, f.Edit2},
    };
    for (const auto& [point, control] : inFront)
        EXPECT_EQ(dialog->childAt(point), control) << point.x() << "," << point.y();
}

TEST_F(SettingsDialogTest, DesignFontsAndColours)
{
    Start();
    TForm2& f = *Form2;
    struct Look
    {
        QWidget* control;
        QPalette::ColorRole role;
        int32_t colour;
        bool bold;
    };
    const QColor standardField = QApplication::palette().color(QPalette::Base);
    const Look looks[] = {
        {f.Label1, QPalette::WindowText, Lime, false},
        {f.Label12, QPalette::WindowText, Lime, false},
        {f.GroupBox3, QPalette::WindowText, Lime, false},
        {f.GroupBox3, QPalette::Window, Black, false},
        {f.Edit1, QPalette::Text, Lime, false},
        {f.Edit1, QPalette::Base, Black, false},
        {f.Edit2, QPalette::Text, Lime, false},
        {f.Edit2, QPalette::Base, Black, false},
        {f.Edit3, QPalette::Text, Black, true},
        {f.Edit4, QPalette::Text, Black, false},
        {f.Button1, QPalette::ButtonText, Black, false},
        {f.Button2, QPalette::ButtonText, Lime, false},
        {f.Button5, QPalette::ButtonText, Lime, false},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(TextOf(look.control));
        EXPECT_EQ(look.control->palette().color(look.role), ToQtColor(look.colour));
        EXPECT_EQ(look.control->font().family(), QStringLiteral("MS Sans Serif"));
        EXPECT_EQ(look.control->font().pixelSize(), 11); // 8 points at 96 dpi
        EXPECT_EQ(look.control->font().bold(), look.bold);
    }
    EXPECT_EQ(f.Edit3->palette().color(QPalette::Base), standardField);
    EXPECT_EQ(f.Edit4->palette().color(QPalette::Base), standardField);
}

TEST_F(SettingsDialogTest, TabOrderAndNoDefaultButton)
{
    Start();
    TForm2& f = *Form2;
    const std::vector<QWidget*> expected = {f.Button1, f.Button2, f.Button3, f.Button4, f.Button5,
                                            f.Button6, f.Edit1,   f.Edit2,   f.Edit3,   f.Edit4};
    std::vector<QWidget*> chain;
    QWidget* w = f.Button1;
    do {
        if ((w->focusPolicy() & Qt::TabFocus) != 0 && w->isVisibleTo(&f))
            chain.push_back(w);
        w = w->nextInFocusChain();
    } while (w != f.Button1 && chain.size() <= expected.size());
    EXPECT_EQ(chain, expected);

    // Enter and Escape press no button, wherever the focus is.
    const std::string fileBefore = config.ReadSettings();
    for (QWidget* focus : {static_cast<QWidget*>(f.Button1), static_cast<QWidget*>(f.Button2),
                           static_cast<QWidget*>(f.Edit1), static_cast<QWidget*>(f.Edit4)})
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(focus, key);
    EXPECT_TRUE(f.Visible());
    EXPECT_EQ(config.ReadSettings(), fileBefore);
}

struct ColorCase
{
    const char* name;
    bool good;                     // the good colour's Change, else the bad colour's
    std::optional<int32_t> chosen; // nothing: Cancel
    int32_t swatch;
    std::string label;
};

void PrintTo(const ColorCase& c, std::ostream* out)
{
    *out << c.name;
}

class ColorChange : public SettingsDialogTest, public ::testing::WithParamInterface<ColorCase>
{};

TEST_P(ColorChange, FillsTheSwatchOnOkAndShowsColourTextEitherWay)
{
    const ColorCase& c = GetParam();
    Start();
    TForm2& f = *Form2;
    answers.Color(c.chosen);
    Click(c.good ? f.Button5 : f.Button6);
    EXPECT_EQ(answers.colorOpenedOn, std::vector<int32_t>{c.good ? 65280 : 16776960});
    EXPECT_EQ((c.good ? f.Panel1 : f.Panel2)->Color(), c.swatch);
    EXPECT_EQ((c.good ? f.Label14 : f.Label16)->Caption(), c.label);
    EXPECT_EQ((c.good ? f.ColorDialog1 : f.ColorDialog2).Color(), c.swatch);
    // The other colour is untouched, and nothing reaches the record before Save.
    EXPECT_EQ((c.good ? f.Label16 : f.Label14)->Caption(), c.good ? "16776960" : "65280");
    EXPECT_EQ(Record().GoodColor, 65280);
    EXPECT_EQ(Record().BadColor, 16776960);
    EXPECT_TRUE(f.Visible());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColorChange,
    ::testing::Values(ColorCase{"GoodCancelled", true, std::nullopt, 65280, "clLime"},
                      ColorCase{"BadCancelled", false, std::nullopt, 16776960, "clAqua"},
                      ColorCase{"BadPureRed", false, 0x000000FF, 0x000000FF, "clRed"},
                      ColorCase{"BadUnnamed", false, 0x00123456, 0x00123456, "$00123456"},
                      ColorCase{"GoodSkyBlue", true, 0x00F0CAA6, 0x00F0CAA6, "clSkyBlue"}),
    [](const auto& info) { return std::string(info.param.name); });

// The two font Changes: the ticker's (Button3) and the log's (Button4).
struct FontSide
{
    const char* name;
    Button* TForm2::*change;
    Label* TForm2::*nameLabel;
    Label* TForm2::*sizeLabel;
    ListBox* (*list)();
    int fontSizeLine;
    int fontNameLine;
};

void PrintTo(const FontSide& c, std::ostream* out)
{
    *out << c.name;
}

const FontSide kFontSides[] = {
    {"Ticker", &TForm2::Button3, &TForm2::Label2, &TForm2::Label4, [] { return Form1->ListBox1; },
     7, 17},
    {"Log", &TForm2::Button4, &TForm2::Label8, &TForm2::Label10, [] { return Form3->ListBox1; }, 21,
     18},
};

class FontChange : public SettingsDialogTest, public ::testing::WithParamInterface<FontSide>
{
protected:
    std::string NameShown() const { return (Form2->*GetParam().nameLabel)->Caption(); }
    std::string SizeShown() const { return (Form2->*GetParam().sizeLabel)->Caption(); }
    void Change() const { Click(Form2->*GetParam().change); }
    void Save() const { Click(Form2->Button1); }
};

TEST_P(FontChange, OkAloneLeavesTheLabelsAndSaveAppliesTheFont)
{
    Start();
    ListBox* list = GetParam().list();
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
    EXPECT_FALSE(Form2->Visible());
    const FontSpec& after = list->Font();
    EXPECT_EQ(after.name, "Arial");
    EXPECT_EQ(after.Points(), 20);
    EXPECT_EQ(after.pixelHeight, 27);
    EXPECT_EQ(after.bold, before.bold);
    EXPECT_EQ(after.italic, before.italic);
    EXPECT_EQ(after.colour, before.colour);
    // A new face takes the script the chooser shows, which stays the font's own.
    EXPECT_EQ(after.charset, before.charset);
    if (list == Form1->ListBox1) {
        EXPECT_EQ(list->ItemHeight(), LineHeight(27));
        EXPECT_EQ(Form1->ClientHeight(),
                  LineHeight(27) * static_cast<int>(Form1->ListBox1->Count()));
    } else {
        EXPECT_EQ(list->ItemHeight(), rowHeightBefore); // the log keeps its row height
    }
    const auto lines = FileLines();
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[GetParam().fontSizeLine - 1], "20");
    EXPECT_EQ(lines[GetParam().fontNameLine - 1], "Arial");
}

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
    Click(Form2->Button2);
    EXPECT_FALSE(Form2->Visible());
    Form3->Properties1Click();
    EXPECT_EQ(NameShown(), "Arial");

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
    void (*change)(TForm2& dialog);
    std::vector<std::pair<int, std::string>> lines; // line number, text
};

void PrintTo(const SaveCase& c, std::ostream* out)
{
    *out << c.name;
}

const SaveCase kSaveCases[] = {
    {"OpacityOutOfRange", [](TForm2& d) { d.Edit4->SetText("300"); }, {{6, "300"}}},
    {"OpacityHex", [](TForm2& d) { d.Edit4->SetText("$10"); }, {{6, "16"}}},
    {"Address", [](TForm2& d) { d.Edit1->SetText("localhost"); }, {{10, "localhost"}}},
    {"Port", [](TForm2& d) { d.Edit2->SetText("4242"); }, {{11, "4242"}}},
    {"BadWords", [](TForm2& d) { d.Edit3->SetText("x;;y;"); }, {{16, "y;x;"}}},
    {"Position",
     [](TForm2& d) {
         d.SetLeft(321);
         d.SetTop(-5);
     },
     {{19, "321"}, {20, "-5"}}},
    {"Unchanged",
     [](TForm2&) {},
     {{6, "200"}, {8, "65280"}, {9, "16776960"}, {16, "bad;no answer;"}}},
};

class SaveWrites : public SettingsDialogTest, public ::testing::WithParamInterface<SaveCase>
{};

TEST_P(SaveWrites, TheLinesOfTheChange)
{
    Start();
    GetParam().change(*Form2);
    Click(Form2->Button1);
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_FALSE(Form2->Visible());
    const auto lines = FileLines();
    ASSERT_EQ(lines.size(), 21u);
    for (const auto& [number, text] : GetParam().lines)
        EXPECT_EQ(lines[static_cast<std::size_t>(number - 1)], text) << "line " << number;
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveWrites, ::testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsDialogTest, SaveAppliesColoursOpacityAndBadWordsButKeepsTheFields)
{
    Start();
    TForm2& f = *Form2;
    answers.Color(0x000000FF);
    Click(f.Button6);
    Type(f.Edit4, "300");
    Type(f.Edit3, "x;;y;");
    Click(f.Button1);
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(Record().BadColor, 0x000000FF);
    EXPECT_EQ(Record().GoodColor, 65280);
    EXPECT_EQ(Record().Alpha, 300);
    EXPECT_EQ(Record().BadWordSet.List(), (BadWordList{"y", "x"}));
    EXPECT_DOUBLE_EQ(Form1->windowOpacity(), 200.0 / 255.0); // the opacity waits for a restart
    EXPECT_EQ(f.Edit3->Text(), "x;;y;");
    EXPECT_EQ(f.Edit4->Text(), "300");
    EXPECT_EQ(f.Label16->Caption(), "clRed");
}

TEST_F(SettingsDialogTest, OpacityThatIsNoIntegerStopsSaveAfterTheListener)
{
    for (const std::string text : {"abc", ""}) {
        SCOPED_TRACE("'" + text + "'");
        auto lines = DefaultLines();
        Start(lines);
        const std::string fileBefore = config.ReadSettings();
        TForm2& f = *Form2;
        answers.Color(0x000000FF);
        Click(f.Button5);
        answers.Font({"Arial", 20, false, true});
        Click(f.Button3);
        f.Edit2->SetText("4242");
        f.Edit3->SetText("other;");
        Type(f.Edit4, text);
        boxes.texts.clear();

        Click(f.Button1);
        EXPECT_EQ(boxes.texts,
                  std::vector<std::string>{"'" + text + "' is not a valid integer value."});
        EXPECT_EQ(boxes.captions, std::vector<std::string>{"Tovrelin"});
        EXPECT_TRUE(f.Visible());
        // Steps before the conversion stay in effect ...
        EXPECT_EQ(Record().GoodColor, 0x000000FF);
        EXPECT_EQ(Form1->ListBox1->Font().name, "Arial");
        EXPECT_EQ(Form1->TcpServer1.LocalPort(), "4242");
        // ... the rest never ran.
        EXPECT_EQ(Record().Alpha, 200);
        EXPECT_EQ(Form1->ListBox1->ItemHeight(), 43);
        EXPECT_EQ(Record().BadWordSet.List(), (BadWordList{"no answer", "bad"}));
        EXPECT_EQ(config.ReadSettings(), fileBefore);

        // Corrected, the next Save goes through.
        Type(f.Edit4, "255");
        Click(f.Button1);
        EXPECT_FALSE(f.Visible());
        EXPECT_EQ(Record().Alpha, 255);
        EXPECT_EQ(Record().BadWordSet.List(), BadWordList{"other"});
        program.reset();
        boxes.texts.clear();
        boxes.captions.clear();
    }
}

TEST_F(SettingsDialogTest, SettingsFileThatCannotBeCreatedHidesTheDialogAndKeepsTheList)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(config.Root() + "/vorn.ini")));
    StartWithoutWriting();
    TForm2& f = *Form2;
    const BadWordList words = Record().BadWordSet.List();
    f.Edit3->SetText("zzz;");
    f.Edit4->SetText("100");
    Click(f.Button1);
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_FALSE(f.Visible());
    EXPECT_EQ(Record().Alpha, 100);
    EXPECT_EQ(Record().BadWordSet.List(), words);
}

TEST_F(SettingsDialogTest, WriteErrorIsShownAndTheDialogStays)
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full to fail the writes";
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"),
                            QString::fromStdString(config.Root() + "/vorn.ini")));
    StartWithoutWriting();
    TForm2& f = *Form2;
    const BadWordList words = Record().BadWordSet.List();
    f.Edit3->SetText("zzz;");
    Click(f.Button1);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Disk full."});
    EXPECT_TRUE(f.Visible());
    EXPECT_EQ(Record().BadWordSet.List(), words);
}

// Every file and folder below a directory, as paths relative to it, sorted.
std::vector<std::string> Tree(const QString& root)
{
    std::vector<std::string> paths;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.push_back(QDir(root).relativeFilePath(it.next()).toStdString());
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST_F(SettingsDialogTest, ChoosersWriteNothingButTheSettingsFile)
{
    Start();
    TForm2& f = *Form2;
    for (const bool ok : {false, true}) {
        answers.Font(FontAnswer{std::nullopt, 20, true, ok});
        Click(f.Button3);
        Click(f.Button4);
        // A custom colour defined in each chooser, which is then closed with OK or Cancel.
        ColorDialog::SetTestAnswer([ok](ColorChooser& chooser) {
            chooser.DefineCustomColor(3, 0x00345678);
            chooser.SelectColor(0x00123456);
            return ok;
        });
        Click(f.Button5);
        Click(f.Button6);
    }
    // The custom colours stay with the dialogs for the run.
    EXPECT_EQ(f.ColorDialog1.CustomColor(3), 0x00345678);
    EXPECT_EQ(f.ColorDialog2.CustomColor(3), 0x00345678);
    Click(f.Button1);
    program.reset();
    const QString configHome =
        QDir(QString::fromStdString(config.Root())).absoluteFilePath(QStringLiteral(".."));
    EXPECT_EQ(Tree(QDir::cleanPath(configHome)),
              (std::vector<std::string>{"tovrelin", "tovrelin/vorn.ini"}));
}

struct ListenerCase
{
    const char* name;
    void (*change)(TForm2& dialog);
    bool listening;
};

void PrintTo(const ListenerCase& c, std::ostream* out)
{
    *out << c.name;
}

class ListenerOnSave : public SettingsDialogTest, public ::testing::WithParamInterface<ListenerCase>
{};

TEST_P(ListenerOnSave, StopsOnlyForADifferentText)
{
    Start();
    ASSERT_TRUE(WaitFor([] { return Form1->TcpServer1.ListeningPort() != 0; }));
    const uint16_t port = Form1->TcpServer1.ListeningPort();
    GetParam().change(*Form2);
    Click(Form2->Button1);
    EXPECT_FALSE(Form2->Visible());
    if (GetParam().listening) {
        EXPECT_TRUE(Form1->TcpServer1.Active());
        EXPECT_EQ(Form1->TcpServer1.ListeningPort(), port);
    } else {
        EXPECT_FALSE(Form1->TcpServer1.Active());
        EXPECT_EQ(Form1->TcpServer1.ListeningPort(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListenerOnSave,
    ::testing::Values(ListenerCase{"Unchanged", [](TForm2&) {}, true},
                      ListenerCase{"OtherPort", [](TForm2& d) { d.Edit2->SetText("4242"); }, false},
                      ListenerCase{"OtherAddress", [](TForm2& d) { d.Edit1->SetText("127.0.0.2"); },
                                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsDialogTest, CancelKeepsTypedTextForTheNextSave)
{
    Start();
    TForm2& f = *Form2;
    Type(f.Edit1, "10.1.2.3");
    Click(f.Button2);
    EXPECT_FALSE(f.Visible());
    EXPECT_EQ(Form1->TcpServer1.LocalHost(), "127.0.0.1");
    EXPECT_TRUE(Form1->TcpServer1.Active());
    EXPECT_EQ(config.ReadSettings().find("10.1.2.3"), std::string::npos);

    Form3->Properties1Click();
    EXPECT_EQ(f.Edit1->Text(), "10.1.2.3");
    Click(f.Button1);
    EXPECT_EQ(Form1->TcpServer1.LocalHost(), "10.1.2.3");
    EXPECT_EQ(FileLines().at(9), "10.1.2.3");
}

TEST_F(SettingsDialogTest, WindowCloseActsLikeCancel)
{
    Start();
    Form2->Edit4->SetText("17");
    Form2->Close();
    EXPECT_FALSE(Form2->Visible());
    EXPECT_EQ(Record().Alpha, 200);
    EXPECT_TRUE(Form1->Visible());
    EXPECT_FALSE(Application::Instance()->Terminated());
}

struct SpinCase
{
    const char* typed;
    bool up;
    bool byKey; // the arrow key in Edit4, else a click on the arrow
    const char* shown;
};

void PrintTo(const SpinCase& c, std::ostream* out)
{
    *out << "'" << c.typed << "' " << (c.up ? "up" : "down");
}

class Spinner : public SettingsDialogTest, public ::testing::WithParamInterface<SpinCase>
{};

TEST_P(Spinner, StepsByTenAndWrapsToTheOtherEnd)
{
    const SpinCase& c = GetParam();
    Start();
    TForm2& f = *Form2;
    f.Edit4->SetText(c.typed);
    if (c.byKey) {
        f.Edit4->setFocus();
        QTest::keyClick(f.Edit4, c.up ? Qt::Key_Up : Qt::Key_Down);
    } else {
        Click(c.up ? f.UpDown1->UpArrow() : f.UpDown1->DownArrow());
    }
    EXPECT_EQ(f.Edit4->Text(), c.shown);
    EXPECT_TRUE(f.Visible());
}

std::string SpinName(const ::testing::TestParamInfo<SpinCase>& info)
{
    std::string name = std::string(info.param.up ? "Up" : "Down") + "From_" +
                       (*info.param.typed != '\0' ? info.param.typed : "empty") +
                       (info.param.byKey ? "_Key" : "_Click");
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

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
    QWidget* (*control)();
    QPoint press;
    bool drags;
};

void PrintTo(const DragCase& c, std::ostream* out)
{
    *out << c.name;
}

const DragCase kDragCases[] = {
    {"Dialog", [] { return Form2->Client(); }, {100, 148}, true},
    {"GroupBox1", []() -> QWidget* { return Form2->GroupBox1; }, {190, 8}, true},
    {"GroupBox2", []() -> QWidget* { return Form2->GroupBox2; }, {190, 8}, true},
    {"GroupBox3", []() -> QWidget* { return Form2->GroupBox3; }, {300, 100}, true},
    {"GroupBox4", []() -> QWidget* { return Form2->GroupBox4; }, {20, 60}, true},
    {"GroupBox5", []() -> QWidget* { return Form2->GroupBox5; }, {300, 58}, true},
    {"Panel1", []() -> QWidget* { return Form2->Panel1; }, {8, 8}, true},
    {"Panel2", []() -> QWidget* { return Form2->Panel2; }, {8, 8}, true},
    {"Label1", []() -> QWidget* { return Form2->Label1; }, {2, 2}, false},
    {"Label14", []() -> QWidget* { return Form2->Label14; }, {2, 2}, false},
    {"Label12", []() -> QWidget* { return Form2->Label12; }, {2, 2}, false},
    {"Edit1", []() -> QWidget* { return Form2->Edit1; }, {5, 5}, false},
    {"Edit3", []() -> QWidget* { return Form2->Edit3; }, {5, 5}, false},
    {"Button2", []() -> QWidget* { return Form2->Button2; }, {5, 5}, false},
    {"Button5", []() -> QWidget* { return Form2->Button5; }, {5, 5}, false},
    {"UpDown1", []() -> QWidget* { return Form2->UpDown1->UpArrow(); }, {3, 3}, false},
};

class Drag : public SettingsDialogTest, public ::testing::WithParamInterface<DragCase>
{};

TEST_P(Drag, OnlyTheDialogTheGroupBoxesAndTheSwatchesMoveIt)
{
    const DragCase& c = GetParam();
    Start();
    QWidget* control = c.control();
    ASSERT_EQ(control->window(), Form2);
    ASSERT_EQ(Form2->childAt(control->mapTo(Form2, c.press)), control)
        << "the press must land on the control itself";
    answers.Color(std::nullopt);
    const int left = Form2->Left();
    const int top = Form2->Top();
    const QPoint delta(30, -20);
    QTest::mousePress(control, Qt::LeftButton, {}, c.press);
    QTest::mouseMove(control, c.press + delta);
    QTest::mouseRelease(control, Qt::LeftButton, {}, c.press + delta);
    const QPoint moved = c.drags ? delta : QPoint();
    EXPECT_EQ(Form2->Left(), left + moved.x());
    EXPECT_EQ(Form2->Top(), top + moved.y());
    EXPECT_FALSE(Form2->Drag().Dragging());
    EXPECT_TRUE(Form2->Visible()); // released off the buttons: no click
}

INSTANTIATE_TEST_SUITE_P(Controls, Drag, ::testing::ValuesIn(kDragCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tovrelin::test
