// The ticker window on the offscreen platform: start-up geometry, expiry, the mouse, the
// context menu, row colours and the failures of its creation.
#include "WidgetTestSupport.h"

#include "app/Program.h"
#include "ui/LogWindow.h"
#include "ui/SettingsDialog.h"
#include "ui/TickerWindow.h"
#include "widgets/Application.h"
#include "widgets/FramePacer.h"
#include "widgets/Screen.h"
#include "widgets/StorePixels.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tovrelin::test {
namespace {

constexpr int32_t Green = 65280;   // the default good colour
constexpr int32_t Cyan = 16776960; // the default bad colour

// Counts the pixels of a colour (0x00BBGGRR) in a rectangle of a picture.
int PixelsOf(const QImage& image, const QRect& rect, int32_t colour)
{
    const QColor wanted(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    const QRect area = rect & image.rect();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) == wanted)
                ++count;
    return count;
}

int PixelsOf(QWidget* widget, const QRect& rect, int32_t colour)
{
    const QImage image = widget->grab(rect).toImage();
    return PixelsOf(image, image.rect(), colour);
}

// What the window shows: its backing store, as the window system is sent it.
QImage Picture(const QWidget& window)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// What the window shows of the ticker's list is what a paint of the list draws afresh.
bool ShowsItsRows(TickerWindow& ticker)
{
    QWidget* view = ticker.Lines()->viewport();
    const QRect shown = view->visibleRegion().boundingRect();
    const QImage fresh = view->grab(shown).toImage().convertToFormat(QImage::Format_RGB32);
    return Picture(ticker).copy(shown.translated(view->mapTo(&ticker, QPoint(0, 0)))) == fresh;
}

std::vector<std::string> Items(const ListBox& list)
{
    std::vector<std::string> items;
    for (std::size_t i = 0; i < list.Count(); ++i)
        items.emplace_back(list.Item(i));
    return items;
}

using TickerTest = ProgramTest;

TEST_F(TickerTest, AnExpiryAheadOfTheWindowsResizeMovesOnlyWhatTheWindowShows)
{
    Start();
    TickerWindow& ticker = *Ticker();
    // The rows move in the window's own pixels, as on X11; both pacers wait for the test's
    // clock, which starts where theirs stands so that what they have timed stays in order.
    StorePixels::Of(&ticker)->AssumeOpaqueImageStore();
    const auto now = std::make_shared<int64_t>(FramePacer::SteadyClock());
    ticker.GeometryPacer().SetClock([now] { return *now; });
    ticker.Lines()->RepaintPacer().SetClock([now] { return *now; });
    const auto settle = [&] {
        *now += 1000;
        ASSERT_TRUE(
            SettleAtClock({&ticker.GeometryPacer(), &ticker.Lines()->RepaintPacer()}, &ticker));
    };
    for (int i = 0; i < 4; ++i) {
        ticker.AppendLine("row " + std::to_string(i));
        ticker.FitTickerHeight();
    }
    settle();
    ASSERT_EQ(ticker.height(), 5 * 43 + 8);
    // The frame's grey border lies only along the window's edges.
    const auto borderInside = [&] {
        const QImage picture =
            QGuiApplication::primaryScreen()->grabWindow(ticker.winId()).toImage();
        int count = 0;
        for (int y = 4; y < picture.height() - 4; ++y)
            for (int x = 4; x < picture.width() - 4; ++x)
                if (picture.pixelColor(x, y) == QColor(0x80, 0x80, 0x80))
                    ++count;
        return count;
    };
    ASSERT_EQ(borderInside(), 0);
    ASSERT_TRUE(ShowsItsRows(ticker));

    // Two lines come and the oldest goes before the window is resized: the list, a row taller
    // than the window, reaches past the client area when its rows move up, and only the part
    // the window shows may move (below it, the store holds the frame).
    ticker.AppendLine("row 4");
    ticker.AppendLine("row 5");
    ticker.FitTickerHeight();
    ticker.ExpireOldestLine();
    QCoreApplication::processEvents(); // the list's layout
    ASSERT_GT(ticker.Lines()->height(), ticker.height() - 8);
    ticker.Lines()->RepaintPacer().Fire();
    EXPECT_EQ(ticker.height(), 5 * 43 + 8);
    EXPECT_EQ(borderInside(), 0);
    EXPECT_TRUE(ShowsItsRows(ticker));

    settle();
    EXPECT_EQ(ticker.height(), 6 * 43 + 8);
    EXPECT_EQ(borderInside(), 0);
    EXPECT_TRUE(ShowsItsRows(ticker));
}

