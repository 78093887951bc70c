// Every number line of the settings file at both ends of the 32-bit range: the program starts
// without a box, its windows keep sizes that hold together, and the file written at the end
// holds each window's value as a number the next start reads back. Sizes, places and font sizes
// stop at the ends of their ranges; in the sanitizer build an overflow on the way stops the test.
#include "WidgetTestSupport.h"

#include "app/Program.h"
#include "core/Convert.h"
#include "storage/SettingsLayout.h"
#include "ui/Homes.h"
#include "ui/LogWindow.h"
#include "ui/TickerWindow.h"
#include "widgets/Application.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrelin::test {
namespace {

struct Extreme
{
    int line;
    std::string text;
};

void PrintTo(const Extreme& c, std::ostream* out)
{
    *out << "line " << c.line << " " << c.text;
}

class SettingsExtremes : public ProgramTest, public ::testing::WithParamInterface<Extreme>
{};

TEST_P(SettingsExtremes, WindowsHoldTogetherAndTheFileReadsBack)
{
    const Extreme& c = GetParam();
    auto lines = DefaultLines();
    lines[static_cast<std::size_t>(c.line - 1)] = c.text;
    Start(lines);
    ASSERT_TRUE(boxes.texts.empty()) << boxes.texts.front();
    ASSERT_NE(Log(), nullptr);
    // A message fits the ticker to its lines and draws a row in each window.
    Owner()->TakeInMessage("disk full");
    QCoreApplication::processEvents();

    // Sizes never wrap round to small or negative ones.
    for (const Form* window :
         {static_cast<const Form*>(Ticker()), static_cast<const Form*>(Log())}) {
        EXPECT_GE(window->ClientWidth(), 0);
        EXPECT_GE(window->ClientHeight(), 0);
        EXPECT_EQ(window->OuterWidth() - window->ClientWidth(),
                  Ticker()->OuterWidth() - Ticker()->ClientWidth());
    }
    const bool largest = c.text == "2147483647";
    if (c.line == 14 && largest) {
        EXPECT_GT(Log()->ClientWidth(), 400);
    }
    if (c.line == 15 && largest) {
        EXPECT_GT(Log()->ClientHeight(), 200);
    }
    if (c.line == 1 && largest) {
        EXPECT_GT(Ticker()->OuterWidth(), 800);
    }
    if (c.line == 7) {
        EXPECT_EQ(Ticker()->Lines()->Font().pixelHeight, INT32_MAX);
    }
    if (c.line == 21) {
        EXPECT_EQ(Log()->Lines()->Font().pixelHeight, INT32_MAX);
    }

    // The line is written as its home holds it, and reads back as a number.
    const SettingsLine& line = kSettingsLayout[static_cast<std::size_t>(c.line - 1)];
    const std::optional<LiveValue> live = Owner()->Homes().Value(line.home);
    Ticker()->close();
    ASSERT_TRUE(Application::Instance()->Terminated());
    const std::vector<std::string> written = CrLfLines(config.ReadSettings());
    ASSERT_EQ(written.size(), 21u);
    const std::string& text = written[static_cast<std::size_t>(c.line - 1)];
    if (live) {
        EXPECT_EQ(text, IntToStr(std::get<int64_t>(*live)));
    }
    if (c.line == 5) {
        EXPECT_EQ(text, c.text == "-2147483648" ? "2147483648" : c.text);
    } else {
        EXPECT_TRUE(TryStrToInt(text).has_value()) << text;
    }
    if (c.line == 7 || c.line == 21) {
        EXPECT_EQ(text, "1610612735"); // the largest size that 32-bit pixels hold at 96 dpi
    }
    if (line.home.place == Place::Record) {
        EXPECT_EQ(text, c.text);
    }
}

std::vector<Extreme> NumberLinesAtTheirEnds()
{
    std::vector<Extreme> cases;
    for (const SettingsLine& line : kSettingsLayout) {
        const bool number = std::holds_alternative<int32_t Settings::*>(line.field) ||
                            std::holds_alternative<uint32_t Settings::*>(line.field);
        if (!number || line.reading == Reading::Past)
            continue;
        cases.push_back({line.number, "2147483647"});
        cases.push_back({line.number, "-2147483648"});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsExtremes, ::testing::ValuesIn(NumberLinesAtTheirEnds()),
                         [](const ::testing::TestParamInfo<Extreme>& info) {
                             return "Line" + std::to_string(info.param.line) +
                                    (info.param.text[0] == '-' ? "Lowest" : "Highest");
                         });

} // namespace
} // namespace tovrelin::test
