// Window chrome and the timer offscreen: caption strip, opacity, drag arithmetic, the timer's
// enabling and interval rules.
#include "WidgetTestSupport.h"

#include "platform/Timer.h"
#include "ui/Chrome.h"
#include "ui/Globals.h"
#include "ui/LogWindow.h"
#include "ui/SettingsDialog.h"
#include "ui/TickerWindow.h"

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

TEST(StripCaption, KeepsTheClientSizeAndHappensOnce)
{
    Form form("strip");
    form.SetClientWidth(400);
    form.SetClientHeight(200);
    const int32_t outerHeight = form.Height();
    StripCaption(form);
    EXPECT_FALSE(form.HasCaption());
    EXPECT_EQ(form.ClientWidth(), 400);
    EXPECT_EQ(form.ClientHeight(), 200);
    EXPECT_EQ(form.Height(), outerHeight - Form::CaptionHeight);
    StripCaption(form);
    EXPECT_EQ(form.Height(), outerHeight - Form::CaptionHeight);
}

using ChromeTest = ProgramTest;

TEST_F(ChromeTest, DraggingAListMovesItsWindowByThePointersOffset)
{
    Start();
    for (Form* form : {static_cast<Form*>(g_log), static_cast<Form*>(g_ticker)}) {
        QWidget* list = form == g_log ? g_log->Lines()->viewport() : g_ticker->Lines()->viewport();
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
    EXPECT_EQ(g_log->Left(), -5000);
    EXPECT_EQ(g_log->Top(), 9000);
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
    timer.OnTimer = [&] { ++fired; };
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
            timer.OnTimer = [&] {
                if (firedAfter < 0)
                    firedAfter = clock.nsecsElapsed();
            };
            clock.start();
            s.begin(timer, interval);
            ASSERT_TRUE(WaitFor([&] { return firedAfter >= 0; }));
            EXPECT_GE(firedAfter, static_cast<qint64>(interval) * 1'000'000);
        }
    }
}

} // namespace
} // namespace tovrelin::test
