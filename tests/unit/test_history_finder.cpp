// The log's searches on a thread of their own (HistoryFinder): the rows found equal a plain scan
// of the view's rows over a table of texts, a newer search abandons an older one, a cancelled
// search delivers nothing; and the scan of a search block against a plain search of each row.
#include "storage/HistoryFinder.h"

#include "storage/History.h"
#include "storage/HistoryQuery.h"
#include "storage/HistoryView.h"
#include "tests/support/Gate.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tovrelin {
namespace {

using namespace std::chrono_literals;
using test::Gate;
using Positions = std::vector<std::size_t>;

constexpr auto Patience = 60s;
constexpr std::string_view StartLine = "Program started";

// What a finder delivers, kept for the test's thread.
class Deliveries
{
public:
    HistoryFinder::Delivery Sink()
    {
        return [this](uint64_t ticket, Positions found) {
            const std::lock_guard lock(m_mutex);
            m_got.emplace_back(ticket, std::move(found));
            m_changed.notify_all();
        };
    }
    // The positions delivered for the ticket, waiting for them at most Patience.
    std::optional<Positions> For(uint64_t ticket)
    {
        std::unique_lock lock(m_mutex);
        std::optional<Positions> found;
        m_changed.wait_for(lock, Patience, [&] {
            for (const auto& [got, positions] : m_got)
                if (got == ticket)
                    found = positions;
            return found.has_value();
        });
        return found;
    }
    std::vector<uint64_t> Tickets()
    {
        const std::lock_guard lock(m_mutex);
        std::vector<uint64_t> tickets;
        for (const auto& delivered : m_got)
            tickets.push_back(delivered.first);
        return tickets;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<uint64_t, Positions>> m_got;
};

class HistoryFinderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "tovrelin-finder-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        m_root = pattern;
        history = std::make_unique<History>(m_root + "/state", "/config");
        ASSERT_TRUE(history->StartRun(StartLine).kept);
        view = std::make_unique<HistoryView>(*history);
        view->Load();
    }
    void TearDown() override
    {
        view.reset();
        history.reset();
        const std::string command = "rm -rf '" + m_root + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    void Take(const std::string& text)
    {
        history->Append(SharedText(text), Status::Good, "127.0.0.1", 5000);
        view->InsertTop(SharedText(text));
    }
    void Commit() { view->Committed(history->Commit().kept); }

    // The view's positions whose row holds the text, found by searching each row on its own.
    Positions PlainScan(const std::string& text)
    {
        const std::string needle = SearchForm(text);
        Positions found;
        // No search finds the start line (while its row is kept, the oldest).
        for (std::size_t i = 0; i < view->Count(); ++i)
            if (view->Row(i).text.View() != StartLine &&
                SearchForm(view->Row(i).text.View()).find(needle) != std::string::npos)
                found.push_back(i);
        return found;
    }

    FindRequest Request(uint64_t ticket, const std::string& text)
    {
        return {ticket, SearchForm(text), view->SearchedRows()};
    }

    std::string m_root;
    std::unique_ptr<History> history;
    std::unique_ptr<HistoryView> view;
};

// Rows over four search blocks, lines whose commit failed and lines not committed yet; each text
// is found in the rows that hold it, in any letter case and either encoding, and never in two
// rows that hold it only together: within a block, nor across the end of one.
TEST_F(HistoryFinderTest, FindsWhatAPlainScanOfEachRowFinds)
{
    // The start line is the history's first row, so the line taken in at index i is row i + 2,
    // and the first block's last row (SearchBlockLines) is the line at SearchBlockLines - 2.
    const std::size_t blockEnd = SearchBlockLines - 2;
    for (std::size_t i = 0; i < 4 * SearchBlockLines; ++i) {
        std::string line = "line " + std::to_string(i);
        if (i == 20 || i == blockEnd)
            line += " ends in KRA";
        else if (i == 21 || i == blockEnd + 1)
            line = "KEN starts " + line;
        else if (i == 40)
            line = "a real Kraken, " + line;
        else if (i == 41)
            line = "Disk FULL on /var";
        else if (i == 42)
            line =
                "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xbc\xd0\xb8\xd1\x80"; // "Привет
                                                                                             // мир"
        else if (i == 43)
            line = "\xef\xf0\xe8\xe2\xe5\xf2 1251"; // "привет" in code page 1251
        else if (i == 44)
            line = "caf\xc3\xa9 au lait";
        else if (i == 45)
            line = std::string(300, 'w') + " the tail of a long line";
        Take(line);
        if (i % 50 == 49)
            Commit();
    }
    Commit();
    history->InjectFailure(SQLITE_FULL);
    Take("disk full, not kept");
    Take("kept nowhere");
    Commit();
    history->InjectFailure(SQLITE_OK);
    Take("line pending");
    Take("\xd0\x9f\xd0\xa0\xd0\x98\xd0\x92\xd0\x95\xd0\xa2 pending"); // "ПРИВЕТ"

    const struct
    {
        const char* text;
        std::size_t count; // as the plain scan finds them too
    } cases[] = {
        {"kraken", 1},
        {"KRAKEN STARTS", 0},
        {"kra", 3},
        {"disk full", 2},
        {"\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", 3}, // "привет"
        {"\xef\xf0\xe8", 3},                                     // "при" in code page 1251
        {"CAF\xc3\x89", 1},                                      // "CAFÉ"
        {"w the tail of a long line", 1},
        {"line 1", 111},
        {"e", 4 * SearchBlockLines},
        {"zebra", 0},
    };
    Deliveries deliveries;
    HistoryFinder finder(history->Path(), history->SettingsFolder(), deliveries.Sink());
    uint64_t ticket = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Positions plain = PlainScan(c.text);
        EXPECT_EQ(plain.size(), c.count);
        finder.Search(Request(++ticket, c.text));
        const std::optional<Positions> found = deliveries.For(ticket);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, plain);
        EXPECT_EQ(view->Find(SearchForm(c.text)), plain);
    }
}

