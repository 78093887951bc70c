// The leanest listener of the one-line protocol this machine can run, for the benchmarks: one
// thread, epoll, non-blocking accept and reads; each line is read to its CR LF (or the sender's
// close), counted, and its connection shut down and closed. No intake, no hand-over, no windows:
// what the protocol itself costs here.
// With --keep FILE, each line is also kept in an SQLite file before its connection ends: the
// lines of one turn of the loop go in one transaction (WAL, synchronous=NORMAL, one row a line in
// one table) and their connections end once it is committed. What keeping each line before its
// close costs at the least, whatever else a listener does.
//   tovrelin_lean_server [--host 127.0.0.1] --port P [--keep FILE]
// Listens with the system's deepest queue; prints "listening PORT" once it listens, and the
// number of lines on SIGINT or SIGTERM, when it ends.
#include "bench/BenchListen.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// What came of a connection's line so far: whether its last byte was a CR, and with --keep its
// bytes.
struct Line
{
    bool pendingCr = false;
    std::string text;
};

// The file the lines are kept in with --keep: a table of rows, written a turn at a time.
class Kept
{
public:
    bool Open(const char* path)
    {
        if (sqlite3_open(path, &m_db) != SQLITE_OK ||
            sqlite3_exec(m_db,
                         "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; CREATE TABLE IF "
                         "NOT EXISTS lines(id INTEGER PRIMARY KEY, taken INTEGER, text BLOB)",
                         nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(m_db, "INSERT INTO lines(taken, text) VALUES(?1, ?2)", -1, &m_insert,
                               nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "keep: %s: %s\n", path, sqlite3_errmsg(m_db));
            return false;
        }
        return true;
    }
    void Commit(const std::vector<std::string>& lines)
    {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr);
        for (const std::string& line : lines) {
            sqlite3_bind_int64(m_insert, 1, now.tv_sec * 1000000 + now.tv_nsec / 1000);
            sqlite3_bind_blob(m_insert, 2, line.data(), static_cast<int>(line.size()),
                              SQLITE_STATIC);
            sqlite3_step(m_insert);
            sqlite3_reset(m_insert);
        }
        if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "keep: %s\n", sqlite3_errmsg(m_db));
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
};

void End(int fd)
{
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

} // namespace

int main(int argc, char** argv)
{
    tovrelin::bench::ListenArgs args;
    if (!tovrelin::bench::ParseListenArgs(argc, argv, args,
                                          "tovrelin_lean_server [--host H] --port P [--keep FILE]"))
        return 2;
    const char* keepPath = nullptr;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--keep") == 0)
            keepPath = argv[i + 1];
    Kept kept;
    if (keepPath != nullptr && !kept.Open(keepPath))
        return 1;
    const sigset_t signals = tovrelin::bench::BlockEndSignals();
    const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);

    const int listenFd = tovrelin::bench::ListenAndAnnounce(args.host, args.port, args.backlog,
                                                            SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (listenFd < 0)
        return 1;

    const int epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listenFd;
    ::epoll_ctl(epollFd, EPOLL_CTL_ADD, listenFd, &event);
    event.data.fd = signalFd;
    ::epoll_ctl(epollFd, EPOLL_CTL_ADD, signalFd, &event);

    std::unordered_map<int, Line> open;
    long lines = 0;
    char buffer[64 * 1024];
    // Reads what has come; true once the line is complete (or the connection ended).
    const auto read = [&](int fd, Line& line) {
        for (;;) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && errno == EAGAIN)
                return false;
            if (got <= 0)
                return true;
            const std::string_view bytes(buffer, static_cast<std::size_t>(got));
            if (keepPath != nullptr)
                line.text.append(bytes.substr(0, bytes.find("\r\n")));
            if ((line.pendingCr && bytes.front() == '\n') ||
                bytes.find("\r\n") != std::string_view::npos)
                return true;
            line.pendingCr = bytes.back() == '\r';
        }
    };
    // With --keep, the connections whose line is complete this turn, and their lines.
    std::vector<int> ending;
    std::vector<std::string> lineTexts;
    const auto complete = [&](int fd, Line& line) {
        ++lines;
        if (keepPath == nullptr) {
            End(fd);
            return;
        }
        ending.push_back(fd);
        lineTexts.push_back(std::move(line.text));
    };
    epoll_event events[256];
    for (;;) {
        if (!ending.empty()) {
            kept.Commit(lineTexts);
            for (const int fd : ending)
                End(fd);
            ending.clear();
            lineTexts.clear();
        }
        const int ready = ::epoll_wait(epollFd, events, 256, -1);
        for (int i = 0; i < ready; ++i) {
            const int fd = events[i].data.fd;
            if (fd == signalFd) {
                std::printf("lines %ld\n", lines);
                std::fflush(stdout);
                return 0;
            }
            if (fd == listenFd) {
                for (;;) {
                    const int client =
                        ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (client < 0)
                        break;
                    Line line;
                    if (read(client, line)) {
                        complete(client, line);
                        continue;
                    }
                    open[client] = line;
                    epoll_event watch{};
                    watch.events = EPOLLIN | EPOLLRDHUP;
                    watch.data.fd = client;
                    ::epoll_ctl(epollFd, EPOLL_CTL_ADD, client, &watch);
                }
                continue;
            }
            const auto found = open.find(fd);
            if (found != open.end() && read(fd, found->second)) {
                complete(fd, found->second); // End leaves the epoll set with it
                open.erase(found);
            }
        }
    }
}