// A flood's oldest lines, above the screen, go at once past the ticker's bounds (lines, then
// bytes); the lines that can be on the screen stay, newest last.
TEST_F(TickerTest, AFloodKeepsTheTickerWithinItsBounds)
{
    Start();
    StoreListBox& lines = *Ticker()->Lines();
    const std::size_t total = TickerWindow::KeptLines + 5;
    for (std::size_t i = 1; i < total; ++i) // the start line is the first
        Ticker()->AppendLine("line " + std::to_string(i));
    EXPECT_EQ(lines.Count(), TickerWindow::KeptLines);
    EXPECT_EQ(lines.Item(0), "line 5");
    EXPECT_EQ(lines.Item(lines.Count() - 1), "line " + std::to_string(total - 1));

    const std::string big(std::size_t{1} << 20, 'x');
    for (int i = 0; i < 100; ++i)
        Ticker()->AppendLine(big);
    EXPECT_LE(lines.Rows().Bytes(), std::max(TickerWindow::KeptBytes, 64 * big.size()));
    const auto seen =
        static_cast<std::size_t>(VirtualDesktopSize().height() / lines.ItemHeight()) + 1;
    EXPECT_GE(lines.Count(),
              std::min<std::size_t>(std::max(seen, TickerWindow::AlwaysKeptLines), 100));
    EXPECT_EQ(lines.Item(lines.Count() - 1).size(), big.size());
}

TEST_F(TickerTest, StartsWithTheStartLineOneRowHigh)
{
    Start();
    EXPECT_EQ(Ticker()->Left(), 10);
    EXPECT_EQ(Ticker()->Top(), 10);
    EXPECT_EQ(Ticker()->OuterWidth(), 800);
    EXPECT_FALSE(Ticker()->HasCaption());
    EXPECT_EQ(Ticker()->Lines()->ItemHeight(), 43); // 26 points at 96 dpi
    EXPECT_EQ(Ticker()->ClientHeight(), 43);
    EXPECT_EQ(Ticker()->Lines()->width(), Ticker()->ClientWidth());
    EXPECT_EQ(Items(*Ticker()->Lines()), std::vector<std::string>{"Program started"});
    EXPECT_TRUE(Ticker()->isVisible());
    EXPECT_TRUE(Ticker()->ExpiryTimer()->Enabled());
    EXPECT_EQ(Ticker()->ExpiryTimer()->Interval(), 10000u);
    EXPECT_TRUE(Owner()->Listener().Active());
    EXPECT_NE(Owner()->Listener().ListeningPort(), 0);
    EXPECT_DOUBLE_EQ(Ticker()->windowOpacity(), 200.0 / 255.0);
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(Application::Instance()->MainForm(), Ticker());
}

TEST_F(TickerTest, LineHeightFollowsTheFontSize)
{
    struct Case
    {
        const char* points;
        int lineHeight;
    };
    for (const Case c : {Case{"10", 16}, Case{"12", 20}, Case{"16", 26}, Case{"20", 33},
                         Case{"36", 60}, Case{"0", 96}, Case{"-26", 43}}) {
        auto lines = DefaultLines();
        lines[6] = c.points;
        Start(lines);
        EXPECT_EQ(Ticker()->Lines()->ItemHeight(), c.lineHeight) << c.points << " points";
        program.reset();
    }
}