// A finder keeps what it has learnt of the blocks for as long as the bar is open. After its
// first search the newest block fills further, new blocks come, and the oldest rows are removed
// (a block's in part); its next searches still find what a plain scan of the rows finds.
TEST_F(HistoryFinderTest, SearchesAfterTheHistoryChangedFindWhatAPlainScanFinds)
{
    std::size_t taken = 0;
    const auto takeMore = [&](std::size_t lines) {
        for (std::size_t end = taken + lines; taken < end; ++taken)
            Take("line " + std::to_string(taken) + (taken % 9 == 4 ? " marked" : ""));
        Commit();
    };
    // Another folder's row ends the first block early, so that blocks and the removal of the
    // oldest rows, a block's number at a time, do not line up.
    takeMore(SearchBlockLines / 2);
    ASSERT_TRUE(History(m_root + "/state", "/elsewhere").StartRun(StartLine).kept);
    takeMore(SearchBlockLines);
    Deliveries deliveries;
    HistoryFinder finder(history->Path(), history->SettingsFolder(), deliveries.Sink());
    uint64_t ticket = 0;
    const auto findsAsThePlainScan = [&](const char* text) {
        SCOPED_TRACE(text);
        finder.Search(Request(++ticket, text));
        const std::optional<Positions> found = deliveries.For(ticket);
        ASSERT_TRUE(found.has_value());
        EXPECT_FALSE(found->empty());
        EXPECT_EQ(*found, PlainScan(text));
    };
    findsAsThePlainScan("marked");
    findsAsThePlainScan("line 1");

    takeMore(SearchBlockLines / 4);
    takeMore(2 * SearchBlockLines);
    findsAsThePlainScan("marked");
    findsAsThePlainScan("line 1");

    const std::size_t before = view->Count();
    {
        HistoryQuery query(history->Path());
        std::string why;
        ASSERT_EQ(query.Open(false, why), HistoryQuery::Opened::Yes) << why;
        ASSERT_TRUE(query.SetLimit(1, why)) << why;
    }
    takeMore(SearchBlockLines / 3);
    // The commit removed the oldest rows: the first block and a part of the second.
    ASSERT_LT(view->Count(), before);
    ASSERT_GT(view->Count(), before - SearchBlockLines);
    findsAsThePlainScan("marked");
    findsAsThePlainScan("line 1");
}

