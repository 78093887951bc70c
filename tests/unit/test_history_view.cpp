// The log's view of the history: runs under their start lines, Clear, lines not kept, the
// bounded cache and memory, and a --forget of another program.
#include "storage/HistoryView.h"

#include "storage/History.h"
#include "storage/HistoryQuery.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tovrelin {
namespace {

constexpr const char* kStart = "Program started";

class HistoryViewTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "tovrelin-view-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        m_root = pattern;
        m_state = m_root + "/state";
    }
    void TearDown() override
    {
        view.reset();
        history.reset();
        const std::string command = "rm -rf '" + m_root + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // A start of the program: the history begins a run, the log loads its view.
    void StartRun()
    {
        view.reset();
        history.reset();
        history = std::make_unique<History>(m_state, "/config");
        const CommitOutcome started = history->StartRun(kStart);
        view = std::make_unique<HistoryView>(*history);
        view->Load();
        if (!started.kept)
            view->AddUnkeptStartLine(kStart);
    }

    // A line taken in: at the top of the log, queued for the history.
    ViewChange Take(const std::string& text)
    {
        history->Append(SharedText(text), Status::Good, "127.0.0.1", 5000);
        return view->InsertTop(SharedText(text));
    }
    ViewChange Commit() { return view->Committed(history->Commit().kept); }

    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        for (std::size_t i = 0; i < view->Count(); ++i)
            rows.emplace_back(view->Row(i).text.View());
        return rows;
    }

    std::string m_root;
    std::string m_state;
    std::unique_ptr<History> history;
    std::unique_ptr<HistoryView> view;
};

using Lines = std::vector<std::string>;

TEST_F(HistoryViewTest, ARestartShowsTheEarlierRunsUnderTheNewStartLine)
{
    StartRun();
    Take("a1");
    Take("a2");
    EXPECT_EQ(Rows(), (Lines{"a2", "a1", kStart})); // not committed yet: held by the view
    EXPECT_EQ(Commit().kind, ViewChange::None);     // committed: the same rows, same places
    EXPECT_EQ(view->LocalCount(), 0u);
    EXPECT_EQ(Rows(), (Lines{"a2", "a1", kStart}));
    StartRun();
    Take("b1");
    Commit();
    StartRun();
    EXPECT_EQ(Rows(), (Lines{kStart, "b1", kStart, "a2", "a1", kStart}));
}

TEST_F(HistoryViewTest, ClearEmptiesTheViewNowAndAtLaterStarts)
{
    StartRun();
    Take("before");
    Commit();
    Take("queued, not committed");
    view->Clear();
    EXPECT_EQ(view->Count(), 0u);
    Take("after");
    Commit();
    EXPECT_EQ(Rows(), Lines{"after"});
    view->Clear();
    StartRun();
    EXPECT_EQ(Rows(), Lines{kStart}); // nothing kept since the Clear: the start line alone
    // The cleared rows stay for the shell (which shows no start lines).
    HistoryQuery query(HistoryFilePath(m_state));
    std::string why;
    ASSERT_EQ(query.Open(false, why), HistoryQuery::Opened::Yes) << why;
    std::vector<std::string> kept;
    query.Each(
        {}, [&](const HistoryRow& row) { return kept.push_back(row.text), true; }, why);
    EXPECT_EQ(kept, (Lines{"before", "queued, not committed", "after"}));
}

TEST_F(HistoryViewTest, LinesThatCouldNotBeKeptStayWhereTheyWereTakenIn)
{
    StartRun();
    Take("kept 1");
    Commit();
    history->InjectFailure(SQLITE_FULL);
    Take("lost 1");
    Take("lost 2");
    EXPECT_EQ(Commit().kind, ViewChange::None);
    history->InjectFailure(SQLITE_OK);
    Take("kept 2");
    EXPECT_EQ(Commit().kind, ViewChange::None);
    Take("pending");
    EXPECT_EQ(Rows(), (Lines{"pending", "kept 2", "lost 2", "lost 1", "kept 1", kStart}));
    EXPECT_EQ(view->LocalCount(), 3u);
    // Row by row from the bottom up, as a list scrolled to its end reads them.
    for (std::size_t i = view->Count(); i-- > 0;)
        EXPECT_FALSE(view->Row(i).text.empty()) << i;
}

