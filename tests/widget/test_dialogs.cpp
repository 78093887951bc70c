// The platform's font and colour dialogs and the controls the settings dialog is built from,
// on the offscreen platform.
#include "WidgetTestSupport.h"

#include "core/Errors.h"
#include "core/TextCodec.h"
#include "widgets/Controls.h"
#include "widgets/Dialogs.h"
#include "widgets/Guard.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace tovrelin::test {
namespace {

constexpr const char* ListedFace = "DejaVu Sans";
constexpr const char* OtherListedFace = "Liberation Serif";

// The comparison is case-sensitive, so the face must be spelled as the font database lists it.
bool Listed(const char* face)
{
    return QFontDatabase::families().contains(QString::fromUtf8(face));
}

// Takes the choosers' test answers away after each test.
class DialogTest : public ::testing::Test
{
protected:
    // The answers are static and their lambdas refer to a test's locals. Clearing them in the
    // destructor works even when an assertion ends the test early, and keeps them from reaching
    // the next one.
    ~DialogTest() override
    {
        FontDialog::SetTestAnswer(nullptr);
        ColorDialog::SetTestAnswer(nullptr);
    }
};

// Bold and italic are left as FontSpec sets them; the cases expect neither unless they ask for
// bold.
FontSpec StartFont()
{
    FontSpec font;
    font.name = ListedFace;
    font.SetPoints(12);
    font.charset = DefaultCharset; // a set no script entry offers: any script taken shows
    font.colour = 0x00123456;
    return font;
}

// One run of the font chooser: what the user does in it, whether it ends with OK, and the font
// expected after. An empty optional leaves that part of the chooser untouched. The table fills the
// fields by position, so a new field in the middle shifts every row.
struct FontCase
{
    const char* name;
    std::optional<std::string> face;
    std::optional<int> script; // picked in the script list
    bool bold = false;
    std::optional<int32_t> points;
    bool apply = false;
    bool ok = true;
    // Expected font.
    std::string expectedFace;
    int expectedCharset;
    bool expectedBold = false;
    int32_t expectedPoints = 12;
};

// Found by GoogleTest through the argument's namespace, so a failure prints the case's name
// instead of the struct's bytes.
void PrintTo(const FontCase& c, std::ostream* out)
{
    *out << c.name;
}

class FontDialogRules : public DialogTest, public ::testing::WithParamInterface<FontCase>
{};

TEST_P(FontDialogRules, TakeWhatOkAndApplyGive)
{
    if (!Listed(ListedFace) || !Listed(OtherListedFace))
        GTEST_SKIP() << "the test faces are not installed";
    const FontCase& c = GetParam();
    FontDialog dialog;
    dialog.SetFont(StartFont());
    int applied = 0;
    ConnectGuarded(&dialog, &FontDialog::Applied, &dialog, [&] { ++applied; });
    // Stands in for the user: Execute hands it the chooser, and what it returns decides between OK
    // and Cancel. Apply comes last, so it takes in all the choices made before it.
    FontDialog::SetTestAnswer([&](FontChooser& chooser) {
        if (c.face)
            chooser.SelectFace(*c.face);
        if (c.script) {
            EXPECT_TRUE(chooser.PickScript(*c.script));
        }
        if (c.bold)
            chooser.SelectStyle(true, false);
        if (c.points)
            chooser.SelectSize(*c.points);
        if (c.apply)
            chooser.PressApply();
        return c.ok;
    });
    // The result follows the closing button alone: Cancel gives false even when an Apply has
    // already changed the font.
    EXPECT_EQ(dialog.Execute(), c.ok);
    EXPECT_EQ(applied, c.apply ? 1 : 0);
    const FontSpec& font = dialog.Font();
    EXPECT_EQ(font.name, c.expectedFace);
    EXPECT_EQ(font.charset, c.expectedCharset);
    EXPECT_EQ(font.bold, c.expectedBold);
    EXPECT_EQ(font.Points(), c.expectedPoints);
    EXPECT_FALSE(font.italic);
    EXPECT_EQ(font.colour, 0x00123456); // the colour is never the chooser's
}

// OK and Apply differ in the script. With another face and no script picked, OK takes the one the
// chooser shows, AnsiCharset, while Apply leaves DefaultCharset. So ApplyThenCancelKeepsTheApply
// ends with DefaultCharset and ApplyThenOk with AnsiCharset. When the face stays the same, even in
// another case, OK leaves the script alone too.
const FontCase kFontCases[] = {
    {"OkUnchanged", {}, {}, false, {}, false, true, ListedFace, DefaultCharset},
    {"OkSameFaceOtherCase", "dejavu sans", {}, false, {}, false, true, ListedFace, DefaultCharset},
    {"OkOtherFaceTakesTheScriptShown",
     OtherListedFace,
     {},
     false,
     {},
     false,
     true,
     OtherListedFace,
     AnsiCharset},
    {"OkPickedScript", {}, RussianCharset, false, {}, false, true, ListedFace, RussianCharset},
    {"OkBoldAndSize", {}, {}, true, 20, false, true, ListedFace, DefaultCharset, true, 20},
    {"Cancel", OtherListedFace, RussianCharset, true, 20, false, false, ListedFace, DefaultCharset},
    {"ApplyThenCancelKeepsTheApply",
     OtherListedFace,
     {},
     true,
     20,
     true,
     false,
     OtherListedFace,
     DefaultCharset,
     true,
     20},
    {"ApplyTakesOnlyAPickedScript",
     {},
     GreekCharset,
     false,
     {},
     true,
     false,
     ListedFace,
     GreekCharset},
    {"ApplyThenOk", OtherListedFace, {}, false, {}, true, true, OtherListedFace, AnsiCharset},
};

// The names become part of the test names, so each must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FontDialogRules, ::testing::ValuesIn(kFontCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, FontChooserOpensOnTheFontAndOffersTheFacesScripts)
{
    if (!Listed(ListedFace))
        GTEST_SKIP() << "the test face is not installed";
    FontSpec font = StartFont();
    // The face is matched whatever its case: Face() gives the listed spelling, while OpenedFace()
    // keeps the one passed in.
    font.name = "dejavu SANS";
    font.bold = true;
    font.charset = RussianCharset;
    FontChooser chooser(font, nullptr);
    EXPECT_EQ(chooser.Face(), ListedFace);
    EXPECT_EQ(chooser.OpenedFace(), "dejavu SANS");
    EXPECT_EQ(chooser.Points(), 12);
    // 400 is the normal weight, so anything above it shows that bold was taken over.
    EXPECT_GT(chooser.Weight(), 400);
    EXPECT_FALSE(chooser.Italic());
    EXPECT_EQ(chooser.Charset(), RussianCharset);
    // Opening on a script does not count as picking it, a difference that Apply depends on.
    EXPECT_FALSE(chooser.ScriptPicked());
    const std::vector<int> scripts = chooser.Scripts();
    for (const int charset : {AnsiCharset, EastEuropeCharset, RussianCharset, GreekCharset})
        EXPECT_NE(std::find(scripts.begin(), scripts.end(), charset), scripts.end()) << charset;
    // A script that isn't offered is refused and does not set the picked state either.
    EXPECT_FALSE(chooser.PickScript(12345));
    EXPECT_FALSE(chooser.ScriptPicked());
}

// The modal chooser itself: its Apply button runs the Apply event while it stays open.
TEST_F(DialogTest, ModalFontChooserHasAnApplyButton)
{
    FontDialog dialog;
    dialog.SetFont(StartFont());
    int applied = 0;
    bool openDuringApply = false;
    ConnectGuarded(&dialog, &FontDialog::Applied, &dialog, [&] {
        ++applied;
        openDuringApply = QApplication::activeModalWidget() != nullptr;
    });
    // Execute blocks in an event loop of its own, so the test acts from a timer started
    // beforehand, which ticks inside that loop until the chooser is the active modal widget.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* chooser = dynamic_cast<FontChooser*>(QApplication::activeModalWidget());
        if (chooser == nullptr)
            return;
        // Stopped before the clicks, so that no later tick acts on the chooser again.
        poll.stop();
        auto* buttons = chooser->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        chooser->SelectSize(30);
        // Apply has to come before Cancel, which closes the chooser and ends Execute. The applied
        // size of 30 outlives the cancel.
        QTest::mouseClick(buttons->button(QDialogButtonBox::Apply), Qt::LeftButton);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    });
    poll.start();
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(applied, 1);
    EXPECT_TRUE(openDuringApply);
    EXPECT_EQ(dialog.Font().Points(), 30);
}

