// The start box for a settings line of 10 MB: it quotes the line shortened, and it comes up.
#include "WidgetTestSupport.h"

#include "app/Program.h"
#include "ui/TickerWindow.h"
#include "widgets/Application.h"
#include "widgets/Guard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

namespace tovrelin::test {
namespace {

struct LongLine
{
    const char* name;
    std::size_t index; // of the line in the settings file
    bool systemPort;
};

void PrintTo(const LongLine& c, std::ostream* out)
{
    *out << c.name;
}

class LongLineBox : public ProgramTest, public ::testing::WithParamInterface<LongLine>
{};

std::string Times(std::size_t n, const std::string& piece)
{
    std::string text;
    text.reserve(n * piece.size());
    for (std::size_t i = 0; i < n; ++i)
        text += piece;
    return text;
}

const std::string Zhe = "\xD0\xB6"; // a two-byte UTF-8 character

std::string ExpectedText()
{
    return "'" + Times(200, Zhe) + "\xE2\x80\xA6' is not a valid integer value.";
}

std::vector<std::string> LinesWithLongOne(const LongLine& c)
{
    auto lines = DefaultLines();
    lines[c.index] = Times(5'000'000, Zhe); // 10 MB
    return lines;
}

// The text the default error handler is given.
TEST_P(LongLineBox, QuotesAtMost200Characters)
{
    Start(LinesWithLongOne(GetParam()), GetParam().systemPort);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{ExpectedText()});
}

// The box itself: it comes up, no larger than the screen, with the shortened text, and OK
// closes it.
TEST_P(LongLineBox, TheBoxComesUpNoLargerThanTheScreen)
{
    ErrorBoxAnswer::Set(nullptr);
    bool shown = false;
    QString text;
    QSize size;
    QRect screen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        poll.stop();
        shown = true;
        text = box->text();
        size = box->size();
        screen = box->screen()->availableGeometry();
        box->button(QMessageBox::Ok)->click();
    });
    poll.start();
    Start(LinesWithLongOne(GetParam()), GetParam().systemPort);
    ASSERT_TRUE(shown);
    EXPECT_EQ(text, QString::fromStdString(ExpectedText()));
    EXPECT_LE(size.width(), screen.width());
    EXPECT_LE(size.height(), screen.height());
    EXPECT_TRUE(Ticker()->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Lines, LongLineBox,
                         ::testing::Values(LongLine{"width", 0, true}, LongLine{"port", 10, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tovrelin::test