TEST_F(TickerTest, ExpiryRemovesTheOldestLineThenHides)
{
    Start();
    Ticker()->Lines()->Delete(0);
    for (const char* line : {"L1", "L2", "L3"})
        Owner()->TakeInMessage(line);
    ASSERT_EQ(Items(*Ticker()->Lines()), (std::vector<std::string>{"L1", "L2", "L3"}));
    EXPECT_EQ(Ticker()->ClientHeight(), 3 * 43);

    Ticker()->ExpiryTimer()->Fire();
    EXPECT_EQ(Items(*Ticker()->Lines()), (std::vector<std::string>{"L2", "L3"}));
    EXPECT_EQ(Ticker()->ClientHeight(), 2 * 43);
    EXPECT_TRUE(Ticker()->isVisible());
    EXPECT_TRUE(Ticker()->ExpiryTimer()->Enabled());

    Ticker()->ExpiryTimer()->Fire();
    EXPECT_EQ(Items(*Ticker()->Lines()), std::vector<std::string>{"L3"});
    EXPECT_TRUE(Ticker()->isVisible());

    Ticker()->ExpiryTimer()->Fire();
    EXPECT_TRUE(Items(*Ticker()->Lines()).empty());
    EXPECT_FALSE(Ticker()->isVisible());
    EXPECT_FALSE(Ticker()->ExpiryTimer()->Enabled());
    EXPECT_EQ(Ticker()->ClientHeight(), 0);

    // An expiry with no lines removes nothing and leaves the ticker hidden.
    Ticker()->ExpiryTimer()->Fire();
    EXPECT_FALSE(Ticker()->isVisible());
    EXPECT_FALSE(Ticker()->ExpiryTimer()->Enabled());
}

TEST_F(TickerTest, MessageShowsAHiddenTickerWithAllItsLines)
{
    Start();
    Ticker()->hide();
    ASSERT_FALSE(Ticker()->isVisible());
    Owner()->TakeInMessage("next");
    EXPECT_TRUE(Ticker()->isVisible());
    EXPECT_EQ(Items(*Ticker()->Lines()), (std::vector<std::string>{"Program started", "next"}));
    EXPECT_EQ(Ticker()->ClientHeight(), 2 * 43);
}

TEST_F(TickerTest, MousePressFreezesExpiryUntilTheNextMessage)
{
    Start();
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        Ticker()->ExpiryTimer()->SetEnabled(true);
        Ticker()->ShowAndActivate();
        QTest::mousePress(Ticker()->Lines()->viewport(), button, {}, QPoint(20, 10));
        QTest::mouseRelease(Ticker()->Lines()->viewport(), button, {}, QPoint(20, 10));
        EXPECT_FALSE(Ticker()->ExpiryTimer()->Enabled()) << button;
    }
    // The release does not enable it again; the next message does.
    Owner()->TakeInMessage("m");
    EXPECT_TRUE(Ticker()->ExpiryTimer()->Enabled());
}

TEST_F(TickerTest, ContextMenuHidesTheTickerAndKeepsLinesAndTimer)
{
    Start();
    ASSERT_TRUE(Ticker()->ExpiryTimer()->Enabled());
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5),
                            Ticker()->Lines()->viewport()->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(Ticker()->Lines()->viewport(), &event);
    EXPECT_FALSE(Ticker()->isVisible());
    EXPECT_EQ(Ticker()->Lines()->Count(), 1u);
    EXPECT_TRUE(Ticker()->ExpiryTimer()->Enabled()); // from the keyboard a running timer runs on
}

TEST_F(TickerTest, RowsTakeTheColourOfTheirStatusAtEveryDrawing)
{
    Start();
    Owner()->TakeInMessage("all fine");
    Owner()->TakeInMessage("NO ANSWER from host");
    QCoreApplication::processEvents();
    QWidget* view = Ticker()->Lines()->viewport();
    const QRect row0(0, 0, 300, 43), row1(0, 43, 300, 43), row2(0, 86, 300, 43);
    EXPECT_GT(PixelsOf(view, row1, Green), 50);
    EXPECT_EQ(PixelsOf(view, row1, Cyan), 0);
    EXPECT_GT(PixelsOf(view, row2, Cyan), 50);

    // A new bad-word list recolours the rows at their next repaint.
    Record().BadWordSet = BadWords({"fine"});
    EXPECT_GT(PixelsOf(view, row1, Cyan), 50);
    EXPECT_GT(PixelsOf(view, row2, Green), 50);
    EXPECT_GT(PixelsOf(view, row0, Green), 50);
}

