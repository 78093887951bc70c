// The log window as a view of the history: earlier runs under the new start line, Clear now and
// at the next start, a line the history could not keep, a --forget from the shell; a list reads
// only the rows it shows from its source.
#include "WidgetTestSupport.h"

#include "app/Program.h"
#include "storage/History.h"
#include "storage/HistoryQuery.h"
#include "storage/Paths.h"
#include "ui/LogWindow.h"

#include <QScrollBar>
#include <QTest>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrelin::test {
namespace {

using Lines = std::vector<std::string>;

Lines Items()
{
    const ListBox& list = *Log()->Lines();
    Lines items;
    for (std::size_t i = 0; i < list.Count(); ++i)
        items.emplace_back(list.Item(i));
    return items;
}

// Lines taken in and committed, as a batch of the listener's is.
void TakeIn(const Lines& lines)
{
    for (const std::string& line : lines)
        Owner()->TakeInMessage(line);
    Owner()->CommitLines();
}

class LogHistory : public ProgramTest
{
protected:
    // A new start of the program on the same settings folder (and so the same rows).
    void Restart()
    {
        program.reset();
        Start();
    }
};

TEST_F(LogHistory, ARestartShowsTheEarlierLinesUnderTheNewStartLine)
{
    Start();
    TakeIn({"M1", "M2"});
    Restart();
    EXPECT_EQ(Items(), (Lines{"Program started", "M2", "M1", "Program started"}));
    TakeIn({"M3"});
    EXPECT_EQ(Items(), (Lines{"M3", "Program started", "M2", "M1", "Program started"}));
    // The ticker shows this run's lines only.
    EXPECT_EQ(Ticker()->Lines()->Item(Ticker()->Lines()->Count() - 1), "M3");
}

TEST_F(LogHistory, ClearEmptiesTheLogNowAndAtTheNextStart)
{
    Start();
    TakeIn({"M1"});
    Log()->ClearLog();
    EXPECT_TRUE(Items().empty());
    TakeIn({"M2"});
    EXPECT_EQ(Items(), Lines{"M2"});
    Log()->ClearLog();
    Restart();
    EXPECT_EQ(Items(), Lines{"Program started"});
}

TEST_F(LogHistory, ALineTheHistoryCouldNotKeepIsStillShownInItsPlace)
{
    Start();
    TakeIn({"kept 1"});
    Owner()->LineHistory()->InjectFailure(SQLITE_FULL);
    TakeIn({"not kept"});
    Owner()->LineHistory()->InjectFailure(SQLITE_OK);
    TakeIn({"kept 2"});
    EXPECT_EQ(Items(), (Lines{"kept 2", "not kept", "kept 1", "Program started"}));
    // Drawn like any other row.
    Log()->Lines()->viewport()->repaint();
    EXPECT_EQ(Log()->Lines()->RowAt(QPoint(5, 19 + 5)), 1);
}

TEST_F(LogHistory, ForgetFromTheShellEmptiesTheRunningLog)
{
    Start();
    TakeIn({"secret 1", "secret 2"});
    ASSERT_EQ(Items().size(), 3u);
    HistoryQuery shell(HistoryFilePath(StateFolder()));
    std::string why;
    ASSERT_EQ(shell.Open(false, why), HistoryQuery::Opened::Yes) << why;
    ASSERT_TRUE(shell.Forget(std::nullopt, why).has_value()) << why;
    // The forget changed the journal, before or after the look that the log's own commits
    // asked for: a look finds it.
    EXPECT_TRUE(WaitFor([] { return Log()->Lines()->Count() == 0; }));
    // Then none is due while nothing changes: an idle program never wakes for the history.
    EXPECT_TRUE(WaitFor([] { return !Log()->HistoryLookPending(); }));
    TakeIn({"after"});
    EXPECT_EQ(Items(), Lines{"after"});
}

// A source of many rows that counts what the list reads.
class CountingSource final : public RowSource
{
public:
    std::size_t Count() const override { return 1'000'000; }
    RowRef Row(std::size_t index) override
    {
        ++reads;
        return {SharedText("row " + std::to_string(index)), true, 0};
    }
    void SetTag(std::size_t, uint32_t) override {}

    std::size_t reads = 0;
};

TEST(ListSource, OnlyTheRowsInViewAreRead)
{
    CountingSource source;
    ListBox list(nullptr, &source);
    list.resize(200, 100);
    list.SetItemHeight(19);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QCoreApplication::processEvents();
    source.reads = 0;
    list.viewport()->repaint();
    EXPECT_GT(source.reads, 0u);
    EXPECT_LE(source.reads, 6u); // 100 pixels show six rows of 19, the last in part
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
    source.reads = 0;
    list.viewport()->repaint();
    EXPECT_LE(source.reads, 6u);
    EXPECT_EQ(list.RowAt(QPoint(5, 5)), 1'000'000 - list.VisibleRows());
}

} // namespace
} // namespace tovrelin::test
