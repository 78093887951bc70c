// What a screen reader is given, on the offscreen platform: one notification a line taken in,
// the log and the ticker as lists of their rows, made lazily, and the windows' names.
#include "WidgetTestSupport.h"

#include "app/Program.h"
#include "ui/LogWindow.h"
#include "ui/TickerWindow.h"
#include "widgets/Announcer.h"
#include "widgets/Timer.h"

#include <QAccessible>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace tovrelin::test {
namespace {

struct Seen
{
    QAccessible::Event type;
    QAccessible::Role role;
    std::string name;
    std::string description;
};

std::vector<Seen>* g_seen = nullptr;

void RecordEvent(QAccessibleEvent* event)
{
    if (g_seen == nullptr)
        return;
    QAccessibleInterface* iface = event->accessibleInterface();
    if (iface == nullptr)
        return;
    g_seen->push_back({event->type(), iface->role(), iface->text(QAccessible::Name).toStdString(),
                       iface->text(QAccessible::Description).toStdString()});
}

// As when a screen reader listens, with every announcement the program sends recorded.
class AccessibilityTest : public ProgramTest
{
protected:
    void SetUp() override
    {
        g_seen = &seen;
        Announcer::SetEventSinkForTests(RecordEvent);
    }
    void TearDown() override
    {
        program.reset();
        Announcer::SetEventSinkForTests(nullptr);
        g_seen = nullptr;
    }

    // The notifications shown: their names and descriptions.
    std::vector<std::pair<std::string, std::string>> Notes() const
    {
        std::vector<std::pair<std::string, std::string>> notes;
        for (const Seen& s : seen)
            if (s.role == QAccessible::Notification && s.type == QAccessible::ObjectShow)
                notes.emplace_back(s.name, s.description);
        return notes;
    }

