// The ticker window on the offscreen platform: start-up geometry, expiry, the mouse, the
// context menu, row colours and the failures of its creation.
#include "WidgetTestSupport.h"

#include "platform/Application.h"
#include "ui/Globals.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

#include <QContextMenuEvent>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace tovrelin::test {
namespace {

// Counts the pixels of a colour (0x00BBGGRR) in a rectangle of a widget's picture.
int PixelsOf(QWidget* widget, const QRect& rect, int32_t colour)
{
    const QImage image = widget->grab(rect).toImage();
    const QColor wanted(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == wanted)
                ++count;
    return count;
}

std::vector<std::string> Items(const ListBox& list)
{
    std::vector<std::string> items;
    for (std::size_t i = 0; i < list.Count(); ++i)
        items.emplace_back(list.Item(i));
    return items;
}

using TickerTest = ProgramTest;

TEST_F(TickerTest, StartsWithTheStartLineOneRowHigh)
{
    Start();
    EXPECT_EQ(Form1->Left(), 10);
    EXPECT_EQ(Form1->Top(), 10);
    EXPECT_EQ(Form1->Width(), 800);
    EXPECT_FALSE(Form1->HasCaption());
    EXPECT_EQ(Form1->ListBox1->ItemHeight(), 43); // 26 points at 96 dpi
    EXPECT_EQ(Form1->ClientHeight(), 43);
    EXPECT_EQ(Form1->ListBox1->Width(), Form1->ClientWidth());
    EXPECT_EQ(Items(*Form1->ListBox1), std::vector<std::string>{"Program started"});
    EXPECT_TRUE(Form1->Visible());
    EXPECT_TRUE(Form1->Timer1->Enabled());
    EXPECT_EQ(Form1->Timer1->Interval(), 10000u);
    EXPECT_TRUE(Form1->TcpServer1.Active());
    EXPECT_NE(Form1->TcpServer1.ListeningPort(), 0);
    EXPECT_DOUBLE_EQ(Form1->windowOpacity(), 200.0 / 255.0);
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(Application::Instance()->MainForm(), Form1);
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
        EXPECT_EQ(Form1->ListBox1->ItemHeight(), c.lineHeight) << c.points << " points";
        program.reset();
    }
}

TEST_F(TickerTest, ExpiryRemovesTheOldestLineThenHides)
{
    Start();
    Form1->ListBox1->Delete(0);
    for (const char* line : {"L1", "L2", "L3"})
        Form1->TakeInMessage(line);
    ASSERT_EQ(Items(*Form1->ListBox1), (std::vector<std::string>{"L1", "L2", "L3"}));
    EXPECT_EQ(Form1->ClientHeight(), 3 * 43);

    Form1->Timer1->Fire();
    EXPECT_EQ(Items(*Form1->ListBox1), (std::vector<std::string>{"L2", "L3"}));
    EXPECT_EQ(Form1->ClientHeight(), 2 * 43);
    EXPECT_TRUE(Form1->Visible());
    EXPECT_TRUE(Form1->Timer1->Enabled());

    Form1->Timer1->Fire();
    EXPECT_EQ(Items(*Form1->ListBox1), std::vector<std::string>{"L3"});
    EXPECT_TRUE(Form1->Visible());

    Form1->Timer1->Fire();
    EXPECT_TRUE(Items(*Form1->ListBox1).empty());
    EXPECT_FALSE(Form1->Visible());
    EXPECT_FALSE(Form1->Timer1->Enabled());
    EXPECT_EQ(Form1->ClientHeight(), 0);

    // An expiry with no lines removes nothing and leaves the ticker hidden.
    Form1->Timer1->Fire();
    EXPECT_FALSE(Form1->Visible());
    EXPECT_FALSE(Form1->Timer1->Enabled());
}

TEST_F(TickerTest, MessageShowsAHiddenTickerWithAllItsLines)
{
    Start();
    Form1->PopupMenu1Popup();
    ASSERT_FALSE(Form1->Visible());
    Form1->TakeInMessage("next");
    EXPECT_TRUE(Form1->Visible());
    EXPECT_EQ(Items(*Form1->ListBox1), (std::vector<std::string>{"Program started", "next"}));
    EXPECT_EQ(Form1->ClientHeight(), 2 * 43);
}

TEST_F(TickerTest, MousePressFreezesExpiryUntilTheNextMessage)
{
    Start();
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        Form1->Timer1->SetEnabled(true);
        Form1->Show();
        QTest::mousePress(Form1->ListBox1->viewport(), button, {}, QPoint(20, 10));
        QTest::mouseRelease(Form1->ListBox1->viewport(), button, {}, QPoint(20, 10));
        EXPECT_FALSE(Form1->Timer1->Enabled()) << button;
    }
    // The release does not enable it again; the next message does.
    Form1->TakeInMessage("m");
    EXPECT_TRUE(Form1->Timer1->Enabled());
}

