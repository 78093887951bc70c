// TcpServer: the listener as the rest of the program sees it.
#include "net/TcpServer.h"

#include "net/HandOver.h"
#include "net/IoLoop.h"
#include "net/MemoryBudget.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tovrelin {

namespace {

// The longest silence time-out taken, so that a time plus a time-out cannot overflow the clock.
constexpr std::chrono::milliseconds LongestTimeout{std::chrono::hours(24 * 365)};

} // namespace

// What the listener is made of. An intake may end the server: the running drain then ends
// the parts once it returns.
struct TcpServer::Parts
{
    MemoryBudget budget;
    HandOverQueue handOvers;
    IoLoop io{handOvers, budget}; // last: it goes first, joining its thread
    int drains = 0;               // running on the owner's thread, nested ones included
    bool orphaned = false;        // the server has gone: the last drain deletes the parts
};

TcpServer::TcpServer() : m_parts(std::make_unique<Parts>())
{
    if (const char* budget = std::getenv("TOVRELIN_LINE_BUDGET_BYTES"))
        m_parts->budget.SetFixed(std::strtoull(budget, nullptr, 10));
}

TcpServer::~TcpServer()
{
    m_parts->handOvers.Close(); // waiting lines and any the I/O thread still finishes are reset
    m_parts->io.StopListening();
    if (m_parts->drains > 0) {
        m_parts->orphaned = true;
        (void)m_parts.release(); // the running drain ends them
    }
}

bool TcpServer::Active() const
{
    return m_active;
}

void TcpServer::SetActive(bool active)
{
    if (active == m_active)
        return;
    m_listenError.reset();
    if (!active) {
        m_active = false;
        m_parts->io.StopListening();
        return;
    }
    RaiseDescriptorLimit();
    auto opened = OpenListeningSocket(m_localHost, m_localPort); // may raise ConversionError
    m_active = true;
    if (auto* failure = std::get_if<ListenFailure>(&opened)) {
        m_listenError = std::move(*failure);
        return;
    }
    const ListeningSocket socket = std::get<ListeningSocket>(opened);
    if (!m_parts->io.Listen(socket.fd, socket.port))
        m_listenError = ListenFailure{m_localHost, m_localPort, std::strerror(errno)};
}

const std::string& TcpServer::LocalHost() const
{
    return m_localHost;
}

void TcpServer::SetLocalHost(const std::string& host)
{
    if (host == m_localHost)
        return;
    SetActive(false);
    m_localHost = host;
}

const std::string& TcpServer::LocalPort() const
{
    return m_localPort;
}

void TcpServer::SetLocalPort(const std::string& port)
{
    if (port == m_localPort)
        return;
    SetActive(false);
    m_localPort = port;
}

uint16_t TcpServer::ListeningPort() const
{
    return m_parts->io.ListeningPort();
}

void TcpServer::SetOnWake(WakeHandler handler)
{
    m_parts->handOvers.SetOnWake(std::move(handler));
}

void TcpServer::SetSilenceTimeouts(std::chrono::milliseconds silence,
                                   std::chrono::milliseconds afterLf)
{
    const auto clamp = [](std::chrono::milliseconds t) {
        return std::clamp(t, std::chrono::milliseconds::zero(), LongestTimeout);
    };
    m_parts->io.SetSilenceTimeouts(clamp(silence), clamp(afterLf));
}

void TcpServer::SetLineMemoryBudget(std::size_t bytes)
{
    m_parts->budget.SetFixed(bytes);
}

void TcpServer::SetIoFaults(const IoFaults& faults)
{
    m_parts->io.SetFaults(faults);
}

void TcpServer::DrainHandOvers(const IntakeHandler& intake, std::size_t limit,
                               std::chrono::nanoseconds budget)
{
    DrainHandOvers([&intake](SharedText text, const LineOrigin&) { intake(std::move(text)); },
                   nullptr, limit, budget);
}

void TcpServer::DrainHandOvers(const OriginIntakeHandler& intake, const BatchEnd& batchEnd,
                               std::size_t limit, std::chrono::nanoseconds budget)
{
    Parts* const parts = m_parts.get();
    ++parts->drains;
    try {
        parts->handOvers.Drain(
            intake, batchEnd, limit, [parts](int fd) { parts->io.EndNormally(fd); }, budget);
    } catch (...) {
        EndDrain(parts);
        throw;
    }
    EndDrain(parts);
}

void TcpServer::EndDrain(Parts* parts)
{
    if (--parts->drains == 0 && parts->orphaned)
        delete parts;
}

std::size_t TcpServer::PendingHandOvers() const
{
    return m_parts->handOvers.Size();
}

std::size_t TcpServer::OpenReads() const
{
    return m_parts->io.OpenReads();
}

std::size_t TcpServer::BytesInFlight() const
{
    return m_parts->budget.InFlight();
}

} // namespace tovrelin
