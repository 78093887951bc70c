// What a list repaints when a row comes in at the top of the log or leaves the top of a full
// ticker, and what its window's backing store then holds: the drawn rows move by a blit, only
// the uncovered row is painted, and every visible row shows its own line in its colour.
#include "WidgetTestSupport.h"

#include "platform/ListBox.h"
#include "ui/Globals.h"
#include "ui/LogWindow.h"
#include "ui/TickerWindow.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QPaintEvent>
#include <QScreen>

#include <gtest/gtest.h>

#include <string>

namespace tovrelin::test {
namespace {

constexpr int32_t Green = 65280;   // the default good colour
constexpr int32_t Cyan = 16776960; // the default bad colour
constexpr const char* BadWord = "bad";

// Line k: good when k is even, bad when odd.
std::string Line(int k)
{
    return "line " + std::to_string(k) + (k % 2 == 1 ? " bad" : "");
}

// Collects the regions a widget is asked to paint.
class PaintRecorder : public QObject
{
public:
    explicit PaintRecorder(QWidget* widget) { widget->installEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

// Pixels of a colour in a rectangle of a window's backing store (what the window system is
// sent), in the list viewport's coordinates.
int StorePixelsOf(ListBox& list, const QRect& rect, int32_t colour)
{
    QWidget* view = list.viewport();
    const auto* store = dynamic_cast<const QImage*>(view->window()->backingStore()->paintDevice());
    if (store == nullptr)
        return -1;
    const QRect inStore(view->mapTo(view->window(), rect.topLeft()), rect.size());
    const QColor wanted(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    int count = 0;
    for (int y = inStore.top(); y <= inStore.bottom(); ++y)
        for (int x = inStore.left(); x <= inStore.right(); ++x)
            if (store->pixelColor(x, y) == wanted)
                ++count;
    return count;
}

// Every whole visible row of the list shows, in the store, line firstLine + step * row in its
// status colour and nothing of the other colour.
void ExpectRows(ListBox& list, int firstLine, int step, const char* what)
{
    const int height = list.ItemHeight();
    const int rows = list.viewport()->height() / height;
    for (int r = 0; r < rows; ++r) {
        const int k = firstLine + step * r;
        const int32_t wanted = k % 2 == 1 ? Cyan : Green;
        const int32_t other = k % 2 == 1 ? Green : Cyan;
        const QRect row(0, r * height, 200, height);
        EXPECT_GT(StorePixelsOf(list, row, wanted), 20) << what << ", row " << r;
        EXPECT_EQ(StorePixelsOf(list, row, other), 0) << what << ", row " << r;
    }
}

using RepaintTest = ProgramTest;

TEST_F(RepaintTest, InsertAtTheTopOfTheLogPaintsOneRow)
{
    auto lines = DefaultLines();
    lines[15] = std::string(BadWord) + ";";
    Start(lines);
    ListBox& log = *g_log->Lines();
    for (int k = 0; k < 30; ++k)
        g_log->InsertLine(Line(k));
    ASSERT_TRUE(WaitFor([&] { return StorePixelsOf(log, QRect(0, 0, 200, 19), Cyan) > 20; }));
    ExpectRows(log, 29, -1, "after 30 inserts");

    PaintRecorder recorder(log.viewport());
    g_log->InsertLine(Line(30));
    ASSERT_TRUE(WaitFor([&] { return !recorder.painted.isEmpty(); }));
    ASSERT_TRUE(WaitFor([&] { return StorePixelsOf(log, QRect(0, 0, 200, 19), Green) > 20; }));
    EXPECT_EQ(recorder.painted, QRegion(0, 0, log.viewport()->width(), log.ItemHeight()));
    ExpectRows(log, 30, -1, "after one more insert");
}

TEST_F(RepaintTest, ExpiryOnAFullTickerPaintsTheUncoveredStripOnly)
{
    auto lines = DefaultLines();
    lines[15] = std::string(BadWord) + ";";
    lines[6] = "8"; // small rows: many on the screen
    Start(lines);
    ListBox& ticker = *g_ticker->Lines();
    const int screen = QGuiApplication::primaryScreen()->virtualSize().height();
    g_ticker->ExpiryTimer()->SetEnabled(false);
    ticker.Delete(0); // the start line
    for (int k = 0; ticker.Height() < screen + 3 * ticker.ItemHeight(); ++k) {
        g_ticker->AppendLine(Line(k));
        g_ticker->FitTickerHeight();
    }
    // The window's own size, which follows the form's once a frame.
    ASSERT_TRUE(WaitFor([&] { return g_ticker->height() == screen + 2 * Form::FrameWidth; }));
    g_ticker->repaint(); // what the resize left to draw is drawn before the expiry
    ASSERT_TRUE(WaitFor(
        [&] { return StorePixelsOf(ticker, QRect(0, 0, 200, ticker.ItemHeight()), Green) > 10; }));
    ExpectRows(ticker, 0, 1, "full ticker");

    PaintRecorder recorder(ticker.viewport());
    g_ticker->ExpireOldestLine();
    ASSERT_TRUE(WaitFor([&] { return !recorder.painted.isEmpty(); }));
    ASSERT_TRUE(WaitFor(
        [&] { return StorePixelsOf(ticker, QRect(0, 0, 200, ticker.ItemHeight()), Cyan) > 10; }));
    const QWidget* view = ticker.viewport();
    EXPECT_EQ(recorder.painted,
              QRegion(0, view->height() - ticker.ItemHeight(), view->width(), ticker.ItemHeight()));
    ExpectRows(ticker, 1, 1, "after one expiry");
    EXPECT_EQ(g_ticker->height(), screen + 2 * Form::FrameWidth);
}

} // namespace
} // namespace tovrelin::test