TEST_F(TickerTest, ContextMenuHidesTheTickerAndKeepsLinesAndTimer)
{
    Start();
    ASSERT_TRUE(Form1->Timer1->Enabled());
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5),
                            Form1->ListBox1->viewport()->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(Form1->ListBox1->viewport(), &event);
    EXPECT_FALSE(Form1->Visible());
    EXPECT_EQ(Form1->ListBox1->Count(), 1u);
    EXPECT_TRUE(Form1->Timer1->Enabled()); // from the keyboard a running timer runs on
}

TEST_F(TickerTest, RowsTakeTheColourOfTheirStatusAtEveryDrawing)
{
    Start();
    Form1->TakeInMessage("all fine");
    Form1->TakeInMessage("NO ANSWER from host");
    QCoreApplication::processEvents();
    QWidget* view = Form1->ListBox1->viewport();
    const QRect row0(0, 0, 300, 43), row1(0, 43, 300, 43), row2(0, 86, 300, 43);
    EXPECT_GT(PixelsOf(view, row1, 65280), 50);
    EXPECT_EQ(PixelsOf(view, row1, 16776960), 0);
    EXPECT_GT(PixelsOf(view, row2, 16776960), 50);

    // A new bad-word list recolours the rows at their next repaint.
    Record().BadWordSet = BadWords({"fine"});
    EXPECT_GT(PixelsOf(view, row1, 16776960), 50);
    EXPECT_GT(PixelsOf(view, row2, 65280), 50);
    EXPECT_GT(PixelsOf(view, row0, 65280), 50);
}

TEST_F(TickerTest, LongLineIsCutAtTheRightEdge)
{
    Start();
    Form1->TakeInMessage(std::string(5'000'000, 'W') + " bad");
    QCoreApplication::processEvents();
    const QRect row(0, 43, Form1->ListBox1->viewport()->width(), 43);
    // Drawn in the bad colour, in one line: nothing spills into a second row.
    EXPECT_GT(PixelsOf(Form1->ListBox1->viewport(), row, 16776960), 100);
    EXPECT_EQ(Form1->ListBox1->Item(1).size(), 5'000'004u);
}

TEST_F(TickerTest, WindowStopsGrowingAtTheDesktopButRecordsTheFullHeight)
{
    Start();
    for (int i = 0; i < 200; ++i)
        Form1->TakeInMessage("line " + std::to_string(i));
    EXPECT_EQ(Form1->ListBox1->Height(), 201 * 43);
    const int desktop = QGuiApplication::primaryScreen()->virtualSize().height();
    EXPECT_EQ(Form1->Height(), desktop + 2 * Form::FrameWidth);
}

TEST_F(TickerTest, ZeroIntervalNeverFires)
{
    auto lines = DefaultLines();
    lines[4] = "0";
    Start(lines);
    EXPECT_TRUE(Form1->Timer1->Enabled());
    EXPECT_FALSE(Form1->Timer1->Running());
}

TEST_F(TickerTest, BadSettingsLineIsReportedAndTheRestOfCreationSkipped)
{
    auto lines = DefaultLines();
    lines[0] = "abc";
    Start(lines);
    ASSERT_EQ(boxes.texts, std::vector<std::string>{"'abc' is not a valid integer value."});
    EXPECT_EQ(boxes.captions, std::vector<std::string>{"Tovrelin"});
    EXPECT_TRUE(Form1->Visible());
    EXPECT_EQ(Form1->ListBox1->Count(), 0u);
    EXPECT_FALSE(Form1->TcpServer1.Active());
    EXPECT_FALSE(Form1->Timer1->Enabled());
    EXPECT_DOUBLE_EQ(Form1->windowOpacity(), 1.0);
    ASSERT_NE(Form3, nullptr);
    EXPECT_TRUE(Form3->Visible());
    ASSERT_NE(Form2, nullptr);
    EXPECT_FALSE(Form2->Visible());
}

TEST_F(TickerTest, BadPortIsReportedAfterTheStartLine)
{
    auto lines = DefaultLines();
    lines[10] = "no-such-service";
    Start(lines, false);
    ASSERT_EQ(boxes.texts,
              std::vector<std::string>{"'no-such-service' is not a valid integer value."});
    EXPECT_EQ(Items(*Form1->ListBox1), std::vector<std::string>{"Program started"});
    EXPECT_TRUE(Form1->Visible());
    EXPECT_FALSE(Form1->Timer1->Enabled());
    EXPECT_EQ(Form1->TcpServer1.ListeningPort(), 0);
}

TEST_F(TickerTest, CloseWritesTheSettingsAndEndsTheProgram)
{
    Start();
    Form1->Close();
    EXPECT_TRUE(Application::Instance()->Terminated());
    EXPECT_FALSE(Form1->TcpServer1.Active());
    const std::string written = config.ReadSettings();
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 21);
}

} // namespace
} // namespace tovrelin::test
