// Hostile input through the real listener: a line of 100 MB, and thousands of lines of random
// bytes of every value. Each is taken in as the framing and trimming rules say, and the windows
// draw it.
#include "ReliabilitySupport.h"
#include "WidgetTestSupport.h"

#include "app/Program.h"
#include "ui/LogWindow.h"
#include "ui/TickerWindow.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace tovrelin::test {
namespace {

class HostileInput : public ProgramTest
{
protected:
    void SetUp() override
    {
        Start();
        port = Owner()->Listener().ListeningPort();
        ASSERT_NE(port, 0);
    }

    // Whether some pixel of the rectangle has the colour (0x00BBGGRR).
    static bool Shows(const QImage& image, const QRect& rect, int32_t colour)
    {
        const QColor wanted(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
        for (int y = rect.top(); y <= rect.bottom() && y < image.height(); ++y)
            for (int x = rect.left(); x <= rect.right() && x < image.width(); ++x)
                if (image.pixelColor(x, y) == wanted)
                    return true;
        return false;
    }

    uint16_t port = 0;
};

TEST_F(HostileInput, LineOfHundredMegabytesIsTakenInWholeAndDrawn)
{
    std::string line(100u << 20, 'w');
    for (std::size_t at = 0; at < line.size(); at += 4099)
        line[at] = static_cast<char>('a' + at % 26);
    // Taking the line in takes seconds, more than the ticker's interval on a busy machine; the
    // start line must not expire meanwhile, since what is checked is the line and its rows.
    Ticker()->ExpiryTimer()->SetInterval(3'600'000);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(DeliverServing(port, line + "\r\n"));
    std::printf("100 MB line: taken in %.1f s after the connection\n", SecondsSince(start));

    ASSERT_EQ(Log()->Lines()->Count(), 2u);
    EXPECT_EQ(Log()->Lines()->Item(0).size(), line.size());
    EXPECT_TRUE(Log()->Lines()->Item(0) == line);
    ASSERT_EQ(Ticker()->Lines()->Count(), 2u);
    EXPECT_TRUE(Ticker()->Lines()->Item(1) == line);

    // Both windows draw it, in the good colour, in its row.
    const QImage log = Log()->Lines()->viewport()->grab().toImage();
    EXPECT_TRUE(Shows(log, QRect(0, 0, log.width(), LogWindow::RowHeight), 65280));
    const int tickerRow = Ticker()->Lines()->ItemHeight();
    const QImage ticker = Ticker()->Lines()->viewport()->grab().toImage();
    EXPECT_TRUE(Shows(ticker, QRect(0, tickerRow, ticker.width(), tickerRow), 65280));
    EXPECT_FALSE(Ticker()->grab().isNull());
    EXPECT_FALSE(Log()->grab().isNull());
    EXPECT_TRUE(boxes.texts.empty());
}

// What the program makes of the bytes one sender sends: those before the first CR LF, less
// every NUL, less the bytes of value 32 or below at both ends.
std::string Expected(const std::string& sent)
{
    std::string text = sent.substr(0, sent.find("\r\n"));
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    return first < last ? std::string(first, last) : std::string();
}

TEST_F(HostileInput, RandomBytesOfEveryValueAreTakenInOneMessageEach)
{
    constexpr int SenderCount = 10;
    constexpr int PerSender = 1000;
    const auto seed = static_cast<unsigned>(EnvironmentNumber("TOVRELIN_RANDOM_SEED", 1729));
    std::printf("random bytes: seed %u (TOVRELIN_RANDOM_SEED)\n", seed);
    // Message k of sender s: random bytes of random length, of every value; message 0 of each
    // sender holds all 256 values. Every other message ends with the sender's close instead of
    // a CR LF (a CR LF may still come up among the random bytes).
    std::vector<std::vector<std::string>> sent(SenderCount);
    std::mt19937 random(seed);
    for (auto& messages : sent) {
        for (int k = 0; k < PerSender; ++k) {
            std::string bytes(std::uniform_int_distribution<int>(0, 400)(random), '\0');
            for (char& c : bytes)
                c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
            if (k == 0)
                for (int value = 0; value < 256; ++value)
                    bytes.push_back(static_cast<char>(value));
            if (k % 2 == 0)
                bytes += "\r\n";
            messages.push_back(std::move(bytes));
        }
    }

    std::atomic<int> undelivered = 0;
    const auto start = std::chrono::steady_clock::now();
    {
        SenderThreads senders(SenderCount, [&](int s) {
            for (int k = 0; k < PerSender; ++k)
                if (!Deliver(port, sent[s][k], k % 2 != 0))
                    ++undelivered;
        });
        ASSERT_TRUE(WaitFor([&] { return senders.Done(); }, 600'000));
    }
    std::printf("random bytes: %d messages in %.1f s\n", SenderCount * PerSender,
                SecondsSince(start));
    EXPECT_EQ(undelivered, 0);

    // One row per message; each sender's rows, oldest first, are its messages as the rules make
    // them.
    const ListBox& log = *Log()->Lines();
    ASSERT_EQ(log.Count(), std::size_t(SenderCount * PerSender) + 1);
    std::vector<std::string> expected;
    for (const auto& messages : sent)
        for (const std::string& bytes : messages)
            expected.push_back(Expected(bytes));
    std::vector<std::string> rows;
    for (std::size_t i = 0; i + 1 < log.Count(); ++i) {
        const std::string_view row = log.Item(i);
        ASSERT_EQ(row.find('\0'), row.npos) << "row " << i;
        rows.emplace_back(row);
    }
    std::sort(expected.begin(), expected.end());
    std::sort(rows.begin(), rows.end());
    EXPECT_TRUE(rows == expected) << "the rows are not the messages sent";

    // The windows draw whatever came in.
    EXPECT_FALSE(Log()->grab().isNull());
    EXPECT_FALSE(Ticker()->grab().isNull());
    EXPECT_TRUE(boxes.texts.empty());
}

} // namespace
} // namespace tovrelin::test
