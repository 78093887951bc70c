// A settings file with a line the program cannot read, through the running program: the dialog's
// Save and the ticker's close put back every line from that one on as the file had it, but for
// a value the user changed.
#include "WidgetTestSupport.h"

#include "app/Program.h"
#include "ui/LogWindow.h"
#include "ui/SettingsDialog.h"
#include "ui/TickerWindow.h"
#include "widgets/Application.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tovrelin::test {
namespace {

// The user's own values; line 5 has a blank after its number.
const std::vector<std::string> kUserLines = {
    "700", "46",  "30",        "40",         "600000 ",     "180",
    "20",  "255", "-16777216", "127.0.0.2",  "4000",        "-5",
    "6",   "700", "80",        "spam;eggs;", "DejaVu Sans", "Liberation Mono",
    "7",   "8",   "9"};

struct Step
{
    const char* name;
    std::function<void()> act;                    // with the dialog shown
    std::vector<std::pair<int, std::string>> set; // the lines the user's change writes
    bool save;
};

void PrintTo(const Step& c, std::ostream* out)
{
    *out << c.name;
}

class UnreadThroughTheProgram : public ProgramTest, public ::testing::WithParamInterface<Step>
{};

TEST_P(UnreadThroughTheProgram, LinesFromTheBadOneOnAreKept)
{
    const Step& c = GetParam();
    Start(kUserLines, false);
    ASSERT_EQ(boxes.texts, std::vector<std::string>{"'600000 ' is not a valid integer value."});
    Log()->ShowSettings();
    c.act();
    if (c.save)
        QTest::mouseClick(Dialog()->SaveButton(), Qt::LeftButton);
    else
        Ticker()->close();
    ASSERT_EQ(boxes.texts.size(), 1u) << boxes.texts.back();

    std::vector<std::string> expected = kUserLines;
    for (const auto& [number, text] : c.set)
        expected[static_cast<std::size_t>(number - 1)] = text;
    std::vector<std::string> written = CrLfLines(config.ReadSettings());
    ASSERT_EQ(written.size(), 21u);
    written[1] = expected[1] = "the ticker's height"; // written from the window, never read
    EXPECT_EQ(written, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, UnreadThroughTheProgram,
    ::testing::Values(
        Step{"CloseUnchanged", [] {}, {}, false}, Step{"SaveUnchanged", [] {}, {}, true},
        Step{"SavePort", [] { Dialog()->PortEdit()->SetText("4242"); }, {{11, "4242"}}, true},
        Step{"SaveBadWords",
             [] { Dialog()->BadWordsEdit()->SetText("ham;"); },
             {{16, "ham;"}},
             true},
        Step{"SaveOpacity", [] { Dialog()->OpacityEdit()->SetText("99"); }, {{6, "99"}}, true},
        Step{"LogMovedThenClosed", [] { Log()->SetLeft(77); }, {{12, "77"}}, false}),
    [](const ::testing::TestParamInfo<Step>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tovrelin::test
