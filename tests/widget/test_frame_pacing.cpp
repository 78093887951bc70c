// Pacing of repaints and resizes: the frame rules, and what a list repaints while it grows
// and while its scroll range changes with every row.
#include "WidgetTestSupport.h"

#include "widgets/FramePacer.h"
#include "widgets/StoreListBox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

namespace tovrelin::test {
namespace {

TEST(FramePacer, RunsOnceChangesPauseNeverLongAfterTheFirstAndFramesApart)
{
    int64_t now = 1000;
    int runs = 0;
    FramePacer pacer([&] { ++runs; });
    pacer.SetClock([&] { return now; });
    constexpr int Settle = FramePacer::SettleTime;

    struct Step
    {
        int64_t advance; // ms the clock moves before the step
        enum
        {
            Request,
            Idle, // real time passes with the clock held: the timer wakes, nothing is due
            Turn, // the timer's run comes
            Fire,
            Cancel
        } what;
        int delay; // the pending run's delay after the step, -1 for none
        int runs;
    };
    const Step steps[] = {
        {0, Step::Request, Settle, 0}, // after a quiet spell: as soon as the changes pause
        {2, Step::Request, Settle, 0}, // another change puts it off
        {44, Step::Request, Settle, 0},
        {2, Step::Request, 2, 0}, // but never longer than BusyFrame after the first change
        {2, Step::Fire, -1, 1},
        {5, Step::Request, FramePacer::BusyFrame - 5, 1}, // changes kept coming: a longer frame
        {45, Step::Fire, -1, 2},
        {20, Step::Request, Settle, 2}, // a pause came before that run: the short frame is back
        {Settle, Step::Turn, -1, 3},
        {20, Step::Request, Settle, 3},
        {2, Step::Request, Settle, 3},
        {0, Step::Idle, Settle, 3}, // the timer wakes and waits for the pause again
        {Settle, Step::Turn, -1, 4},
        {1, Step::Request, FramePacer::QuietFrame - 1, 4}, // runs stay a frame apart
        {1, Step::Cancel, -1, 4},                          // done some other way: never runs
    };
    int index = 0;
    for (const Step& step : steps) {
        now += step.advance;
        switch (step.what) {
        case Step::Request:
            pacer.Request();
            break;
        case Step::Idle: {
            const int wakes = pacer.Wakes();
            ASSERT_TRUE(WaitFor([&] { return pacer.Wakes() > wakes; })) << "step " << index;
            break;
        }
        case Step::Turn:
            ASSERT_TRUE(WaitFor([&] { return runs == step.runs; })) << "step " << index;
            break;
        case Step::Fire:
            pacer.Fire();
            break;
        case Step::Cancel:
            pacer.Cancel();
            QCoreApplication::processEvents();
            break;
        }
        EXPECT_EQ(pacer.PendingDelay(), step.delay) << "step " << index;
        EXPECT_EQ(runs, step.runs) << "step " << index;
        ++index;
    }
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// A list in a window of its own, shown and drawn once.
class ShownList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(400, 100);
        list = new StoreListBox(&window);
        list->setGeometry(0, 0, 400, 100);
        list->SetItemHeight(19);
        window.show();
        ASSERT_TRUE(WaitFor([&] { return list->viewport()->isVisible(); }));
        QCoreApplication::processEvents();
    }

    // Until every paced run has come and its paint is done.
    void Settle() { ASSERT_TRUE(test::Settle({&list->RepaintPacer()}, &window)); }

    QWidget window;
    StoreListBox* list = nullptr;
};

TEST_F(ShownList, GrowingPastItsWindowPaintsNothing)
{
    // Six rows already reach past the window's 100 pixels.
    for (int i = 0; i < 6; ++i)
        list->Add("row " + std::to_string(i));
    list->SetListHeight(6 * 19);
    ASSERT_TRUE(WaitFor([&] { return list->height() == 6 * 19; }));
    Settle();
    PaintCounter counter(list->viewport());

    // The ticker's list grows with each row while its window waits for the next frame.
    for (int rows = 7; rows <= 40; ++rows) {
        list->Add("row " + std::to_string(rows));
        list->SetListHeight(rows * 19);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(list->height(), 40 * 19);
    Settle();
    EXPECT_EQ(counter.paints, 0);
}

TEST_F(ShownList, APaintOfTheWholeViewBeforeItsRowsBlitAsksForNoOther)
{
    for (int i = 0; i < 10; ++i)
        list->InsertTop("row " + std::to_string(i));
    Settle();
    PaintCounter counter(list->viewport());

    // A row comes in at the top, and the view is painted whole (exposed) before the row's blit:
    // that paint shows every row in its place, and nothing more is to be drawn. Were it to ask
    // for another paint, a flood would repaint the view at every turn (a row between paints).
    list->InsertTop("newest");
    list->viewport()->repaint();
    EXPECT_EQ(counter.paints, 1);
    Settle();
    EXPECT_EQ(counter.paints, 1);
}

TEST_F(ShownList, TheRowThatNeedsTheScrollBarLeavesItToTheNextRepaint)
{
    // The pacer's clock stands still until the test moves it (from where the steady clock
    // stands): no paced run comes before then.
    int64_t now = FramePacer::SteadyClock();
    list->RepaintPacer().SetClock([&] { return now; });
    for (int i = 0; i < 5; ++i)
        list->Add("row " + std::to_string(i)); // the 100-pixel view holds five 19-pixel rows
    now += 1000;
    ASSERT_TRUE(SettleAtClock({&list->RepaintPacer()}, &window));
    ASSERT_FALSE(list->verticalScrollBar()->isVisible());
    PaintCounter counter(list->viewport());

    // Showing the bar lays out and repaints the window: the turn that takes the sixth row in
    // must not pay for it, as the messages behind it would wait.
    list->Add("row 5");
    const int wakes = list->RepaintPacer().Wakes();
    ASSERT_TRUE(WaitFor([&] { return list->RepaintPacer().Wakes() > wakes; }));
    QEvent update(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window, &update);
    EXPECT_FALSE(list->verticalScrollBar()->isVisible());
    EXPECT_EQ(counter.paints, 0);

    now += 1000;
    ASSERT_TRUE(WaitFor([&] { return list->verticalScrollBar()->isVisible(); }));
    EXPECT_EQ(list->viewport()->width(), 400 - list->verticalScrollBar()->width());
    EXPECT_EQ(list->verticalScrollBar()->maximum(), 1);
}

TEST_F(ShownList, ScrollBarFollowsAGrowingRangeAtMostOnceAFrame)
{
    for (int i = 0; i < 6; ++i)
        list->Add("row " + std::to_string(i));
    ASSERT_TRUE(WaitFor([&] { return list->verticalScrollBar()->isVisible(); }));
    Settle();
    PaintCounter counter(list->verticalScrollBar());

    // Each row shrinks the slider; one change a turn, far faster than frames.
    constexpr int Rows = 40;
    for (int i = 0; i < Rows; ++i) {
        list->Add("more " + std::to_string(i));
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(WaitFor([&] { return counter.paints > 0; })); // the last look is drawn
    EXPECT_LT(counter.paints, Rows / 4);

    // A scroll is drawn at the next turn, not at the end of a frame.
    const int before = counter.paints;
    list->verticalScrollBar()->setValue(3);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_GT(counter.paints, before);
}

} // namespace
} // namespace tovrelin::test
