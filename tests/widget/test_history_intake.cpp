// The owner and its history: each line kept with its sender by the time its connection closes,
// under the run's start line, and one box for each spell of failures to keep lines.
#include "ReliabilitySupport.h"
#include "WidgetTestSupport.h"

#include "app/Program.h"
#include "storage/History.h"
#include "storage/HistoryQuery.h"
#include "ui/LogWindow.h"
#include "ui/RowDrawing.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tovrelin::test {
namespace {

class HistoryIntake : public ProgramTest
{
protected:
    HistoryIntake() : m_previous(qgetenv("XDG_STATE_HOME"))
    {
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString(StateHome()));
    }
    ~HistoryIntake() override
    {
        program.reset();
        qputenv("XDG_STATE_HOME", m_previous);
    }

    std::string StateHome() const { return m_state.path().toStdString() + "/state"; }

    // What the shell would print, oldest first.
    std::vector<HistoryRow> Kept() const
    {
        HistoryQuery query(HistoryFilePath(StateHome() + "/tovrelin"));
        std::string why;
        std::vector<HistoryRow> rows;
        if (query.Open(false, why) == HistoryQuery::Opened::Yes)
            query.Each(
                {},
                [&](const HistoryRow& row) {
                    rows.push_back(row);
                    return true;
                },
                why);
        return rows;
    }

    // Sends a line and waits for its close; the line is then at the top of the log.
    void Send(const std::string& text)
    {
        ASSERT_TRUE(DeliverServing(Owner()->Listener().ListeningPort(), text + "\r\n"));
        EXPECT_EQ(std::string(Log()->Lines()->Item(0)), text);
    }

    std::size_t HistoryBoxes() const
    {
        std::size_t count = 0;
        for (const std::string& text : boxes.texts)
            count += text.rfind("Lines are not being kept in the history", 0) == 0;
        return count;
    }

private:
    QTemporaryDir m_state;
    QByteArray m_previous;
};

TEST_F(HistoryIntake, EachLineIsKeptWithItsSenderByTheTimeItsConnectionCloses)
{
    Start();
    const std::vector<std::string> lines = {"first", "a bad one", "third"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Send(lines[i]);
        // The close has come: the row is on disk, for any other reader.
        const std::vector<HistoryRow> kept = Kept();
        ASSERT_EQ(kept.size(), i + 1);
        EXPECT_EQ(kept.back().text, lines[i]);
        EXPECT_EQ(kept.back().kind, i == 1 ? RowKind::Bad : RowKind::Good);
        EXPECT_EQ(kept.back().address, "127.0.0.1");
        EXPECT_NE(kept.back().port, 0);
    }
    // The log's reading: newest first, above the run's start line.
    const std::vector<HistoryRow> page = Owner()->LineHistory()->Page(0, 10);
    ASSERT_EQ(page.size(), 4u);
    EXPECT_EQ(page[0].text, "third");
    EXPECT_EQ(page[3].kind, RowKind::Start);
    EXPECT_EQ(page[3].text, StartLine);
    EXPECT_EQ(HistoryBoxes(), 0u);
}

TEST_F(HistoryIntake, OneBoxForEachSpellOfFailuresAndEveryLineStillShownAndClosed)
{
    // The state folder cannot be made: a file stands where a folder should.
    std::ofstream(StateHome()) << "in the way";
    Start();
    ASSERT_EQ(HistoryBoxes(), 1u);
    EXPECT_NE(boxes.texts.back().find(StateHome()), std::string::npos) << boxes.texts.back();
    Send("not kept 1");
    Send("not kept 2");
    EXPECT_EQ(HistoryBoxes(), 1u);

    // Once it can be written, lines are kept again without a word.
    ASSERT_EQ(unlink(StateHome().c_str()), 0);
    Send("kept 1");
    EXPECT_EQ(HistoryBoxes(), 1u);

    // A new spell: one more box.
    Owner()->LineHistory()->InjectFailure(SQLITE_FULL);
    Send("not kept 3");
    Send("not kept 4");
    EXPECT_EQ(HistoryBoxes(), 2u);
    Owner()->LineHistory()->InjectFailure(SQLITE_OK);
    Send("kept 2");
    EXPECT_EQ(HistoryBoxes(), 2u);

    std::vector<std::string> texts;
    for (const HistoryRow& row : Kept())
        texts.push_back(row.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"kept 1", "kept 2"}));
}

} // namespace
} // namespace tovrelin::test