    std::vector<Seen> seen;
};

QAccessibleInterface* Of(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

std::string Name(QAccessibleInterface* iface)
{
    return iface != nullptr ? iface->text(QAccessible::Name).toStdString() : "(none)";
}

TEST_F(AccessibilityTest, EachLineIsAnnouncedOnceWithItsText)
{
    Start();
    Owner()->TakeInMessage("disk full");
    Owner()->TakeInMessage("  no answer from the host ");
    Owner()->TakeInMessage("\xcf\xf0\xe8\xe2\xe5\xf2"); // "Привет" in code page 1251
    const std::vector<std::pair<std::string, std::string>> announced = {
        {"disk full", "good"}, {"no answer from the host", "bad"}, {"Привет", "good"}};
    EXPECT_EQ(Notes(), announced);

    // A notification belongs to the ticker's window and holds its text as a label, which is
    // what a screen reader speaks of it.
    QAccessibleInterface* ticker = Of(Ticker());
    QAccessibleInterface* note = ticker->child(ticker->childCount() - 1);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->role(), QAccessible::Notification);
    EXPECT_EQ(ticker->indexOfChild(note), ticker->childCount() - 1);
    EXPECT_EQ(note->parent(), ticker);
    ASSERT_EQ(note->childCount(), 1);
    EXPECT_EQ(note->child(0)->role(), QAccessible::StaticText);
    EXPECT_EQ(Name(note->child(0)), "Привет");

    // Drawn again, scrolled, expired, hidden and shown again: nothing more is announced.
    Log()->Lines()->viewport()->repaint();
    Ticker()->Lines()->viewport()->repaint();
    for (int i = 0; i < 40; ++i)
        Log()->InsertLine("filler");
    Log()->Lines()->verticalScrollBar()->setValue(10);
    QCoreApplication::processEvents();
    while (Ticker()->Lines()->Count() > 0)
        Ticker()->ExpireOldestLine();
    Ticker()->ShowAndActivate();
    QCoreApplication::processEvents();
    EXPECT_EQ(Notes(), announced);
}

TEST_F(AccessibilityTest, NothingIsMadeWhileNoReaderListens)
{
    Start();
    Announcer::SetEventSinkForTests(nullptr);
    Owner()->TakeInMessage("unheard");
    EXPECT_TRUE(Notes().empty());
    EXPECT_EQ(Announcer::Of(Ticker())->Count(), 0);
}

TEST_F(AccessibilityTest, OnlyTheLastAnnouncementsAreKept)
{
    Start();
    for (std::size_t i = 0; i < Announcer::Kept + 5; ++i)
        Owner()->TakeInMessage("line " + std::to_string(i));
    EXPECT_EQ(Notes().size(), Announcer::Kept + 5);
    const Announcer& announcer = *Announcer::Of(Ticker());
    EXPECT_EQ(static_cast<std::size_t>(announcer.Count()), Announcer::Kept);
    EXPECT_EQ(Name(announcer.At(0)), "line 5");
}

TEST_F(AccessibilityTest, WindowsHaveNamesAPersonUnderstandsAndKeepTheirTitles)
{
    Start();
    EXPECT_EQ(Name(Of(Ticker())), "Tovrelin");
    EXPECT_EQ(Name(Of(Log())), "Tovrelin log");
    EXPECT_EQ(Of(Log())->role(), QAccessible::Window);
    EXPECT_EQ(Ticker()->windowTitle().toStdString(), "Tovrelin");
    EXPECT_EQ(Log()->windowTitle().toStdString(), "Form3");
}

// The log as a list: its rows, newest first, named by their text as the log draws it and
// described by their status; an item of rows that have changed since is no longer valid.
TEST_F(AccessibilityTest, TheLogIsAListOfItsRows)
{
    Start();
    Owner()->TakeInMessage("first");
    Owner()->TakeInMessage("bad second");
    Owner()->TakeInMessage("\xe2\xe0\xf8"); // "ваш" in code page 1251
    QAccessibleInterface* list = Of(Log()->Lines());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 4);
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"ваш", "good"}, {"bad second", "bad"}, {"first", "good"}, {"Program started", "good"}};
    for (int i = 0; i < 4; ++i) {
        QAccessibleInterface* item = list->child(i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        EXPECT_EQ(Name(item), rows[i].first);
        EXPECT_EQ(item->text(QAccessible::Description).toStdString(), rows[i].second);
        EXPECT_EQ(list->indexOfChild(item), i);
        EXPECT_EQ(item->parent(), list);
        EXPECT_EQ(list->child(i), item) << "the same row, the same item";
    }

    QAccessibleInterface* top = list->child(0);
    Owner()->TakeInMessage("fourth");
    EXPECT_FALSE(top->isValid());
    EXPECT_EQ(Name(list->child(0)), "fourth");
    EXPECT_EQ(list->childCount(), 5);

    // The ticker names its lines the same way, oldest first, as it shows them.
    QAccessibleInterface* ticker = Of(Ticker()->Lines());
    ASSERT_EQ(ticker->childCount(), 5);
    EXPECT_EQ(Name(ticker->child(2)), "bad second");
    EXPECT_EQ(ticker->child(2)->text(QAccessible::Description).toStdString(), "bad");
    EXPECT_EQ(Name(ticker->child(4)), "fourth");
}

// Draws as the log does, and counts the rows a reader had described.
class CountingPainter final : public RowPainter
{
public:
    explicit CountingPainter(RowPainter& log) : m_log(log) {}
    void DrawRow(std::size_t index, Canvas& canvas, const QRect& rect) override
    {
        m_log.DrawRow(index, canvas, rect);
    }
    QString DescribeRow(std::size_t index) override
    {
        ++described;
        return m_log.DescribeRow(index);
    }
    int described = 0;

private:
    RowPainter& m_log;
};

// As many rows as the log holds before the history commits them (the rows read from the
// history are read only when asked, as these are).
TEST_F(AccessibilityTest, ManyRowsCostNothingUntilAsked)
{
    Start();
    ListBox& lines = *Log()->Lines();
    const int rows = static_cast<int>(HistoryView::LocalRows) - 1;
    for (int i = 0; i < rows; ++i)
        Log()->InsertLine("message number " + std::to_string(i));
    CountingPainter painter(*Log());
    lines.SetPainter(&painter);
    QAccessibleInterface* list = Of(&lines);
    ASSERT_EQ(list->childCount(), rows + 1);
    QAccessibleInterface* last = list->child(rows);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(Name(last), "Program started");
    EXPECT_EQ(Name(list->child(0)), "message number " + std::to_string(rows - 1));
    EXPECT_EQ(painter.described, 0);
    EXPECT_EQ(last->text(QAccessible::Description).toStdString(), "good");
    EXPECT_EQ(painter.described, 1);
    lines.SetPainter(Log());
}

} // namespace
} // namespace tovrelin::test