TEST_F(DialogTest, ModalColorChooserReturnsTheChosenColour)
{
    ColorDialog dialog;
    dialog.SetColor(0x0000FF00);
    // No colour used here is negative, so -1 left at the end would mean that the poll never met
    // the chooser.
    int32_t openedOn = -1;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* chooser = dynamic_cast<ColorChooser*>(QApplication::activeModalWidget());
        if (chooser == nullptr)
            return;
        poll.stop();
        // Read before SelectColor, which would replace the colour the chooser opened on.
        openedOn = chooser->Color();
        chooser->SelectColor(0x00123456);
        chooser->accept();
    });
    poll.start();
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(openedOn, 0x0000FF00);
    EXPECT_EQ(dialog.Color(), 0x00123456);
}

TEST_F(DialogTest, ColorDialogTakesTheColourOnOkOnly)
{
    ColorDialog dialog;
    dialog.SetColor(0x0000FF00);
    // Cancel goes first: the second round expects the chooser to open on 0x0000FF00 again, which
    // holds only if the cancelled choice was dropped.
    for (const bool ok : {false, true}) {
        ColorDialog::SetTestAnswer([ok](ColorChooser& chooser) {
            EXPECT_EQ(chooser.Color(), 0x0000FF00);
            chooser.SelectColor(0x000000FF);
            return ok;
        });
        EXPECT_EQ(dialog.Execute(), ok);
        EXPECT_EQ(dialog.Color(), ok ? 0x000000FF : 0x0000FF00);
    }
}

