// The history's costs over a large file: a batch's commit while it fills, --grep's search, the
// log's count and its oldest page, the log window's jump to its oldest rows and its find bar
// (the whole answer, its search on the finder's thread, and the UI thread's share).
// Usage: bench_history [ROWS] [FOLDER] [BATCH]; a scratch folder is made when none is given, and
// left for a second run to reuse. The file is filled as the program fills it: each line at the
// top of the log's view and queued, a commit for every BATCH lines (default 64; a flood from 10
// senders that wait for their close gives batches of 10 at most), the view told of each; the
// process's CPU time per line of the fill is printed with it (the write-back thread's included).
#include "storage/History.h"
#include "storage/HistoryFinder.h"
#include "storage/HistoryQuery.h"
#include "storage/HistoryView.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

// 200-byte lines of words from a fixed vocabulary; one line in a thousand holds "kraken".
std::string Line(std::mt19937& random, const std::vector<std::string>& words, uint64_t n)
{
    std::string line = "job " + std::to_string(n) + ":";
    while (line.size() < 200)
        line += " " + words[random() % words.size()];
    line.resize(200);
    if (n % 1000 == 7)
        line.replace(40, 6, "kraken");
    return line;
}

// The CPU time of every thread of the process so far.
double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace tovrelin;
    const uint64_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    std::string folder = argc > 2 ? argv[2] : "";
    if (folder.empty()) {
        std::string pattern = "/tmp/tovrelin-bench-history-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            return 1;
        folder = pattern;
    }
    std::printf("history in %s\n", folder.c_str());
    std::mt19937 random(37);
    std::vector<std::string> words;
    for (int i = 0; i < 4000; ++i) {
        std::string word;
        for (int length = 3 + static_cast<int>(random() % 7); length > 0; --length)
            word += static_cast<char>('a' + random() % 26);
        words.push_back(word);
    }

    const int batch = argc > 3 ? std::max(1, std::atoi(argv[3])) : 64;
    History history(folder, "/bench/settings");
    history.StartRun("Program started");
    uint64_t have = history.Count();
    std::vector<double> commits;
    {
        HistoryView log(history);
        log.Load();
        const auto fillStart = Clock::now();
        const double cpuStart = ProcessCpuSeconds();
        for (uint64_t n = have; n < rows; n += static_cast<uint64_t>(batch)) {
            for (int i = 0; i < batch; ++i) {
                const SharedText text(Line(random, words, n + static_cast<uint64_t>(i)));
                log.InsertTop(text);
                history.Append(text, (n + i) % 10 == 0 ? Status::Bad : Status::Good, "127.0.0.1",
                               static_cast<uint16_t>(40000 + (n + i) % 10));
            }
            const auto start = Clock::now();
            const bool kept = history.Commit().kept;
            log.Committed(kept);
            if (!kept)
                return 1;
            commits.push_back(Ms(Clock::now() - start));
        }
        if (!commits.empty())
            std::printf(
                "filled %zu batches of %d lines in %.1f s, %.1f us of CPU a line; commit and the "
                "view's turn per batch: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                commits.size(), batch, Ms(Clock::now() - fillStart) / 1000,
                (ProcessCpuSeconds() - cpuStart) * 1e6 /
                    static_cast<double>(commits.size() * static_cast<std::size_t>(batch)),
                Percentile(commits, 0.5), Percentile(commits, 0.99), Percentile(commits, 1.0));
    }

    const auto timed = [](const char* what, int rounds, auto&& work) {
        std::vector<double> times;
        uint64_t result = 0;
        for (int i = 0; i < rounds; ++i) {
            const auto start = Clock::now();
            result = work();
            times.push_back(Ms(Clock::now() - start));
        }
        std::printf("%-36s median %8.2f ms  max %8.2f ms  (%llu)\n", what, Percentile(times, 0.5),
                    Percentile(times, 1.0), static_cast<unsigned long long>(result));
    };
    const uint64_t count = history.Count();
    timed("log: count since Clear", 9, [&] { return history.Count(); });
    timed("log: oldest page of 100", 9,
          [&] { return history.Page(count > 100 ? count - 100 : 0, 100).size(); });
    timed("log: newest page of 100", 9, [&] { return history.Page(0, 100).size(); });
    // The log window's view: the scroll bar dragged to the end of a fresh view (nothing
    // cached), then the 60 rows of a tall window read there, as its paint reads them.
    timed("view: jump to the oldest, 60 rows", 9, [&] {
        HistoryView view(history);
        view.Load();
        uint64_t bytes = 0;
        for (std::size_t i = view.Count() - std::min<std::size_t>(60, view.Count());
             i < view.Count(); ++i)
            bytes += view.Row(i).text.size();
        return bytes;
    });
    // The log's find bar: the positions of the rows found over the whole view, as the log asks
    // for them: a request taken on the UI thread, searched on the finder's thread over its own
    // mapped connection, and handed back to the UI thread. The whole answer, then its parts:
    // the search (from the request to the result delivered) and the UI thread's share (taking
    // the view's rows for the request, and the result into the rows shown). The finder is
    // made as the bar opens it, and has read the blocks through its map before the first letter;
    // the first search of a finder that has not ("cold map") is shown apart.
    struct Finding
    {
        std::mutex mutex;
        std::condition_variable delivered;
        std::optional<std::vector<std::size_t>> result;
        Clock::time_point deliveredAt;
        HistoryFinder finder;

        Finding(History& history, bool warm)
            : finder(
                  history.Path(), history.SettingsFolder(),
                  [this](uint64_t, std::vector<std::size_t> positions) {
                      const std::lock_guard lock(mutex);
                      result = std::move(positions);
                      deliveredAt = Clock::now();
                      delivered.notify_one();
                  },
                  warm)
        {}
    };
    const auto ask = [](Finding& finding, FoundRows& found, const char* needle,
                        std::vector<double>& searches, std::vector<double>& uiThread) {
        const auto asked = Clock::now();
        FindRequest request = found.Ask(needle);
        const uint64_t ticket = request.ticket;
        const auto sent = Clock::now();
        finding.finder.Search(std::move(request));
        std::unique_lock lock(finding.mutex);
        finding.delivered.wait(lock, [&] { return finding.result.has_value(); });
        const auto taking = Clock::now();
        found.Take(ticket, std::move(*finding.result));
        finding.result.reset();
        const auto taken = Clock::now();
        searches.push_back(Ms(finding.deliveredAt - sent));
        uiThread.push_back(Ms(sent - asked) + Ms(taken - taking));
        return static_cast<uint64_t>(found.Count());
    };
    const auto parts = [](const char* needle, const std::vector<double>& searches,
                          const std::vector<double>& uiThread) {
        std::printf("%-36s median %8.2f ms  max %8.2f ms\n",
                    ("  its search: '" + std::string(needle) + "'").c_str(),
                    Percentile(searches, 0.5), Percentile(searches, 1.0));
        std::printf("%-36s median %8.2f ms  max %8.2f ms\n",
                    ("  its UI thread's share: '" + std::string(needle) + "'").c_str(),
                    Percentile(uiThread, 0.5), Percentile(uiThread, 1.0));
    };
    for (const char* needle : {"KRAKEN", "zzzqqq", "qx", "x"}) {
        HistoryView view(history);
        view.Load();
        FoundRows found(view);
        Finding finding(history, true);
        const auto opened = Clock::now();
        while (!finding.finder.Warmed() && Clock::now() - opened < std::chrono::minutes(1))
            usleep(10000);
        if (needle[0] == 'K')
            std::printf("%-36s %8.2f ms\n", "find bar: blocks read through its map",
                        Ms(Clock::now() - opened));
        std::vector<double> searches;
        std::vector<double> uiThread;
        const std::string what = std::string("find bar: '") + needle + "'";
        timed(what.c_str(), 5, [&] { return ask(finding, found, needle, searches, uiThread); });
        parts(needle, searches, uiThread);
    }
    {
        std::vector<double> searches;
        std::vector<double> uiThread;
        timed("find bar: 'KRAKEN', cold map", 3, [&] {
            HistoryView view(history);
            view.Load();
            FoundRows found(view);
            Finding finding(history, false);
            return ask(finding, found, "KRAKEN", searches, uiThread);
        });
    }
    // The same search on the writer's connection, through its small cache, on the calling
    // thread: what the find bar cost before it had a connection of its own.
    for (const char* needle : {"KRAKEN", "zzzqqq", "qx"}) {
        HistoryView view(history);
        view.Load();
        const std::string what = std::string("writer's connection: '") + needle + "'";
        timed(what.c_str(), 5, [&] { return view.Find(SearchForm(needle)).size(); });
    }

    HistoryQuery query(HistoryFilePath(folder));
    std::string why;
    if (query.Open(false, why) != HistoryQuery::Opened::Yes) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    const auto countLines = [&](const HistoryFilter& filter) {
        uint64_t found = 0;
        query.Each(
            filter,
            [&](const HistoryRow&) {
                ++found;
                return true;
            },
            why);
        return found;
    };
    for (const char* needle : {"KRAKEN", "kraken 4", "zzzqqq", "qx", "x"}) {
        HistoryFilter filter;
        filter.grep = needle;
        const std::string what = std::string("--grep '") + needle + "'";
        timed(what.c_str(), 5, [&] { return countLines(filter); });
    }
    HistoryFilter last;
    last.last = 10;
    timed("-n 10", 5, [&] { return countLines(last); });
    return 0;
}
