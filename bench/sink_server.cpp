// The cheapest listener of the one-line protocol, for measuring a sender's own ceiling: it only
// accepts each connection, reads until the line's end has come (so that its close is a FIN, as
// any listener's is, never the reset of a close with bytes unread) and closes it. One thread,
// blocking calls, no epoll, no shutdown: whatever limits a flood against it is the sender.
//   tovrelin_sink_server [--host 127.0.0.1] --port P
// Listens with the system's deepest queue; prints "listening PORT" once it listens.
#include "bench/BenchListen.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

int main(int argc, char** argv)
{
    std::string host = "127.0.0.1";
    int port = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--host")
            host = argv[i + 1];
        else if (arg == "--port")
            port = std::atoi(argv[i + 1]);
    }
    if (port < 0 || port > 65535) {
        std::fputs("usage: tovrelin_sink_server [--host H] --port P\n", stderr);
        return 2;
    }
    const int listenFd = tovrelin::bench::ListenAndAnnounce(host, port, SOMAXCONN, SOCK_CLOEXEC);
    if (listenFd < 0)
        return 1;
    char buffer[64 * 1024];
    for (;;) {
        const int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // The benchmark's lines are short: they come in one piece, with or after the connect.
        bool pendingCr = false;
        for (;;) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            const std::string_view bytes(buffer, static_cast<std::size_t>(got));
            if ((pendingCr && bytes.front() == '\n') ||
                bytes.find("\r\n") != std::string_view::npos)
                break;
            pendingCr = bytes.back() == '\r';
        }
        ::close(client);
    }
}
