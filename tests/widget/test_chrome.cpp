// Window chrome and the timer offscreen: caption strip, opacity, drag arithmetic, the timer's
// enabling and interval rules.
#include "WidgetTestSupport.h"

#include "app/Program.h"
#include "ui/LogWindow.h"
#include "ui/SettingsDialog.h"
#include "ui/TickerWindow.h"
#include "widgets/Chrome.h"
#include "widgets/Guard.h"
#include "widgets/Timer.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

namespace tovrelin::test {
namespace {

TEST(Opacity, LowEightBitsOverTwoHundredFiftyFive)
{
    const struct
    {
        int32_t alpha;
        double opacity;
    } cases[] = {{255, 1.0},        {0, 0.0},  {200, 200.0 / 255},
                 {300, 44.0 / 255}, {-1, 1.0}, {256, 0.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(OpacityOf(c.alpha), c.opacity) << c.alpha;
}

TEST(RemoveCaption, KeepsTheClientSizeAndHappensOnce)
{
    Form form("strip");
    form.SetClientWidth(400);
    form.SetClientHeight(200);
    const int32_t outerHeight = form.OuterHeight();
    form.RemoveCaption();
    EXPECT_FALSE(form.HasCaption());
    EXPECT_EQ(form.ClientWidth(), 400);
    EXPECT_EQ(form.ClientHeight(), 200);
    EXPECT_EQ(form.OuterHeight(), outerHeight - Form::CaptionHeight);
    form.RemoveCaption();
    EXPECT_EQ(form.OuterHeight(), outerHeight - Form::CaptionHeight);
}

// Where the window system does not resize a window by its frame (offscreen here; on X11 a window
// no window manager manages), the form follows the pointer itself: the pressed edges move, the
// others stay, and the form never gets smaller than its frame and one pixel.
TEST(SizingFrame, ThePressedEdgesFollowThePointer)
{
    const int f = Form::FrameWidth;
    const struct
    {
        QPoint press; // in the form, a fraction of its size: 0 the left or top edge, 2 the other
        QPoint move;  // of the pointer, on the screen
        QRect outer;  // the outer geometry after the move, from 100, 100, 400 × 200
    } cases[] = {
        {{2, 1}, {50, 30}, {100, 100, 450, 200}},  // right edge: the width alone
        {{0, 1}, {-30, 10}, {70, 100, 430, 200}},  // left edge: the left and the width
        {{1, 2}, {20, -60}, {100, 100, 400, 140}}, // bottom edge: the height alone
        {{0, 0}, {15, 25}, {115, 125, 385, 175}},  // top-left corner: both edges
        {{2, 2}, {-900, -900}, {100, 100, 2 * f + 1, 2 * f + 1}}, // never below the frame
        {{0, 1}, {900, 0}, {499 - 2 * f, 100, 2 * f + 1, 200}},   // the right edge stays
    };
    for (const auto& c : cases) {
        Form form("frame");
        form.SetLeft(100);
        form.SetTop(100);
        form.SetOuterWidth(400);
        form.SetOuterHeight(200 + Form::CaptionHeight);
        form.RemoveCaption();
        form.ShowAndActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        const QPoint at(c.press.x() == 0   ? 1
                        : c.press.x() == 1 ? 200
                                           : 398,
                        c.press.y() == 0   ? 1
                        : c.press.y() == 1 ? 100
                                           : 198);
        const QPoint global = form.mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&form, &press);
        const QPoint to = global + c.move;
        QMouseEvent move(QEvent::MouseMove, form.mapFromGlobal(to), to, Qt::NoButton,
                         Qt::LeftButton, {});
        QCoreApplication::sendEvent(&form, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, form.mapFromGlobal(to), to, Qt::LeftButton,
                            Qt::NoButton, {});
        QCoreApplication::sendEvent(&form, &release);
        EXPECT_EQ(QRect(form.Left(), form.Top(), form.OuterWidth(), form.OuterHeight()), c.outer)
            << "press at " << at.x() << "," << at.y() << " moved " << c.move.x() << ","
            << c.move.y();
        EXPECT_EQ(form.geometry(), c.outer);
        // After the release a move resizes nothing.
        QMouseEvent idle(QEvent::MouseMove, at, global, Qt::NoButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(&form, &idle);
        EXPECT_EQ(form.OuterWidth(), c.outer.width());
    }
}

using ChromeTest = ProgramTest;

TEST_F(ChromeTest, DraggingAListMovesItsWindowByThePointersOffset)
{
    Start();
    for (Form* form : {static_cast<Form*>(Log()), static_cast<Form*>(Ticker())}) {
        QWidget* list = form == Log() ? Log()->Lines()->viewport() : Ticker()->Lines()->viewport();
        const int32_t left = form->Left();
        const int32_t top = form->Top();
        QTest::mousePress(list, Qt::LeftButton, {}, QPoint(50, 10));
        // Moves arrive in the pressed control's coordinates, which follow the window.
        QMouseEvent move(QEvent::MouseMove, QPointF(80, -10), list->mapToGlobal(QPointF(80, -10)),
                         Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(list, &move);
        QTest::mouseRelease(list, Qt::LeftButton, {}, QPoint(80, -10));
        EXPECT_EQ(form->Left(), left + 30);
        EXPECT_EQ(form->Top(), top - 20);
        // Without a press a move does nothing.
        QMouseEvent idle(QEvent::MouseMove, QPointF(120, 40), list->mapToGlobal(QPointF(120, 40)),
                         Qt::NoButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(list, &idle);
        EXPECT_EQ(form->Left(), left + 30);
    }
}

TEST_F(ChromeTest, PositionsAreNeverClampedToTheScreen)
{
    auto lines = DefaultLines();
    lines[11] = "-5000";
    lines[12] = "9000";
    Start(lines);
    EXPECT_EQ(Log()->Left(), -5000);
    EXPECT_EQ(Log()->Top(), 9000);
}

TEST(Timer, OnlyAStoppedTimerOrANewIntervalStartsAFullCountdown)
{
    Timer timer;
    timer.SetEnabled(false);
    timer.SetInterval(60'000);
    const int base = timer.Countdowns();
    const struct
    {
        const char* step;
        std::function<void()> action;
        int countdowns;
    } steps[] = {
        {"enable a disabled timer", [&] { timer.SetEnabled(true); }, 1},
        {"enable it again", [&] { timer.SetEnabled(true); }, 1},
        {"the same interval", [&] { timer.SetInterval(60'000); }, 1},
        {"another interval", [&] { timer.SetInterval(50'000); }, 2},
        {"disable", [&] { timer.SetEnabled(false); }, 2},
        {"another interval while disabled", [&] { timer.SetInterval(40'000); }, 2},
        {"enable", [&] { timer.SetEnabled(true); }, 3},
    };
    for (const auto& s : steps) {
        s.action();
        EXPECT_EQ(timer.Countdowns() - base, s.countdowns) << s.step;
    }
    EXPECT_TRUE(timer.Running());
}

TEST(Timer, DisabledOrZeroNeverFires)
{
    int fired = 0;
    Timer timer;
    ConnectGuarded(&timer, &Timer::Fired, &timer, [&] { ++fired; });
    timer.SetInterval(10);
    timer.SetEnabled(false);
    QTest::qWait(60);
    timer.SetEnabled(true);
    timer.SetInterval(0);
    EXPECT_FALSE(timer.Running());
    QTest::qWait(60);
    EXPECT_EQ(fired, 0);
    timer.SetInterval(10);
    EXPECT_TRUE(WaitFor([&] { return fired >= 2; }));
}

TEST(Timer, ACountdownNeverEndsBeforeItsInterval)
{
    const struct
    {
        const char* start;
        void (*begin)(Timer& timer, uint32_t interval);
    } starts[] = {
        {"enabling",
         [](Timer& timer, uint32_t interval) {
             timer.SetInterval(interval);
             timer.SetEnabled(true);
         }},
        {"a new interval",
         [](Timer& timer, uint32_t interval) {
             timer.SetEnabled(true);
             timer.SetInterval(interval);
         }},
    };
    for (const auto& s : starts) {
        for (const uint32_t interval : {200u, 215u, 230u, 245u, 260u, 275u, 290u, 300u}) {
            SCOPED_TRACE(testing::Message() << s.start << ", " << interval << " ms");
            Timer timer;
            timer.SetEnabled(false);
            timer.SetInterval(interval == 200u ? 100'000u : 200u);
            QElapsedTimer clock;
            qint64 firedAfter = -1;
            ConnectGuarded(&timer, &Timer::Fired, &timer, [&] {
                if (firedAfter < 0)
                    firedAfter = clock.nsecsElapsed();
            });
            clock.start();
            s.begin(timer, interval);
            ASSERT_TRUE(WaitFor([&] { return firedAfter >= 0; }));
            EXPECT_GE(firedAfter, static_cast<qint64>(interval) * 1'000'000);
        }
    }
}

} // namespace
} // namespace tovrelin::test