TEST_F(TickerTest, LongLineIsCutAtTheRightEdge)
{
    Start();
    Owner()->TakeInMessage(std::string(5'000'000, 'W') + " bad");
    QCoreApplication::processEvents();
    const QRect row(0, 43, Ticker()->Lines()->viewport()->width(), 43);
    // Drawn in the bad colour, in one line: nothing spills into a second row.
    EXPECT_GT(PixelsOf(Ticker()->Lines()->viewport(), row, Cyan), 100);
    EXPECT_EQ(Ticker()->Lines()->Item(1).size(), 5'000'004u);
}

TEST_F(TickerTest, WindowStopsAtTheScreensBottomEdgeButRecordsTheFullHeight)
{
    Start();
    for (int i = 0; i < 200; ++i)
        Owner()->TakeInMessage("line " + std::to_string(i));
    EXPECT_EQ(Ticker()->Lines()->ListHeight(), 201 * 43);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(Ticker()->Top() + Ticker()->OuterHeight(), area.bottom() + 1);
}

// Lines come until the ticker would reach past the bottom edge of the screen's available area,
// then expire until it fits again. While it fits it is exactly as tall as its lines; beyond, the
// window stops at that edge and its bottom row is the newest line, whatever cuts the top row;
// an expiry of a line above the window then changes nothing on the screen. Both pacers run in
// either order; the rows move in the window's own pixels, as on X11.
TEST_F(TickerTest, StopsAtTheScreensBottomEdgeWithItsNewestLineShownUntilItFitsAgain)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    constexpr int Row = 43;
    constexpr int Frame = Form::FrameWidth;
    struct Case
    {
        int top;
        bool resizeFirst;
    };
    // The top row cut through, none cut (a room of exactly 12 rows), and a short room.
    for (const Case c : {Case{10, false}, Case{area.bottom() + 1 - 2 * Frame - 12 * Row, true},
                         Case{area.bottom() - 7 * Row, false}}) {
        SCOPED_TRACE("top " + std::to_string(c.top));
        auto lines = DefaultLines();
        lines[3] = std::to_string(c.top);
        lines[15] = "bad;";
        Start(lines);
        TickerWindow& ticker = *Ticker();
        ListBox& list = *ticker.Lines();
        QWidget* view = list.viewport();
        StorePixels::Of(&ticker)->AssumeOpaqueImageStore();
        ticker.ExpiryTimer()->SetEnabled(false);
        const int room = area.bottom() + 1 - c.top - 2 * Frame;
        const auto settle = [&] {
            QCoreApplication::processEvents(); // the list's layout
            for (int i = 0; i < 3; ++i) {
                if (c.resizeFirst && ticker.GeometryPacer().Pending())
                    ticker.GeometryPacer().Fire();
                if (list.RepaintPacer().Pending())
                    list.RepaintPacer().Fire();
                if (ticker.GeometryPacer().Pending())
                    ticker.GeometryPacer().Fire();
                QCoreApplication::processEvents();
            }
        };
        // Line k is bad when k is odd; the start line, line 0, is good.
        const auto lineText = [](int k) {
            return "line " + std::to_string(k) + (k % 2 == 1 ? " bad" : "");
        };
        int newest = 0;
        const auto expectGeometry = [&](const std::string& what) {
            SCOPED_TRACE(what);
            settle();
            const int n = static_cast<int>(list.Count());
            const bool fits = n * Row <= room;
            EXPECT_EQ(list.ListHeight(), n * Row);
            EXPECT_EQ(ticker.ClientHeight(), fits ? n * Row : room);
            EXPECT_EQ(ticker.geometry(), QRect(ticker.Left(), c.top, ticker.OuterWidth(),
                                               ticker.ClientHeight() + 2 * Frame));
            if (!fits) {
                EXPECT_EQ(ticker.geometry().bottom(), area.bottom());
            }
            EXPECT_EQ(list.TopIndex(), fits ? 0 : n - (room + Row - 1) / Row);
            EXPECT_FALSE(list.verticalScrollBar()->isVisible());
            // The newest line is the list's bottom row, and the list's bottom the client's.
            EXPECT_EQ(list.RowAt(QPoint(0, view->height() - 1)), n - 1);
            EXPECT_EQ(view->mapTo(&ticker, QPoint(0, view->height())).y(),
                      Frame + ticker.ClientHeight());
            EXPECT_TRUE(ShowsItsRows(ticker));
            // On the screen: the window's bottom row in the newest line's colour.
            const QImage picture = Picture(ticker);
            const QRect bottomRow(Frame, Frame + ticker.ClientHeight() - Row, 300, Row);
            EXPECT_GT(PixelsOf(picture, bottomRow, newest % 2 == 1 ? Cyan : Green), 50);
            EXPECT_EQ(PixelsOf(picture, bottomRow, newest % 2 == 1 ? Green : Cyan), 0);
        };
        settle();
        const int fitting = room / Row;
        while (static_cast<int>(list.Count()) < fitting + 3) {
            ++newest;
            Owner()->TakeInMessage(lineText(newest));
            expectGeometry(std::to_string(list.Count()) + " lines");
        }
        while (static_cast<int>(list.Count()) > fitting - 1) {
            const bool above = static_cast<int>(list.Count() - 1) * Row > room;
            const QImage before = Picture(ticker);
            ticker.ExpireOldestLine();
            expectGeometry("an expiry to " + std::to_string(list.Count()) + " lines");
            if (above) {
                EXPECT_TRUE(Picture(ticker) == before) << "an expiry above the window";
            }
        }
        program.reset();
    }
}

