// The log's find bar, on the offscreen platform: Ctrl+F opens it, typing filters the log over the
// whole history in any letter case, Escape brings every line back, Ctrl+C copies what is found.
#include "WidgetTestSupport.h"

#include "app/Program.h"
#include "core/Settings.h"
#include "ui/LogWindow.h"
#include "widgets/ListBox.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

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
    EXPECT_EQ(Items(), c.shown);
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
    EXPECT_EQ(Items(), (Lines{"a new needle", "the old Needle"}));
}

TEST_F(LogFindTest, EscapeClosesTheBarAndBringsBackEveryRowInOrder)
{
    const Lines all = Items();
    ASSERT_EQ(all.size(), 7u);
    OpenBar();
    ASSERT_TRUE(WaitFor([&] { return Bar().hasFocus(); }));
    Type("alpha");
    ASSERT_EQ(Items().size(), 3u);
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
    List().setFocus();
    QTest::keyClick(&List(), Qt::Key_Home);
    QTest::keyClick(&List(), Qt::Key_End, Qt::ShiftModifier);
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(&List(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "gamma alphabet\nALPHA two\nalpha one");
}

} // namespace
} // namespace tovrelin::test