TEST_F(HistoryViewTest, AStartLineTheHistoryCouldNotKeepIsShownUntilItIsWritten)
{
    history = std::make_unique<History>(m_state, "/config");
    history->InjectFailure(SQLITE_IOERR);
    ASSERT_FALSE(history->StartRun(kStart).kept);
    view = std::make_unique<HistoryView>(*history);
    view->Load();
    view->AddUnkeptStartLine(kStart);
    Take("lost");
    Commit();
    EXPECT_EQ(Rows(), (Lines{"lost", kStart}));
    history->InjectFailure(SQLITE_OK);
    Take("kept");
    EXPECT_EQ(Commit().kind, ViewChange::Reset);
    // The history's start line stands for the one held; the run's lines stay above it.
    EXPECT_EQ(Rows(), (Lines{"kept", "lost", kStart}));
}

TEST_F(HistoryViewTest, TheLinesHeldInMemoryAreBounded)
{
    StartRun();
    history->InjectFailure(SQLITE_FULL);
    ViewChange last;
    for (std::size_t i = 0; i < HistoryView::LocalRows + 3; ++i) {
        last = Take("lost " + std::to_string(i));
        if (i % 1000 == 0)
            view->Committed(history->Commit().kept);
    }
    view->Committed(history->Commit().kept);
    EXPECT_EQ(view->LocalCount(), HistoryView::LocalRows);
    // The oldest went, from the bottom of what the view holds (the start row is kept below).
    EXPECT_EQ(last.kind, ViewChange::Removed);
    EXPECT_EQ(last.from, HistoryView::LocalRows);
    EXPECT_EQ(view->Row(0).text.View(), "lost " + std::to_string(HistoryView::LocalRows + 2));
    EXPECT_EQ(view->Row(HistoryView::LocalRows - 1).text.View(), "lost 3");
    EXPECT_EQ(view->Row(HistoryView::LocalRows).text.View(), kStart);
}

TEST_F(HistoryViewTest, ScrollingALargeHistoryKeepsTheCacheBounded)
{
    constexpr int Total = 30'000;
    StartRun();
    for (int i = 0; i < Total; ++i)
        history->Append(SharedText("row " + std::to_string(i)), Status::Good, "", 0);
    history->Commit();
    view->Load();
    ASSERT_EQ(view->Count(), Total + 1u);
    const std::size_t bound = HistoryView::CachePages * HistoryView::PageRows;
    // Down to the oldest, a screen at a time, then a jump back to the top and to the middle.
    for (std::size_t i = 0; i < Total; i += 7) {
        ASSERT_EQ(view->Row(i).text.View(), "row " + std::to_string(Total - 1 - i));
        ASSERT_LE(view->CachedRows(), bound);
    }
    EXPECT_EQ(view->Row(Total).text.View(), kStart);
    EXPECT_EQ(view->Row(0).text.View(), "row " + std::to_string(Total - 1));
    EXPECT_EQ(view->Row(Total / 2).text.View(), "row " + std::to_string(Total / 2 - 1));
    EXPECT_LE(view->CachedRows(), bound);
    // A tag set on a cached row is read back while its page is held.
    view->SetTag(5, 77);
    EXPECT_EQ(view->Row(5).tag, 77u);
}

TEST_F(HistoryViewTest, ForgetFromTheShellEmptiesARunningView)
{
    StartRun();
    Take("one");
    Take("two");
    Commit();
    ASSERT_EQ(view->Refresh().kind, ViewChange::None); // nothing changed elsewhere
    HistoryQuery shell(HistoryFilePath(m_state));
    std::string why;
    ASSERT_EQ(shell.Open(false, why), HistoryQuery::Opened::Yes) << why;
    ASSERT_TRUE(shell.Forget(std::nullopt, why).has_value()) << why;
    const ViewChange change = view->Refresh();
    EXPECT_EQ(change.kind, ViewChange::Cut);
    EXPECT_EQ(change.from, 0u);
    EXPECT_EQ(view->Count(), 0u);
    Take("three");
    Commit();
    EXPECT_EQ(Rows(), Lines{"three"});
}

