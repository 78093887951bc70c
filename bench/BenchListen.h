// The benchmark listeners' common opening: a listening socket, announced as "listening PORT".
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tovrelin::bench {

// Blocks SIGINT and SIGTERM in every thread made from here on; returns the set, for the thread
// that waits for them.
inline sigset_t BlockEndSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// Where a benchmark listener listens: --host H (default 127.0.0.1), --port P, --backlog N
// (default the system's deepest queue).
struct ListenArgs
{
    std::string host = "127.0.0.1";
    int port = -1;
    int backlog = SOMAXCONN;
};

// Reads the listener's options; false, with usage on standard error, when the port is missing
// or out of range or the backlog is not positive.
inline bool ParseListenArgs(int argc, char** argv, ListenArgs& args, const char* usage)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--host")
            args.host = argv[i + 1];
        else if (arg == "--port")
            args.port = std::atoi(argv[i + 1]);
        else if (arg == "--backlog")
            args.backlog = std::atoi(argv[i + 1]);
    }
    if (args.port < 0 || args.port > 65535 || args.backlog <= 0) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return false;
    }
    return true;
}

// Listens on host and port with backlog (socket flags added to SOCK_STREAM) and prints
// "listening PORT"; -1, with the reason on standard error, when it cannot.
inline int ListenAndAnnounce(const std::string& host, int port, int backlog, int flags)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | flags, 0);
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || ::inet_pton(AF_INET, host.c_str(), &local.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(fd, backlog) != 0) {
        std::perror("listen");
        return -1;
    }
    socklen_t size = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    std::printf("listening %d\n", ntohs(local.sin_port));
    std::fflush(stdout);
    return fd;
}

} // namespace tovrelin::bench
