// The log window's list on Qt's offscreen platform, inside the program's own windows: its
// repaint and its insert at the top against the number of rows, and the memory a row costs.
// The windows are built by the start-up sequence over a settings file of their own whose port
// is empty, so the listener takes a port the system chooses and 31337 stays free.
#include "SettingsDir.h"
#include "WordLists.h"
#include "app/Program.h"
#include "widgets/Application.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

namespace {

using namespace tovrelin;
using Clock = std::chrono::steady_clock;

// The program the benchmarks run in, built by main.
Program* g_program = nullptr;

ListBox& Log()
{
    return *g_program->Log().Lines();
}

// A 16-byte message text, different for every n.
std::string RowText(long n)
{
    char text[32];
    std::snprintf(text, sizeof text, "msg %012ld", n);
    return text;
}

long g_serial = 0;

// One line into the log as the intake puts it there: at the log's top and queued for the
// history, committed with the lines before it once a batch is full (as the listener's batches
// are), so that the log holds it as a row of the history.
void AddLine(const std::string& text)
{
    const SharedText shared(text);
    g_program->Log().InsertLine(shared);
    g_program->LineHistory()->Append(shared, Status::Good, "127.0.0.1", 40000);
    if (g_program->Log().Rows().LocalCount() >= Program::HandOverBatch)
        g_program->CommitLines();
}

// Brings the log to exactly rows rows, through the program's own insert and commit (a log that
// holds more is cleared first).
void SetRows(std::size_t rows)
{
    if (Log().Count() > rows)
        g_program->Log().ClearLog();
    while (Log().Count() < rows)
        AddLine(RowText(g_serial++));
    g_program->CommitLines();
    QCoreApplication::processEvents();
}

long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

// One repaint of the log's visible rows.
void BM_LogRepaint(benchmark::State& state)
{
    SetRows(static_cast<std::size_t>(state.range(0)));
    QWidget* viewport = Log().viewport();
    for (auto _ : state)
        viewport->repaint();
}
BENCHMARK(BM_LogRepaint)->ArgName("rows")->Arg(100)->Arg(1000)->Arg(10000)->Arg(1000000);

// One message's insert at the top of the log and the event-loop turn that lays out and
// repaints the list. The log grows by one row an iteration, a small part of the larger sizes.
void BM_LogInsertTop(benchmark::State& state)
{
    SetRows(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const std::string text = RowText(g_serial++);
        const Clock::time_point start = Clock::now();
        AddLine(text);
        QCoreApplication::processEvents();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_LogInsertTop)
    ->ArgName("rows")
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(1000000)
    ->UseManualTime();

// The insert alone: 100 inserts at the top in a row (one layout follows them all), timed as
// one iteration. The log grows by 100 rows an iteration: the rows are the history's, and
// taking some back would be a Clear, which starts the log anew.
void BM_LogInsertTop100(benchmark::State& state)
{
    SetRows(static_cast<std::size_t>(state.range(0)));
    std::vector<std::string> texts(100);
    for (auto _ : state) {
        for (std::string& text : texts)
            text = RowText(g_serial++);
        const Clock::time_point start = Clock::now();
        for (const std::string& text : texts)
            AddLine(text);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_LogInsertTop100)
    ->ArgName("rows")
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(1000000)
    ->UseManualTime();

// The CPU time this thread has used: on a loaded machine it measures the work alone.
double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The UI thread's CPU time for one 5 MB line against 2,000 bad words, none of which occurs: its
// intake (status, log, ticker) and the first repaint of both lists, whose rows find the status
// the intake kept with the line. The line is taken back out of both lists outside the timing.
void BM_HugeLineOnTheUiThread(benchmark::State& state)
{
    const BadWords before = g_program->Record().BadWordSet;
    g_program->Record().BadWordSet = BadWords(bench::WordsNotInText(2000));
    SetRows(0);
    std::string line;
    while (line.size() < (std::size_t{5} << 20))
        line += "the quick brown fox jumps over the lazy dog ";
    StoreListBox& ticker = *g_program->Ticker().Lines();
    for (auto _ : state) {
        SharedText raw(line);
        const double start = ThreadCpuSeconds();
        g_program->TakeInMessage(std::move(raw));
        ticker.viewport()->repaint();
        Log().viewport()->repaint();
        state.SetIterationTime(ThreadCpuSeconds() - start);
        g_program->Log().DropNewestLine();
        ticker.Delete(ticker.Count() - 1);
        // The history's copy is written out, so that the queue does not grow a line an iteration.
        g_program->CommitLines();
        QCoreApplication::processEvents();
    }
    g_program->Record().BadWordSet = before;
}
BENCHMARK(BM_HugeLineOnTheUiThread)->UseManualTime()->Unit(benchmark::kMillisecond);

// Resident memory growth over taking rows 16-byte rows into an empty log (each committed to
// the history with its batch); run it in a process of its own, so that no freed memory of other
// cases is reused.
void BM_LogMemory(benchmark::State& state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        SetRows(0);
        g_program->Log().ClearLog();
        QCoreApplication::processEvents();
        malloc_trim(0);
        const long before = ResidentKb();
        for (std::size_t i = 0; i < rows; ++i)
            AddLine(RowText(g_serial++));
        g_program->CommitLines();
        QCoreApplication::processEvents();
        const long after = ResidentKb();
        const double growth = static_cast<double>(after - before) * 1024.0;
        state.counters["rss_growth_bytes"] = growth;
        // The rows live in the history: what the log holds of them is its bounded cache.
        state.counters["bytes_per_row"] = growth / static_cast<double>(rows);
        state.PauseTiming();
        g_program->Log().ClearLog();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LogMemory)->ArgName("rows")->Arg(1000000)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The default settings, but an empty port: the system chooses one.
    QTemporaryDir config;
    if (!bench::UseSettingsIn(config, {{11, ""}}))
        return 1;

    benchmark::Initialize(&argc, argv);
    Application app(argc, argv);
    {
        Program program(app);
        program.Start();
        g_program = &program;
        QCoreApplication::processEvents();
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        g_program = nullptr;
    }
    return 0;
}
