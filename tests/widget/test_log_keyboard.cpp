// The log from the keyboard, on the offscreen platform: a click gives it the focus, the keys move
// a selection that Shift extends, and Ctrl+C copies the selected lines as the log draws them.
#include "WidgetTestSupport.h"

#include "app/Program.h"
#include "core/Settings.h"
#include "ui/LogWindow.h"
#include "widgets/ListBox.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <gtest/gtest.h>

namespace tovrelin::test {
namespace {

class LogKeyboardTest : public ProgramTest
{
protected:
    // The log holds "line 0" (the oldest) to "line 29" above the start line: row r is
    // "line (29 - r)", row 30 the start line. Shown and active, no row selected.
    void SetUp() override
    {
        Start();
        for (int i = 0; i < 30; ++i)
            Owner()->TakeInMessage("line " + std::to_string(i));
        Log()->show();
        QApplication::setActiveWindow(Log());
        QCoreApplication::processEvents();
    }

    ListBox& Lines() { return *Log()->Lines(); }

    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&Lines(), key, modifiers);
    }
};

TEST_F(LogKeyboardTest, AClickGivesTheLogTheFocusAndSelectsTheRow)
{
    Lines().clearFocus();
    ASSERT_FALSE(Lines().hasFocus());
    QTest::mouseClick(Lines().viewport(), Qt::LeftButton, {},
                      QPoint(10, 2 * LogWindow::RowHeight + 5));
    EXPECT_TRUE(Lines().hasFocus());
    EXPECT_EQ(Lines().ItemIndex(), 2);
    // Shift and a click select from the row clicked before.
    QTest::mouseClick(Lines().viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(10, 5));
    EXPECT_EQ(Lines().Selected().first, 0);
    EXPECT_EQ(Lines().Selected().last, 2);
}

struct KeyCase
{
    const char* name;
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
    int64_t current;
    int64_t first;
    int64_t last;
};

void PrintTo(const KeyCase& c, std::ostream* out)
{
    *out << c.name;
}

class LogKeys : public LogKeyboardTest, public ::testing::WithParamInterface<KeyCase>
{};

TEST_P(LogKeys, MoveAndExtendTheSelection)
{
    const KeyCase& c = GetParam();
    Lines().setFocus();
    const int page = Lines().VisibleRows();
    ASSERT_GT(page, 1);
    ASSERT_LT(page, 20);
    for (const auto& [key, modifiers] : c.keys)
        Press(key, modifiers);
    // A page is as many rows as the view shows.
    const auto at = [page](int64_t row) { return row >= 1000 ? row - 1000 + page : row; };
    EXPECT_EQ(Lines().ItemIndex(), at(c.current));
    EXPECT_EQ(Lines().Selected().first, at(c.first));
    EXPECT_EQ(Lines().Selected().last, at(c.last));
    // The current row is in view.
    EXPECT_GE(Lines().ItemIndex(), Lines().TopIndex());
    EXPECT_LT(Lines().ItemIndex(), Lines().TopIndex() + page);
}

constexpr Qt::KeyboardModifiers None = Qt::NoModifier;
constexpr Qt::KeyboardModifiers Shift = Qt::ShiftModifier;

// Rows from 1000 on count from the end of the first page: 1000 is row `page`.
INSTANTIATE_TEST_SUITE_P(
    Keys, LogKeys,
    ::testing::Values(
        KeyCase{"DownFromNothingSelectsTheNewest", {{Qt::Key_Down, None}}, 0, 0, 0},
        KeyCase{"DownTwice", {{Qt::Key_Down, None}, {Qt::Key_Down, None}}, 1, 1, 1},
        KeyCase{"UpStopsAtTheTop",
                {{Qt::Key_Down, None}, {Qt::Key_Up, None}, {Qt::Key_Up, None}},
                0,
                0,
                0},
        KeyCase{"EndSelectsTheStartLine", {{Qt::Key_End, None}}, 30, 30, 30},
        KeyCase{"HomeAfterEnd", {{Qt::Key_End, None}, {Qt::Key_Home, None}}, 0, 0, 0},
        KeyCase{"PageDownMovesAPage",
                {{Qt::Key_Home, None}, {Qt::Key_PageDown, None}},
                1000,
                1000,
                1000},
        KeyCase{"PageUpStopsAtTheTop", {{Qt::Key_Down, None}, {Qt::Key_PageUp, None}}, 0, 0, 0},
        KeyCase{"ShiftDownExtends",
                {{Qt::Key_Down, None},
                 {Qt::Key_Down, None},
                 {Qt::Key_Down, Shift},
                 {Qt::Key_Down, Shift}},
                3,
                1,
                3},
        KeyCase{"ShiftUpExtendsAbove",
                {{Qt::Key_End, None}, {Qt::Key_Up, Shift}, {Qt::Key_Up, Shift}},
                28,
                28,
                30},
        KeyCase{"ShiftEndFromTheTop", {{Qt::Key_Home, None}, {Qt::Key_End, Shift}}, 30, 0, 30},
        KeyCase{"ShiftPageDown", {{Qt::Key_Down, None}, {Qt::Key_PageDown, Shift}}, 1000, 0, 1000},
        KeyCase{"AMoveWithoutShiftSelectsOneRowAgain",
                {{Qt::Key_Down, None}, {Qt::Key_Down, Shift}, {Qt::Key_Down, None}},
                2,
                2,
                2}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST_F(LogKeyboardTest, CtrlCCopiesTheSelectedLinesAsTheLogShowsThem)
{
    Owner()->TakeInMessage("\xcf\xf0\xe8\xe2\xe5\xf2"); // "Привет" in code page 1251
    Owner()->TakeInMessage("caf\xc3\xa9");              // UTF-8
    Lines().setFocus();
    Press(Qt::Key_Home);
    Press(Qt::Key_Down, Qt::ShiftModifier);
    Press(Qt::Key_Down, Qt::ShiftModifier);
    QApplication::clipboard()->setText(QStringLiteral("before"));
    Press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "café\nПривет\nline 29");

    // A line taken in at the top leaves the selection on its lines.
    Owner()->TakeInMessage("newer");
    QApplication::clipboard()->clear();
    Press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "café\nПривет\nline 29");

    // Nothing selected: the clipboard keeps what it held.
    Lines().SetItemIndex(-1);
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    Press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "kept");
}

// The selected rows are drawn in the highlight; the others keep their status colours.
TEST_F(LogKeyboardTest, TheSelectionIsDrawnAndTheRestKeepsItsColours)
{
    Lines().setFocus();
    Press(Qt::Key_Down);
    Press(Qt::Key_Down, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    const QImage image = Lines().viewport()->grab().toImage();
    const QColor highlight = Lines().palette().color(QPalette::Highlight);
    const auto rowHas = [&](int row, const QColor& colour) {
        for (int y = row * LogWindow::RowHeight + 2; y < (row + 1) * LogWindow::RowHeight - 2; ++y)
            for (int x = 2; x < image.width(); ++x)
                if (image.pixelColor(x, y) == colour)
                    return true;
        return false;
    };
    EXPECT_TRUE(rowHas(0, highlight));
    EXPECT_TRUE(rowHas(1, highlight));
    EXPECT_FALSE(rowHas(2, highlight));
    const int32_t good = Record().GoodColor;
    EXPECT_TRUE(rowHas(2, QColor(good & 0xFF, (good >> 8) & 0xFF, (good >> 16) & 0xFF)));
}

} // namespace
} // namespace tovrelin::test
