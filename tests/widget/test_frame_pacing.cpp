// Pacing of repaints and resizes: the frame rules, and what a list repaints while it grows
// and while its scroll range changes with every row.
#include "WidgetTestSupport.h"

#include "platform/FramePacer.h"
#include "platform/ListBox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

namespace tovrelin::test {
namespace {

TEST(FramePacer, RunsAtOnceAfterQuietAndOnceAFrameWhileRequestsKeepComing)
{
    int64_t now = 1000;
    int runs = 0;
    FramePacer pacer([&] { ++runs; });
    pacer.SetClock([&] { return now; });

    struct Step
    {
        int64_t advance; // ms the clock moves before the step
        enum
        {
            Request,
            Turn,
            Fire,
            Cancel
        } what;
        int delay; // the pending run's delay after the step, -1 for none
        int runs;
    };
    const Step steps[] = {
        {0, Step::Request, 0, 0}, // first after a quiet spell: the next turn of the loop
        {0, Step::Turn, -1, 1},
        {5, Step::Request, FramePacer::QuietFrame - 5, 1}, // waits for the frame's end
        {3, Step::Request, FramePacer::QuietFrame - 5, 1}, // joins the run already due
        {8, Step::Fire, -1, 2},
        {5, Step::Request, FramePacer::BusyFrame - 5, 2}, // still coming: the frame stretches
        {45, Step::Fire, -1, 3},
        {10, Step::Request, FramePacer::BusyFrame - 10, 3},
        {40, Step::Fire, -1, 4},
        {FramePacer::BusyFrame + 10, Step::Request, 0, 4}, // quiet again
        {0, Step::Turn, -1, 5},
        {5, Step::Request, FramePacer::QuietFrame - 5, 5}, // and the short frame is back
        {1, Step::Cancel, -1, 5},                          // done some other way: never runs
    };
    int index = 0;
    for (const Step& step : steps) {
        now += step.advance;
        switch (step.what) {
        case Step::Request:
            pacer.Request();
            break;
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
        list = new ListBox(&window);
        list->setGeometry(0, 0, 400, 100);
        list->SetItemHeight(19);
        window.show();
        ASSERT_TRUE(WaitFor([&] { return list->viewport()->isVisible(); }));
        QCoreApplication::processEvents();
    }

    void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    QWidget window;
    ListBox* list = nullptr;
};

TEST_F(ShownList, GrowingPastItsWindowPaintsNothing)
{
    // Six rows already reach past the window's 100 pixels.
    for (int i = 0; i < 6; ++i)
        list->Add("row " + std::to_string(i));
    list->SetHeight(6 * 19);
    ASSERT_TRUE(WaitFor([&] { return list->height() == 6 * 19; }));
    Settle();
    PaintCounter counter(list->viewport());

    // The ticker's list grows with each row while its window waits for the next frame.
    for (int rows = 7; rows <= 40; ++rows) {
        list->Add("row " + std::to_string(rows));
        list->SetHeight(rows * 19);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(list->height(), 40 * 19);
    Settle();
    EXPECT_EQ(counter.paints, 0);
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