// The view follows its own commits from what each commit read in its own transaction: rows
// the size limit removes after a commit, and rows another program erased just before one, are
// gone from it exactly as from a view loaded afresh.
TEST_F(HistoryViewTest, ItsOwnCommitsLeaveTheViewAsALoadOfTheFileWould)
{
    {
        HistoryQuery shell(HistoryFilePath(m_state));
        std::string why;
        ASSERT_EQ(shell.Open(true, why), HistoryQuery::Opened::Yes) << why;
        ASSERT_TRUE(shell.SetLimit(256 * 1024, why)) << why;
    }
    StartRun();
    const auto fresh = [&] {
        HistoryView loaded(*history);
        loaded.Load();
        std::vector<std::string> rows;
        for (std::size_t i = 0; i < loaded.Count(); ++i)
            rows.emplace_back(loaded.Row(i).text.View());
        return rows;
    };
    const std::string filler(300, 'x');
    int n = 0;
    bool cut = false;
    for (int batch = 0; batch < 60; ++batch) {
        for (int i = 0; i < 32; ++i)
            Take(std::to_string(n++) + " " + filler);
        cut = Commit().kind == ViewChange::Cut || cut;
        ASSERT_EQ(Rows(), fresh()) << "after batch " << batch;
    }
    EXPECT_TRUE(cut) << "the limit removed no row: the test did not reach it";
    // Another program erases everything between two commits of this one; the view has not
    // looked at the file since.
    HistoryQuery shell(HistoryFilePath(m_state));
    std::string why;
    ASSERT_EQ(shell.Open(false, why), HistoryQuery::Opened::Yes) << why;
    ASSERT_TRUE(shell.Forget(std::nullopt, why).has_value()) << why;
    Take("after the forget");
    Commit();
    EXPECT_EQ(Rows(), fresh());
    EXPECT_EQ(Rows(), Lines{"after the forget"});
}

// The rows found are the view's rows that hold the text, by their positions: lines kept on disk,
// lines whose commit failed (held where they were taken in) and lines not committed yet, mixed.
TEST_F(HistoryViewTest, FindGivesThePositionsOfTheRowsThatHoldTheText)
{
    StartRun();
    Take("kept Hit 1");
    Take("kept 2");
    Commit();
    history->InjectFailure(SQLITE_FULL);
    Take("lost hit 1");
    Take("lost 2");
    Commit();
    history->InjectFailure(SQLITE_OK);
    Take("kept HIT 3");
    Take("kept 4");
    Commit();
    Take("pending hit");
    Take("pending");
    std::vector<std::size_t> expected;
    const Lines rows = Rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].find("hit") != std::string::npos || rows[i].find("Hit") != std::string::npos ||
            rows[i].find("HIT") != std::string::npos)
            expected.push_back(i);
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(view->Find(SearchForm("hIt")), expected);
    EXPECT_TRUE(view->Find(SearchForm("miss")).empty());
    EXPECT_TRUE(view->Find("").empty());

    // The rows found follow a line that comes at the top, and go back to the whole view's rows.
    FoundRows found(*view);
    found.Find("hit");
    ASSERT_EQ(found.Count(), 4u);
    Take("top hit");
    EXPECT_TRUE(found.InsertedTop(SharedText("top hit")));
    Take("top");
    EXPECT_FALSE(found.InsertedTop(SharedText("top")));
    Lines shown;
    for (std::size_t i = 0; i < found.Count(); ++i)
        shown.emplace_back(found.Row(i).text.View());
    EXPECT_EQ(shown, (Lines{"top hit", "pending hit", "kept HIT 3", "lost hit 1", "kept Hit 1"}));
}

} // namespace
} // namespace tovrelin