// Typing quickly: the search that runs is abandoned at its next block, the requests that wait
// are replaced by the newest, and only the newest is delivered. Cancel delivers nothing.
TEST_F(HistoryFinderTest, ANewerSearchAbandonsTheOlderAndCancelDeliversNothing)
{
    for (std::size_t i = 0; i < 3 * SearchBlockLines; ++i)
        Take("line " + std::to_string(i));
    Commit();
    Deliveries deliveries;
    Gate gate;
    int blocksOfTheFirst = 0;
    HistoryFinder finder(history->Path(), history->SettingsFolder(), deliveries.Sink());
    finder.SetBlockHook([&] {
        if (finder.SearchesBegun() == 1) {
            ++blocksOfTheFirst;
            gate.Pass();
        }
    });
    finder.Search(Request(1, "l"));
    ASSERT_TRUE(gate.WaitUntilHeld());
    finder.Search(Request(2, "li"));
    finder.Search(Request(3, "lin"));
    gate.Open();
    const std::optional<Positions> found = deliveries.For(3);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, PlainScan("lin"));
    EXPECT_EQ(deliveries.Tickets(), std::vector<uint64_t>{3});
    EXPECT_EQ(finder.SearchesBegun(), 2u);
    EXPECT_EQ(blocksOfTheFirst, 1);

    // A cancelled search ends without a delivery, and the next one is delivered alone.
    Gate second;
    finder.SetBlockHook([&] {
        if (finder.SearchesBegun() == 3)
            second.Pass();
    });
    finder.Search(Request(4, "line 1"));
    ASSERT_TRUE(second.WaitUntilHeld());
    finder.Cancel();
    second.Open();
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    while (finder.SearchesEnded() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(finder.SearchesEnded(), 3u);
    EXPECT_EQ(deliveries.Tickets(), std::vector<uint64_t>{3});
    finder.Search(Request(5, "line 2"));
    ASSERT_TRUE(deliveries.For(5).has_value());
    EXPECT_EQ(deliveries.Tickets(), (std::vector<uint64_t>{3, 5}));
}