TEST_F(DialogTest, EachColorDialogKeepsTheCustomColoursOfItsOkChoosers)
{
    ColorDialog first;
    ColorDialog second;
    const auto define = [](int index, int32_t colour, bool ok) {
        // Captures by value, because the answer runs in a later Execute, when the parameters of
        // define are gone.
        ColorDialog::SetTestAnswer([=](ColorChooser& chooser) {
            chooser.DefineCustomColor(index, colour);
            return ok;
        });
    };
    define(0, 0x00010203, true);
    first.Execute();
    // Slot 1 is defined in a cancelled chooser, while slot 0 keeps the colour from the OK before
    // it.
    define(1, 0x00040506, false);
    first.Execute();
    EXPECT_EQ(first.CustomColor(0), 0x00010203);
    EXPECT_EQ(first.CustomColor(1), 0x00FFFFFF); // defined in a cancelled chooser

    std::vector<int32_t> seen;
    // Records what a chooser starts with and cancels, so looking changes nothing in either dialog.
    ColorDialog::SetTestAnswer([&](ColorChooser& chooser) {
        seen = {chooser.CustomColor(0), chooser.CustomColor(1)};
        return false;
    });
    second.Execute();
    // The second dialog still has white, the value of an undefined slot, so custom colours are
    // held per dialog and not shared.
    EXPECT_EQ(seen, (std::vector<int32_t>{0x00FFFFFF, 0x00FFFFFF}));
    first.Execute();
    EXPECT_EQ(seen, (std::vector<int32_t>{0x00010203, 0x00FFFFFF}));
}

TEST_F(DialogTest, EditKeepsTheBytesItWasGivenUntilTheUserTypes)
{
    Edit edit(nullptr, 0, 0, 100, 21);
    // These bytes are "привет" in code page 1251. The field shows them decoded, but Text() returns
    // the original bytes as long as nothing is typed.
    const std::string cp1251 = "\xEF\xF0\xE8\xE2\xE5\xF2;bad;"; // not UTF-8
    edit.SetText(cp1251);
    EXPECT_EQ(edit.text(), QString::fromUtf8("привет;bad;"));
    EXPECT_EQ(edit.Text(), cp1251);
    edit.setFocus();
    // Moves the cursor to the end without selecting, so the typed letter is appended and replaces
    // nothing.
    edit.end(false);
    QTest::sendKeyEvent(QTest::Click, &edit, Qt::Key_unknown, QString::fromUtf8("ё"),
                        Qt::NoModifier);
    // After typing, Text() gives the whole shown text in UTF-8, including the part that was set as
    // code page 1251.
    EXPECT_EQ(edit.Text(), "привет;bad;ё");
}

TEST_F(DialogTest, ButtonClickRunsThroughTheDefaultErrorHandler)
{
    MessageBoxes boxes;
    Button button(nullptr, 0, 0, 75, 25, "Save");
    // ConnectGuarded catches what the slot throws, so the exception does not pass through Qt's
    // event handling; the box shows its message with a full stop added.
    ConnectGuarded(&button, &Button::clicked, &button, [] { throw Error("Broken"); });
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Broken."});
    EXPECT_FALSE(button.autoDefault());
    EXPECT_FALSE(button.isDefault());
}

TEST_F(DialogTest, UpDownWithoutAFieldWrapsItsPosition)
{
    UpDown spinner(nullptr, 0, 0, 16, 21);
    spinner.SetRange(0, 255);
    spinner.SetIncrement(10);
    // Setting a position clamps it, 300 to 255, whereas a step past either end wraps: up from 255
    // gives 0 and not 10 (nor 265), and down from 0 gives 255. The next step down is an ordinary
    // one, to 245.
    spinner.SetPosition(300);
    EXPECT_EQ(spinner.Position(), 255);
    spinner.StepUp();
    EXPECT_EQ(spinner.Position(), 0);
    spinner.StepDown();
    EXPECT_EQ(spinner.Position(), 255);
    spinner.StepDown();
    EXPECT_EQ(spinner.Position(), 245);
}

} // namespace
} // namespace tovrelin::test
