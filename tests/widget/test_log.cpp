// The log window on the offscreen platform: creation, insertion order, the menu, fixed rows,
// the scroll bar and row colours.
#include "WidgetTestSupport.h"

#include "app/Program.h"
#include "ui/LogWindow.h"
#include "ui/SettingsDialog.h"
#include "ui/TickerWindow.h"
#include "widgets/Application.h"

#include <QImage>
#include <QMenu>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace tovrelin::test {
namespace {

// Copies the rows from the top down, so the newest line comes first and the result can be compared
// with a plain list.
std::vector<std::string> Items(const ListBox& list)
{
    std::vector<std::string> items;
    for (std::size_t i = 0; i < list.Count(); ++i)
        items.emplace_back(list.Item(i));
    return items;
}

// The colour holds red in its lowest byte, then green, then blue. For example, 65280 is 0x00FF00,
// pure green, and 16776960 is 0xFFFF00, which gives red 0, green 255 and blue 255. One pixel that
// matches exactly is enough, while blended edge pixels do not count.
bool HasPixelOf(QWidget* widget, const QRect& rect, int32_t colour)
{
    // QWidget::grab renders the widget afresh, so a changed colour is seen without waiting for a
    // paint event.
    const QImage image = widget->grab(rect).toImage();
    const QColor wanted(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == wanted)
                return true;
    return false;
}

using LogTest = ProgramTest;

TEST_F(LogTest, CreatedFromTheSettingsWithTheStartLine)
{
    // The settings are addressed by position: 11 and 12 are the log's left and top, 13 and 14 its
    // client width and height.
    auto lines = DefaultLines();
    lines[11] = "310";
    lines[12] = "420";
    lines[13] = "333";
    lines[14] = "222";
    Start(lines);
    EXPECT_EQ(Log()->Left(), 310);
    EXPECT_EQ(Log()->Top(), 420);
    EXPECT_EQ(Log()->ClientWidth(), 333);
    EXPECT_EQ(Log()->ClientHeight(), 222);
    EXPECT_FALSE(Log()->HasCaption());
    EXPECT_TRUE(Log()->isVisible());
    EXPECT_EQ(Items(*Log()->Lines()), std::vector<std::string>{"Program started"});
    // Qt's opacity runs from 0 to 1, so an alpha of 200 out of 255 is expected as about 0.78.
    EXPECT_DOUBLE_EQ(Log()->windowOpacity(), 200.0 / 255.0);
    // The list fills the client area.
    QCoreApplication::processEvents();
    EXPECT_EQ(Log()->Lines()->geometry(), QRect(0, 0, 333, 222));
}

TEST_F(LogTest, RowsStayNineteenPixelsWhateverTheFont)
{
    for (const char* points : {"12", "20", "48", "0"}) {
        auto lines = DefaultLines();
        // Position 20 holds the log font's size in points. Even 48, far too tall for the row, and
        // 0 must leave the row height alone.
        lines[20] = points;
        Start(lines);
        EXPECT_EQ(Log()->Lines()->ItemHeight(), LogWindow::RowHeight) << points;
        EXPECT_EQ(Log()->Lines()->Font().Points(), std::atoi(points)) << points;
        // Ends this run before the next size starts another within the same test.
        program.reset();
    }
}

TEST_F(LogTest, NewestMessageComesFirst)
{
    Start();
    Owner()->TakeInMessage("M1");
    // The blanks and the tab around the text are dropped on intake, so the row reads "M2".
    Owner()->TakeInMessage("  M2\t");
    EXPECT_EQ(Items(*Log()->Lines()), (std::vector<std::string>{"M2", "M1", "Program started"}));
    // The log is not moved, resized or shown by an insertion.
    EXPECT_EQ(Log()->Left(), 300);
    EXPECT_EQ(Log()->ClientHeight(), 200);
}

TEST_F(LogTest, MenuHasItsItemsInOrder)
{
    Start();
    std::vector<std::string> captions;
    // Separators are written as "-" so that their place in the order is checked too.
    for (QAction* action : Log()->Menu()->Menu()->actions())
        captions.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    EXPECT_EQ(captions, (std::vector<std::string>{"Clear", "Properties", "-", "Exit"}));
}

// Clearing removes the start line as well, so M2 stands alone afterwards. The second clear covers
// a log that is already empty.
TEST_F(LogTest, ClearEmptiesTheLogAndLaterMessagesComeInAsBefore)
{
    Start();
    Owner()->TakeInMessage("M1");
    Log()->ClearLog();
    EXPECT_TRUE(Items(*Log()->Lines()).empty());
    Log()->ClearLog();
    EXPECT_TRUE(Items(*Log()->Lines()).empty());
    Owner()->TakeInMessage("M2");
    EXPECT_EQ(Items(*Log()->Lines()), std::vector<std::string>{"M2"});
}

TEST_F(LogTest, PropertiesShowsTheDialogAndExitEndsTheProgram)
{
    Start();
    Log()->ShowSettings();
    EXPECT_TRUE(Dialog()->isVisible());
    // Asking again while the dialog is open must leave it showing.
    Log()->ShowSettings();
    EXPECT_TRUE(Dialog()->isVisible());

    Log()->ExitProgram();
    EXPECT_TRUE(Application::Instance()->Terminated());
    EXPECT_FALSE(Owner()->Listener().Active());
}

TEST_F(LogTest, BroughtToFrontWhenHiddenIsShownWhereItWas)
{
    Start();
    // Taken before the close, so the place after reopening is compared with where the log really
    // stood.
    const QPoint place(Log()->Left(), Log()->Top());
    Log()->close();
    ASSERT_FALSE(Log()->isVisible());
    Owner()->BringLogToFront();
    EXPECT_TRUE(Log()->isVisible());
    EXPECT_EQ(QPoint(Log()->Left(), Log()->Top()), place);
    EXPECT_EQ(Items(*Log()->Lines()), std::vector<std::string>{"Program started"});
    EXPECT_FALSE(Application::Instance()->Terminated());
}

TEST_F(LogTest, CloseOnlyHidesTheLog)
{
    Start();
    Log()->close();
    EXPECT_FALSE(Log()->isVisible());
    EXPECT_FALSE(Application::Instance()->Terminated());
    // A hidden log still takes lines in, and a new line does not bring it back onto the screen.
    Owner()->TakeInMessage("still taken in");
    EXPECT_EQ(Log()->Lines()->Item(0), "still taken in");
    EXPECT_FALSE(Log()->isVisible());
}

TEST_F(LogTest, ScrollBarOnlyWhenTheRowsDoNotFit)
{
    Start();
    QCoreApplication::processEvents();
    EXPECT_FALSE(Log()->Lines()->verticalScrollBar()->isVisible());
    // 200 pixels less the sunken edge hold ten 19-pixel rows.
    for (int i = 0; i < 8; ++i)
        Owner()->TakeInMessage("m" + std::to_string(i));
    // The start line and eight messages make 9 rows, or 171 pixels, which fit. Waiting for the
    // paced repaint matters because the bar may appear only then, and an earlier check could pass
    // too soon.
    ASSERT_TRUE(Settle({&Log()->Lines()->RepaintPacer()}, Log()));
    EXPECT_FALSE(Log()->Lines()->verticalScrollBar()->isVisible());
    // Five more make 14 rows, or 266 pixels, which is more than the 200-pixel client area.
    for (int i = 0; i < 5; ++i)
        Owner()->TakeInMessage("n" + std::to_string(i));
    EXPECT_TRUE(WaitFor([] { return Log()->Lines()->verticalScrollBar()->isVisible(); }));
    EXPECT_EQ(Log()->Lines()->Item(0), "n4");
}

// The same row changes colour when the settings change, so colours must be worked out when a row
// is drawn and not stored when it comes in.
TEST_F(LogTest, RowsFollowTheBadWordList)
{
    Start();
    Owner()->TakeInMessage("Badge printed");
    QCoreApplication::processEvents();
    QWidget* view = Log()->Lines()->viewport();
    const QRect first(0, 0, 200, 19);
    EXPECT_TRUE(HasPixelOf(view, first, 16776960));
    // With no bad words left, the row takes the good colour.
    Record().BadWordSet = BadWords{};
    EXPECT_FALSE(HasPixelOf(view, first, 16776960));
    EXPECT_TRUE(HasPixelOf(view, first, 65280));
    Record().GoodColor = 0x000000FF;
    EXPECT_TRUE(HasPixelOf(view, first, 0x000000FF));
}

// Lines are appended straight to the history and committed together, which leaves the log to catch
// up with all of them in one step.
TEST_F(LogTest, AMillionRowsStayUsable)
{
    Start();
    History& history = *Owner()->LineHistory();
    for (int i = 0; i < 1'000'000; ++i)
        history.Append("message number " + std::to_string(i), Status::Good, "", 0);
    Owner()->CommitLines();
    QCoreApplication::processEvents();
    ListBox& list = *Log()->Lines();
    // The million messages and the start line.
    EXPECT_EQ(list.Count(), 1'000'001u);
    EXPECT_EQ(list.Item(0), "message number 999999");
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
    // Scrolled to the end, the topmost row in view is the count less the rows that fit. With 10
    // visible rows that would be 1,000,001 - 10 = 999,991.
    EXPECT_EQ(list.RowAt(QPoint(5, 5)), static_cast<int64_t>(list.Count()) - list.VisibleRows());
    // The last rows are drawn, the start line at the bottom, and only a few pages are held.
    EXPECT_TRUE(HasPixelOf(list.viewport(), list.viewport()->rect(), 65280));
    EXPECT_EQ(list.Item(list.Count() - 1), "Program started");
    // The bound depends only on the page limits, so it holds however long the history grows.
    EXPECT_LE(Log()->Rows().CachedRows(), HistoryView::CachePages * HistoryView::PageRows);
}

} // namespace
} // namespace tovrelin::test
