// A reference listener for the benchmarks: the same one-line protocol with no windows and no
// intake, written on bare POSIX sockets and threads, so that it stands for what the protocol
// itself costs. One accept thread, at most 10 reused workers, the system's deepest listen queue;
// a worker reads up to the first CR LF (or the sender's close), then shuts the connection down
// and closes it.
//   tovrelin_reference_server [--host 127.0.0.1] --port P [--backlog N]
// --backlog listens with another backlog, to see what the queue's length costs.
// Prints "listening PORT" once it listens; runs until SIGINT or SIGTERM.
#include "bench/BenchListen.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr int MaxWorkers = 10;

std::mutex g_mutex;
std::condition_variable g_workReady; // a connection waits for a worker
std::condition_variable g_slotFree;  // a worker came free
std::deque<int> g_jobs;
int g_busy = 0;
int g_workers = 0;

// Reads up to the first CR LF or the sender's close; the text itself is dropped.
std::size_t ReadLine(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        const std::size_t before = text.size();
        text.append(buffer, static_cast<std::size_t>(got));
        const std::size_t from = before == 0 ? 0 : before - 1;
        const std::size_t end = std::string_view(text).find("\r\n", from);
        if (end != std::string_view::npos) {
            text.resize(end);
            break;
        }
    }
    return text.size();
}

void Worker()
{
    std::unique_lock lock(g_mutex);
    for (;;) {
        g_workReady.wait(lock, [] { return !g_jobs.empty(); });
        const int fd = g_jobs.front();
        g_jobs.pop_front();
        lock.unlock();
        ReadLine(fd);
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        lock.lock();
        --g_busy;
        g_slotFree.notify_one();
    }
}

void AcceptLoop(int listenFd)
{
    for (;;) {
        {
            // With every worker busy, connections wait in the system's listen queue.
            std::unique_lock lock(g_mutex);
            g_slotFree.wait(lock, [] { return g_busy < MaxWorkers; });
        }
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE)
                continue;
            std::perror("accept");
            return;
        }
        std::lock_guard lock(g_mutex);
        g_jobs.push_back(fd);
        ++g_busy;
        if (g_workers < g_busy) {
            std::thread(Worker).detach();
            ++g_workers;
        }
        g_workReady.notify_one();
    }
}

} // namespace

int main(int argc, char** argv)
{
    tovrelin::bench::ListenArgs args;
    if (!tovrelin::bench::ParseListenArgs(
            argc, argv, args, "tovrelin_reference_server [--host H] --port P [--backlog N]"))
        return 2;

    // The signals end the program through sigwait below, on the main thread.
    const sigset_t signals = tovrelin::bench::BlockEndSignals();

    const int fd =
        tovrelin::bench::ListenAndAnnounce(args.host, args.port, args.backlog, SOCK_CLOEXEC);
    if (fd < 0)
        return 1;

    std::thread(AcceptLoop, fd).detach();
    int signal = 0;
    sigwait(&signals, &signal);
    std::fflush(stdout);
    ::_exit(0); // the threads still wait on the globals, which exit() would destroy under them
}