TEST_F(TickerTest, ZeroIntervalNeverFires)
{
    auto lines = DefaultLines();
    lines[4] = "0";
    Start(lines);
    EXPECT_TRUE(Ticker()->ExpiryTimer()->Enabled());
    EXPECT_FALSE(Ticker()->ExpiryTimer()->Running());
}

TEST_F(TickerTest, BadSettingsLineIsReportedAndTheRestOfCreationSkipped)
{
    auto lines = DefaultLines();
    lines[0] = "abc";
    Start(lines);
    ASSERT_EQ(boxes.texts, std::vector<std::string>{"'abc' is not a valid integer value."});
    EXPECT_EQ(boxes.captions, std::vector<std::string>{"Tovrelin"});
    EXPECT_TRUE(Ticker()->isVisible());
    EXPECT_EQ(Ticker()->Lines()->Count(), 0u);
    EXPECT_FALSE(Owner()->Listener().Active());
    EXPECT_FALSE(Ticker()->ExpiryTimer()->Enabled());
    EXPECT_DOUBLE_EQ(Ticker()->windowOpacity(), 1.0);
    ASSERT_NE(Log(), nullptr);
    EXPECT_TRUE(Log()->isVisible());
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_FALSE(Dialog()->isVisible());
}

TEST_F(TickerTest, BadPortIsReportedAfterTheStartLine)
{
    auto lines = DefaultLines();
    lines[10] = "no-such-service";
    Start(lines, false);
    ASSERT_EQ(boxes.texts,
              std::vector<std::string>{"'no-such-service' is not a valid integer value."});
    EXPECT_EQ(Items(*Ticker()->Lines()), std::vector<std::string>{"Program started"});
    EXPECT_TRUE(Ticker()->isVisible());
    EXPECT_FALSE(Ticker()->ExpiryTimer()->Enabled());
    EXPECT_EQ(Owner()->Listener().ListeningPort(), 0);
}

TEST_F(TickerTest, CloseWritesTheSettingsAndEndsTheProgram)
{
    Start();
    Ticker()->close();
    EXPECT_TRUE(Application::Instance()->Terminated());
    EXPECT_FALSE(Owner()->Listener().Active());
    const std::string written = config.ReadSettings();
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 21);
}

} // namespace
} // namespace tovrelin::test
