// What a list repaints when a row comes in at the top of the log or at the bottom of a ticker
// that stands at the screen's bottom edge, and what its window's backing store then holds: the
// drawn rows move by a blit, only the uncovered row is painted, and every visible row shows its
// own line in its colour.
#include "WidgetTestSupport.h"

#include "app/Program.h"
#include "core/Errors.h"
#include "ui/LogWindow.h"
#include "ui/TickerWindow.h"
#include "widgets/Guard.h"
#include "widgets/StoreListBox.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>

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

// Every row of the list that its window shows whole shows, in the store, line
// firstLine + step * row (row 0 the top of the list's view) in its status colour and nothing of
// the other colour.
void ExpectRows(ListBox& list, int firstLine, int step, const char* what)
{
    const int height = list.ItemHeight();
    const int rows = list.viewport()->height() / height;
    const QRect shown = list.viewport()->visibleRegion().boundingRect();
    for (int r = 0; r < rows; ++r) {
        const int k = firstLine + step * r;
        const int32_t wanted = k % 2 == 1 ? Cyan : Green;
        const int32_t other = k % 2 == 1 ? Green : Cyan;
        const QRect row(0, r * height, 200, height);
        if (!shown.contains(row))
            continue;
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
    ListBox& log = *Log()->Lines();
    for (int k = 0; k < 30; ++k)
        Log()->InsertLine(Line(k));
    ASSERT_TRUE(WaitFor([&] { return StorePixelsOf(log, QRect(0, 0, 200, 19), Cyan) > 20; }));
    ExpectRows(log, 29, -1, "after 30 inserts");

    PaintRecorder recorder(log.viewport());
    Log()->InsertLine(Line(30));
    ASSERT_TRUE(WaitFor([&] { return !recorder.painted.isEmpty(); }));
    ASSERT_TRUE(WaitFor([&] { return StorePixelsOf(log, QRect(0, 0, 200, 19), Green) > 20; }));
    EXPECT_EQ(recorder.painted, QRegion(0, 0, log.viewport()->width(), log.ItemHeight()));
    ExpectRows(log, 30, -1, "after one more insert");
}

TEST_F(RepaintTest, ALineOnATickerAtTheScreensBottomPaintsItsRowAndAnExpiryAboveItNothing)
{
    auto lines = DefaultLines();
    lines[15] = std::string(BadWord) + ";";
    lines[6] = "8"; // small rows: many on the screen
    Start(lines);
    StoreListBox& ticker = *Ticker()->Lines();
    QWidget* view = ticker.viewport();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    Ticker()->ExpiryTimer()->SetEnabled(false);
    ticker.Delete(0); // the start line
    int sent = 0;
    for (; ticker.ListHeight() < area.height() + 3 * ticker.ItemHeight(); ++sent) {
        Ticker()->AppendLine(Line(sent));
        Ticker()->FitTickerHeight();
    }
    // The window's own size, which follows the form's once a frame: down to the screen's bottom;
    // the list, placed with its paced repaint, with its bottom at the window's.
    ASSERT_TRUE(WaitFor([&] {
        return Ticker()->geometry().bottom() == area.bottom() &&
               view->mapTo(Ticker(), QPoint(0, view->height())).y() ==
                   Form::FrameWidth + Ticker()->ClientHeight();
    }));
    Ticker()->repaint(); // what the resize left to draw is drawn before the next line
    const int height = ticker.ItemHeight();
    const int rows = view->height() / height;
    const QRect bottomRow(0, view->height() - height, 200, height);
    const auto bottomShows = [&](int k) {
        return StorePixelsOf(ticker, bottomRow, k % 2 == 1 ? Cyan : Green) > 10;
    };
    ASSERT_TRUE(WaitFor([&] { return bottomShows(sent - 1); }));
    ExpectRows(ticker, sent - rows, 1, "ticker at the screen's bottom");

    // A line: the rows move up inside the window, which keeps its size.
    PaintRecorder recorder(view);
    Ticker()->AppendLine(Line(sent));
    Ticker()->FitTickerHeight();
    ++sent;
    ASSERT_TRUE(WaitFor([&] { return !recorder.painted.isEmpty(); }));
    ASSERT_TRUE(WaitFor([&] { return bottomShows(sent - 1); }));
    EXPECT_EQ(recorder.painted, QRegion(0, view->height() - height, view->width(), height));
    ExpectRows(ticker, sent - rows, 1, "after one more line");
    EXPECT_EQ(Ticker()->geometry().bottom(), area.bottom());

    // The expiry of a line above the window asks for no repaint and no resize.
    recorder.painted = QRegion();
    Ticker()->ExpireOldestLine();
    QCoreApplication::processEvents(); // the list's layout
    EXPECT_FALSE(ticker.RepaintPacer().Pending());
    EXPECT_FALSE(Ticker()->GeometryPacer().Pending());
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.painted.isEmpty());
    ExpectRows(ticker, sent - rows, 1, "after an expiry");
    EXPECT_EQ(Ticker()->geometry().bottom(), area.bottom());
}

// A row's drawing that fails: the paint goes on with the other rows, and the failure comes to
// the error box once, after the paint has ended (every row drawn by then).
class PaintTimeBoxes : public ErrorBoxAnswer
{
public:
    explicit PaintTimeBoxes(const int& rowsDrawn) : m_rowsDrawn(rowsDrawn)
    {
        ErrorBoxAnswer::Set(this);
    }
    ~PaintTimeBoxes() override { ErrorBoxAnswer::Set(nullptr); }
    void Shown(const std::string&, const std::string& text) override
    {
        texts.push_back(text);
        rowsDrawnAtBoxes.push_back(m_rowsDrawn);
    }
    std::vector<std::string> texts;
    std::vector<int> rowsDrawnAtBoxes;

private:
    const int& m_rowsDrawn;
};

TEST(ListPaint, FailingRowsAreReportedOnceAfterThePaint)
{
    StoreListBox list(nullptr);
    list.resize(200, 100);
    list.SetItemHeight(20);
    for (const char* row : {"one", "two", "three"})
        list.Add(row);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QCoreApplication::processEvents();
    int drawn = 0;
    PaintTimeBoxes boxes(drawn);
    struct FailingPainter final : RowPainter
    {
        explicit FailingPainter(int& drawn) : drawn(drawn) {}
        void DrawRow(std::size_t, Canvas&, const QRect&) override
        {
            ++drawn;
            throw Error("Row broken");
        }
        int& drawn;
    } painter(drawn);
    list.SetPainter(&painter);
    list.viewport()->repaint();
    EXPECT_EQ(drawn, 3);
    ASSERT_TRUE(WaitFor([&] { return !boxes.texts.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Row broken."});
    EXPECT_EQ(boxes.rowsDrawnAtBoxes, std::vector<int>{3});
    list.SetPainter(nullptr);
}

} // namespace
} // namespace tovrelin::test
