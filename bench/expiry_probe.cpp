// The UI thread's time for one expiry of the ticker's top line, in the program's own windows on
// the real X display: the ticker is filled past the screen's height, then the expiry handler
// runs once per sample and the event loop is left to finish what it brought (the list's
// layout, its paced repaint, the window-system flush) until it has been quiet for 250 ms. The
// figure is the UI thread's CPU time over that span, less what the quiet wait alone costs.
// With --rows, the ticker holds that many rows instead, and each expiry makes it a row shorter.
//   tovrelin_expiry_probe [--samples N] [--width PX] [--points PT] [--rows N]
// Prints one line per sample ("expiry_us=..."), then "median_us=...".
#include "SettingsDir.h"
#include "app/Program.h"
#include "widgets/Application.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace tovrelin;

// CPU time of the calling thread (the UI thread), in nanoseconds.
int64_t ThreadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Runs the event loop until it has been quiet (no wake) for quietMs.
void Settle(int quietMs)
{
    QEventLoop loop;
    QTimer quiet;
    quiet.setSingleShot(true);
    quiet.setInterval(quietMs);
    QObject::connect(&quiet, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Every wake but the quiet timer's own restarts the wait.
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     &quiet, [&quiet] { quiet.start(); });
    quiet.start();
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    int samples = 21;
    int width = 2000;
    int points = 8;
    int rows = 0; // past the screen's height by a row for every sample
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--samples")
            samples = std::atoi(argv[i + 1]);
        else if (arg == "--width")
            width = std::atoi(argv[i + 1]);
        else if (arg == "--points")
            points = std::atoi(argv[i + 1]);
        else if (arg == "--rows")
            rows = std::atoi(argv[i + 1]);
    }

    // A wide ticker with small rows and an expiry that never comes by itself; the port is
    // empty, so the listener takes one the system chooses.
    QTemporaryDir config;
    if (!bench::UseSettingsIn(config, {{1, std::to_string(width)},
                                       {3, "0"},
                                       {4, "0"},
                                       {5, "3600000"},
                                       {7, std::to_string(points)},
                                       {11, ""}}))
        return 1;

    Application app(argc, argv);
    Program program(app);
    program.Start();
    TickerWindow& ticker = program.Ticker();
    ticker.ExpiryTimer()->SetEnabled(false);

    // By default past the screen's height by a row for every sample, so every expiry keeps it
    // full.
    const int screenHeight = QGuiApplication::primaryScreen()->virtualSize().height();
    const int rowHeight = ticker.Lines()->ItemHeight();
    if (rows <= 0)
        rows = screenHeight / rowHeight + samples + 2;
    for (int i = static_cast<int>(ticker.Lines()->Count()); i < rows; ++i) {
        const std::string text = "message " + std::to_string(i) + (i % 7 == 0 ? " bad" : "");
        ticker.AppendLine(text);
        ticker.FitTickerHeight();
    }
    Settle(500);
    std::fprintf(stderr, "ticker %dx%d, %zu rows of %d px\n", ticker.width(), ticker.height(),
                 ticker.Lines()->Count(), rowHeight);

    // What the quiet wait itself costs the thread, taken off every sample.
    std::vector<int64_t> idle;
    for (int s = 0; s < 5; ++s) {
        const int64_t before = ThreadCpuNs();
        Settle(250);
        idle.push_back(ThreadCpuNs() - before);
    }
    std::sort(idle.begin(), idle.end());
    const int64_t idleNs = idle[idle.size() / 2];

    std::vector<double> values;
    for (int s = 0; s < samples; ++s) {
        const int64_t before = ThreadCpuNs();
        ticker.ExpireOldestLine();
        Settle(250);
        const double us = static_cast<double>(ThreadCpuNs() - before - idleNs) / 1000.0;
        values.push_back(us);
        std::printf("expiry_us=%.1f\n", us);
    }
    std::sort(values.begin(), values.end());
    std::printf("median_us=%.1f\n", values[values.size() / 2]);
    return 0;
}
