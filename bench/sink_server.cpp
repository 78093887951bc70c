// The cheapest listener of the one-line protocol, for measuring a sender's own ceiling: it only
// accepts each connection, reads until the line's end has come (so that its close is a FIN, as
// any listener's is, never the reset of a close with bytes unread) and closes it: no shutdown,
// no line kept, no count. One thread, epoll, non-blocking accept and reads, as the lean
// reference, so that it never waits for a slow sender: what limits a flood against it is the
// sender.
//   tovrelin_sink_server [--host 127.0.0.1] --port P
// Listens with the system's deepest queue; prints "listening PORT" once it listens.
#include "bench/BenchListen.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Reads what has come; true once the line's end (or the sender's close) has come. The
// benchmark's lines are short: a line's CR LF never straddles two reads.
bool LineEnded(int fd)
{
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            return false;
        if (got <= 0)
            return true;
        if (std::string_view(buffer, static_cast<std::size_t>(got)).find('\n') !=
            std::string_view::npos)
            return true;
    }
}

} // namespace

int main(int argc, char** argv)
{
    tovrelin::bench::ListenArgs args;
    if (!tovrelin::bench::ParseListenArgs(argc, argv, args,
                                          "tovrelin_sink_server [--host H] --port P"))
        return 2;
    const int listenFd = tovrelin::bench::ListenAndAnnounce(args.host, args.port, args.backlog,
                                                            SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (listenFd < 0)
        return 1;
    const int epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listenFd;
    ::epoll_ctl(epollFd, EPOLL_CTL_ADD, listenFd, &event);
    epoll_event events[256];
    for (;;) {
        const int ready = ::epoll_wait(epollFd, events, 256, -1);
        for (int i = 0; i < ready; ++i) {
            const int fd = events[i].data.fd;
            if (fd != listenFd) {
                if (LineEnded(fd))
                    ::close(fd); // leaves the epoll set with it
                continue;
            }
            for (;;) {
                const int client =
                    ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (client < 0)
                    break;
                if (LineEnded(client)) {
                    ::close(client);
                    continue;
                }
                epoll_event watch{};
                watch.events = EPOLLIN | EPOLLRDHUP;
                watch.data.fd = client;
                ::epoll_ctl(epollFd, EPOLL_CTL_ADD, client, &watch);
            }
        }
    }
}
