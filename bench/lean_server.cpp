// The leanest listener of the one-line protocol this machine can run, for the benchmarks: one
// thread, epoll, non-blocking accept and reads; each line is read to its CR LF (or the sender's
// close), counted, and its connection shut down and closed. No intake, no hand-over, no windows:
// what the protocol itself costs here.
//   tovrelin_lean_server [--host 127.0.0.1] --port P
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
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

// What came of a connection's line so far: only whether its last byte was a CR.
struct Line
{
    bool pendingCr = false;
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
                                          "tovrelin_lean_server [--host H] --port P"))
        return 2;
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
            if ((line.pendingCr && bytes.front() == '\n') ||
                bytes.find("\r\n") != std::string_view::npos)
                return true;
            line.pendingCr = bytes.back() == '\r';
        }
    };
    epoll_event events[256];
    for (;;) {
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
                        ++lines;
                        End(client);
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
                ++lines;
                open.erase(found);
                End(fd); // leaves the epoll set with it
            }
        }
    }
}
