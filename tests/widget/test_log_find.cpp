// The log's find bar, on the offscreen platform: Ctrl+F opens it, typing filters the log over the
// whole history in any letter case while the event loop goes on, Escape brings every line back,
// Ctrl+C copies what is found.
#include "WidgetTestSupport.h"

#include "app/Program.h"
#include "core/Settings.h"
#include "storage/History.h"
#include "storage/Paths.h"
#include "tests/support/Gate.h"
#include "ui/LogWindow.h"
#include "widgets/ListBox.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tovrelin::test {
namespace {

using Lines = std::vector<std::string>;

const std::string Cyrillic = "\xcf\xf0\xe8\xe2\xe5\xf2 \xec\xe8\xf0"; // "Привет мир" in cp1251

// The log's rows as it shows them, their bytes as kept.
Lines Items()
{
    Lines items(Log()->Lines()->Count());
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i] = Log()->Lines()->Item(i).View();
    return items;
}

// The log's rows once the search for the bar's text has come back (the search runs on a thread
// of its own; a busy machine under a sanitizer may take its time).
Lines Found()
{
    EXPECT_TRUE(WaitFor([] { return !Log()->Searching(); }, 60000));
    return Items();
}

class LogFindTest : public ProgramTest
{
protected:
    // The log holds, newest first: "gamma alphabet", "caf\xc3\xa9", Cyrillic, "ALPHA two",
    // "Beta", "alpha one" and the start line. Shown and active, the log focused.
    void SetUp() override
    {
        Start();
        for (const std::string& line :
             Lines{"alpha one", "Beta", "ALPHA two", Cyrillic, "caf\xc3\xa9", "gamma alphabet"})
            Owner()->TakeInMessage(line);
        Owner()->CommitLines();
        ShowLog();
    }

    void ShowLog()
    {
        Log()->show();
        QApplication::setActiveWindow(Log());
        Log()->Lines()->setFocus();
        QCoreApplication::processEvents();
    }

    ListBox& List() { return *Log()->Lines(); }
    QLineEdit& Bar() { return *Log()->FindBar(); }