// The rows found while a search runs elsewhere: lines that come meanwhile are matched when its
// result is taken, a stale result changes nothing, and a row taken back from under the request
// asks for the search again.
TEST_F(HistoryFinderTest, FoundRowsTakeAResultAsIfFoundOverTheViewAsItIsThen)
{
    FoundRows found(*view);
    const auto arrive = [&](const std::string& text) {
        Take(text);
        found.InsertedTop(SharedText(text));
    };
    // A line shown at the top whose intake then fails: it never reaches the history.
    const auto comeAndGo = [&](const std::string& text) {
        view->InsertTop(SharedText(text));
        found.InsertedTop(SharedText(text));
        view->DropNewest();
        found.DroppedNewest();
    };
    const auto search = [&](const FindRequest& request) {
        return *FindInView(request.rows, request.needle,
                           [&](int64_t from, int64_t to, const std::function<void(int64_t)>& each) {
                               return history->Find(request.needle, from, to, each)
                                          ? SearchEnd::Done
                                          : SearchEnd::Failed;
                           },
                           {});
    };
    const auto shown = [&] {
        std::vector<std::string> rows;
        for (std::size_t i = 0; i < found.Count(); ++i)
            rows.emplace_back(found.Row(i).text.View());
        return rows;
    };
    arrive("alpha old");
    arrive("beta old");
    Commit();
    const FindRequest first = found.Ask("ALPHA");
    const FindRequest request = found.Ask("alpha");
    ASSERT_TRUE(found.Waiting());
    arrive("alpha new");
    arrive("beta new");
    comeAndGo("alpha gone");
    Commit();
    EXPECT_EQ(found.Take(first.ticket, search(first)), FoundRows::Taken::Stale);
    EXPECT_EQ(found.Count(), 0u);
    ASSERT_EQ(found.Take(request.ticket, search(request)), FoundRows::Taken::Shown);
    EXPECT_FALSE(found.Waiting());
    EXPECT_EQ(shown(), (std::vector<std::string>{"alpha new", "alpha old"}));

    // A row that the request saw goes before its result: positions mean other rows, so the
    // search must run again. Until then the rows of the last result stay.
    view->InsertTop(SharedText("beta seen"));
    found.InsertedTop(SharedText("beta seen"));
    const FindRequest seen = found.Ask("beta");
    view->DropNewest();
    found.DroppedNewest();
    EXPECT_EQ(found.Take(seen.ticket, search(seen)), FoundRows::Taken::Again);
    EXPECT_EQ(shown(), (std::vector<std::string>{"alpha new", "alpha old"}));
    const FindRequest third = found.AskAgain();
    ASSERT_EQ(found.Take(third.ticket, search(third)), FoundRows::Taken::Shown);
    EXPECT_EQ(shown(), (std::vector<std::string>{"beta new", "beta old"}));

    // The newest row of a result taken back: it goes from the rows found, the others stay.
    view->InsertTop(SharedText("beta pending"));
    found.InsertedTop(SharedText("beta pending"));
    const FindRequest fourth = found.AskAgain();
    ASSERT_EQ(found.Take(fourth.ticket, search(fourth)), FoundRows::Taken::Shown);
    EXPECT_EQ(shown(), (std::vector<std::string>{"beta pending", "beta new", "beta old"}));
    view->DropNewest();
    EXPECT_TRUE(found.DroppedNewest());
    EXPECT_EQ(shown(), (std::vector<std::string>{"beta new", "beta old"}));
}

// The scan of a search block against a search of each row on its own: random rows and texts of
// every length around the scan's 16- and 32-byte steps, found where they lie in a row, never
// across two.
TEST(SearchBlockScan, FindsTheRowsAPlainSearchOfEachRowFinds)
{
    std::mt19937 random(38);
    const std::string letters = "ABab ";
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        SearchBlock block;
        std::vector<std::string> forms;
        const std::size_t rows = 1 + random() % 40;
        for (std::size_t r = 0; r < rows; ++r) {
            std::string row(random() % 70, ' ');
            for (char& c : row)
                c = letters[random() % letters.size()];
            block.Add(row, true);
            forms.push_back(SearchForm(row));
        }
        std::string needle;
        const std::size_t length = 1 + random() % 40;
        if (round % 2 == 0 && !forms[0].empty()) {
            // A text that lies in a row.
            const std::string& form = forms[random() % forms.size()];
            const std::size_t at = form.empty() ? 0 : random() % form.size();
            needle = form.substr(at, length);
        }
        if (needle.empty())
            for (std::size_t i = 0; i < length; ++i)
                needle += "AB "[random() % 3];
        std::vector<std::size_t> expected;
        for (std::size_t r = 0; r < forms.size(); ++r)
            if (forms[r].find(needle) != std::string::npos)
                expected.push_back(r);
        std::vector<std::size_t> found;
        FindInSearchBlock(block.text, needle, [&](std::size_t line) { found.push_back(line); });
        EXPECT_EQ(found, expected) << "needle '" << needle << "'";
    }
}

} // namespace
} // namespace tovrelin