    void OpenBar() { QTest::keyClick(&List(), Qt::Key_F, Qt::ControlModifier); }
    // Each character a key press of its own, with its text (any script, unlike keyClicks).
    void Type(const std::string& typed)
    {
        for (const QChar c : QString::fromStdString(typed))
            QTest::sendKeyEvent(QTest::Click, &Bar(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
};

TEST_F(LogFindTest, CtrlFOpensTheBarAtTheBottomEdgeWithTheFocusInIt)
{
    ASSERT_FALSE(Bar().isVisible());
    const int listHeight = List().height();
    OpenBar();
    ASSERT_TRUE(WaitFor([&] { return Bar().isVisible() && Bar().hasFocus(); }));
    EXPECT_EQ(Bar().accessibleName().toStdString(), "Find in the log");
    ASSERT_TRUE(WaitFor([&] { return List().height() < listHeight; }));
    EXPECT_EQ(Bar().geometry().top(), List().geometry().bottom() + 1);
    EXPECT_EQ(Bar().geometry().bottom(), Log()->Client()->height() - 1);
    // Nothing typed: every line is shown.
    EXPECT_EQ(List().Count(), 7u);
}

struct FindCase
{
    const char* name;
    std::string typed; // UTF-8
    Lines shown;
};

void PrintTo(const FindCase& c, std::ostream* out)
{
    *out << c.name;
}

class LogFinds : public LogFindTest, public ::testing::WithParamInterface<FindCase>
{};

TEST_P(LogFinds, TypingFiltersTheLog)
{
    const FindCase& c = GetParam();
    OpenBar();
    ASSERT_TRUE(WaitFor([&] { return Bar().hasFocus(); }));
    Type(c.typed);
    EXPECT_EQ(Bar().text().toStdString(), c.typed);
    EXPECT_EQ(Found(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, LogFinds,
                         ::testing::Values(FindCase{"AnyLetterCase",
                                                    "aLPha",
                                                    {"gamma alphabet", "ALPHA two", "alpha one"}},
                                           FindCase{"AWholeWordOfTwo", "alpha t", {"ALPHA two"}},
                                           FindCase{"CyrillicByItsText", "привет", {Cyrillic}},
                                           FindCase{"AccentedUtf8", "CAFÉ", {"caf\xc3\xa9"}},
                                           FindCase{"NoMatchShowsNothing", "zebra", {}}),
                         [](const ::testing::TestParamInfo<FindCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(LogFindTest, LinesOfAnEarlierRunAreFoundBeyondTheRowsInMemory)
{
    // An earlier run's needle lies under more lines than the log reads into memory.
    Owner()->TakeInMessage("the old Needle");
    for (int i = 0; i < 1500; ++i)
        Owner()->TakeInMessage("filler " + std::to_string(i));
    Owner()->CommitLines();
    program.reset();
    Start();
    Owner()->TakeInMessage("a new needle"); // not committed yet: held by the view
    ShowLog();
    OpenBar();
    ASSERT_TRUE(WaitFor([&] { return Bar().hasFocus(); }));
    Type("NEEDLE");
    EXPECT_EQ(Found(), (Lines{"a new needle", "the old Needle"}));
}

TEST_F(LogFindTest, EscapeClosesTheBarAndBringsBackEveryRowInOrder)
{
    const Lines all = Items();
    ASSERT_EQ(all.size(), 7u);
    OpenBar();
    ASSERT_TRUE(WaitFor([&] { return Bar().hasFocus(); }));
    Type("alpha");
    ASSERT_EQ(Found().size(), 3u);
    QTest::keyClick(&Bar(), Qt::Key_Escape);
    EXPECT_FALSE(Bar().isVisible());
    EXPECT_TRUE(WaitFor([&] { return List().hasFocus(); }));
    EXPECT_EQ(Items(), all);
    EXPECT_EQ(List().Source(), &Log()->Rows());
    // Opened again, the bar is empty and the log whole.
    OpenBar();
    EXPECT_TRUE(Bar().text().isEmpty());
    EXPECT_EQ(Items(), all);
}

TEST_F(LogFindTest, LinesTakenInWhileFindingShowOnlyWhenTheyMatch)
{
    OpenBar();
    ASSERT_TRUE(WaitFor([&] { return Bar().hasFocus(); }));
    Type("alpha");
    ASSERT_EQ(Found().size(), 3u);
    Owner()->TakeInMessage("no match");
    Owner()->TakeInMessage("alpha three");
    Owner()->TakeInMessage("another");
    EXPECT_EQ(Items(), (Lines{"alpha three", "gamma alphabet", "ALPHA two", "alpha one"}));
    Owner()->CommitLines();
    EXPECT_EQ(Items(), (Lines{"alpha three", "gamma alphabet", "ALPHA two", "alpha one"}));
    QTest::keyClick(&Bar(), Qt::Key_Escape);
    EXPECT_EQ(Items().front(), "another");
    EXPECT_EQ(Items().size(), 10u);
}

TEST_F(LogFindTest, CtrlCInAFilteredLogCopiesTheRowsFound)
{
    OpenBar();
    ASSERT_TRUE(WaitFor([&] { return Bar().hasFocus(); }));
    Type("alpha");
    ASSERT_EQ(Found().size(), 3u);
    List().setFocus();
    QTest::keyClick(&List(), Qt::Key_Home);
    QTest::keyClick(&List(), Qt::Key_End, Qt::ShiftModifier);
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(&List(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "gamma alphabet\nALPHA two\nalpha one");
}

// Over a large history, the search runs on the finder's thread: held there at its first block,
// the event loop goes on turning, the next letters are typed and a line taken in shows at once;
// the letters typed meanwhile run one search, not one each, and the log ends showing exactly
// the rows that hold the last text.
TEST_F(LogFindTest, TypingQuicklyOverALargeHistoryNeverWaitsForTheSearch)
{
    // An earlier run's 20,000 rows (about 160 search blocks).
    program.reset();
    {
        History earlier(StateFolder(), tovrelin::ConfigDir());
        earlier.StartRun("an earlier run");
        for (int i = 0; i < 20000; ++i) {
            const std::string line = "job " + std::to_string(i) +
                                     (i % 997 == 0 ? ": a Kraken"
                                      : i % 7 == 0 ? ": a krill"
                                      : i % 3 == 0 ? ": a kiwi"
                                                   : ": nothing");
            earlier.Append(SharedText(line), Status::Good, "127.0.0.1", 1);
            if (i % 1000 == 999) {
                ASSERT_TRUE(earlier.Commit().kept);
            }
        }
    }
    Start();
    ShowLog();
    const std::size_t all = List().Count();
    ASSERT_GT(all, 20000u);
    OpenBar();
    ASSERT_TRUE(WaitFor([&] { return Bar().hasFocus(); }));
    ASSERT_NE(Log()->Finder(), nullptr);
    // The hook holds the gate while the finder lives: the bar is closed (the finder gone)
    // before the test's locals go, and the gate opened on every way out.
    const auto gate = std::make_shared<test::Gate>();
    Log()->Finder()->SetBlockHook([gate] { gate->Pass(); });
    struct Release
    {
        std::shared_ptr<test::Gate> gate;
        ~Release()
        {
            gate->Open();
            if (Log() != nullptr)
                Log()->CloseFind();
        }
    } release{gate};

    Type("k");
    ASSERT_TRUE(gate->WaitUntilHeld());
    bool turned = false;
    QTimer::singleShot(0, Log(), [&] { turned = true; });
    EXPECT_TRUE(WaitFor([&] { return turned; }, 60000));
    Type("ra");
    Owner()->TakeInMessage("a new Kraken line");
    EXPECT_EQ(Bar().text().toStdString(), "kra");
    EXPECT_TRUE(Log()->Searching());
    // Until a result comes the log shows what it showed: every line, the new one at the top.
    EXPECT_EQ(List().Count(), all + 1);
    EXPECT_EQ(Items().front(), "a new Kraken line");
    EXPECT_EQ(Log()->Finder()->SearchesBegun(), 1u);

    gate->Open();
    const Lines found = Found();
    Lines expected;
    HistoryView& rows = Log()->Rows();
    for (std::size_t i = 0; i < rows.Count(); ++i) {
        const std::string row(rows.Row(i).text.View());
        if (row.find("Kraken") != std::string::npos)
            expected.push_back(row);
    }
    ASSERT_EQ(expected.size(), 22u); // 21 of the earlier run, and the new one
    EXPECT_EQ(found, expected);
    EXPECT_EQ(Log()->Finder()->SearchesBegun(), 2u);
}

} // namespace
} // namespace tovrelin::test
