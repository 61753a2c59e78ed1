/*
 * Accepts TCP clients and keeps a queue of unsent bytes for each, so one slow reader doesn't delay
 * the others. Open resolves the address and leaves a non-blocking listener; then Frame appends
 * records to the queues, and Service accepts, notices closed connections, sends, and removes dead
 * entries. Drop closes a socket and marks its entry with fd -1; the entry stays in m_clients until
 * Service erases it, so loops over the list are not disturbed. The list and the notes have no lock
 * and belong to the thread making these calls, while the two counters are atomic for other
 * threads.
 */
#include "vorntool/livetcpserver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorntool {

namespace {

bool AllDigits(const std::string& text)
{
    // At most five digits keep std::stoi from overflowing; the range check then refuses values
    // such as 70000. Port 0 passes.
    if (text.empty() || text.size() > 5)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return std::stoi(text) <= 65535;
}

std::string AddressText(const sockaddr* address, socklen_t length)
{
    char host[NI_MAXHOST] = {};
    char port[NI_MAXSERV] = {};
    // The numeric flags avoid a name lookup, which could hold up the live thread.
    if (getnameinfo(address, length, host, sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    const bool six = address->sa_family == AF_INET6;
    return (six ? "[" : "") + std::string(host) + (six ? "]:" : ":") + port;
}

} // namespace

int ConnectLoopback(uint16_t port, int receiveBuffer)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Set before connecting, because the receive buffer bears on the window TCP offers when the
    // connection is set up.
    if (receiveBuffer)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool ParseListenAddress(const std::string& listenAddress, std::string* host, std::string* port)
{
    std::string h, p;
    if (!listenAddress.empty() && listenAddress[0] == '[') {
        // For "[::1]:7001" the "]:" is at index 4, which gives the host "::1" and the port "7001";
        // an address with no port after the bracket is refused.
        const size_t close = listenAddress.find("]:");
        if (close == std::string::npos)
            return false;
        h = listenAddress.substr(1, close - 1);
        p = listenAddress.substr(close + 2);
    } else if (const size_t colon = listenAddress.rfind(':'); colon != std::string::npos) {
        h = listenAddress.substr(0, colon);
        p = listenAddress.substr(colon + 1);
        // The split was at the last colon, so a bare "::1" leaves ":" as its host and is caught
        // here.
        if (h.find(':') != std::string::npos)
            return false;   // IPv6 without brackets
    } else {
        p = listenAddress;
    }
    // Checked before either result is written, so a refused address leaves the caller's strings
    // untouched.
    if (!AllDigits(p))
        return false;
    *host = h.empty() ? "127.0.0.1" : h;
    *port = p;
    return true;
}

CLiveTcpServer::CLiveTcpServer(std::string listenAddress) : m_listenAddress(std::move(listenAddress)) {}

CLiveTcpServer::~CLiveTcpServer()
{
    for (Client& client : m_clients)
        if (client.fd >= 0)
            ::close(client.fd);
    if (m_listen >= 0)
        ::close(m_listen);
}

bool CLiveTcpServer::Open(std::string* error)
{
    std::string host, port;
    if (!ParseListenAddress(m_listenAddress, &host, &port)) {
        *error = "not an address to listen on (tcp://PORT, tcp://ADDRESS:PORT)";
        return false;
    }
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int result = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); result != 0) {
        *error = host + ": " + gai_strerror(result);
        return false;
    }
    std::string reason = "no address";
    // The first address that both binds and listens ends the loop; if none does, reason holds the
    // last failure.
    for (addrinfo* a = found; a && m_listen < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            reason = std::strerror(errno);
            continue;
        }
        const int on = 1;
        // Lets the port be bound again while connections of an earlier run are still in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, kMaxClients) != 0) {
            reason = std::strerror(errno);
            ::close(fd);
            continue;
        }
        m_listen = fd;
        sockaddr_storage bound {};
        socklen_t length = sizeof bound;
        // Asks the system for the address in use, since with port 0 the number is chosen at bind.
        getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
        m_address = AddressText(reinterpret_cast<sockaddr*>(&bound), length);
    }
    freeaddrinfo(found);
    if (m_listen < 0) {
        *error = host + ":" + port + ": " + reason;
        return false;
    }
    return true;
}

void CLiveTcpServer::Accept()
{
    for (;;) {
        sockaddr_storage peer {};
        socklen_t length = sizeof peer;
        // The listener is non-blocking, so the loop ends when no connection is waiting. Accepted
        // sockets don't take over that mode on Linux and get it by flag.
        const int fd = ::accept4(m_listen, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        Client client;
        client.fd = fd;
        client.peer = AddressText(reinterpret_cast<sockaddr*>(&peer), length);
        if (static_cast<int>(m_clients.size()) >= kMaxClients) {
            m_notes += "live ETI: client " + client.peer + " refused: " + std::to_string(kMaxClients)
                       + " clients already\n";
            ::close(fd);
            continue;
        }
        m_notes += "live ETI: client " + client.peer + " connected\n";
        m_clients.push_back(std::move(client));
        m_nClients = static_cast<int>(m_clients.size());
    }
}

void CLiveTcpServer::Drop(Client& client, const std::string& why)
{
    m_notes += "live ETI: client " + client.peer + " " + why + "\n";
    ::close(client.fd);
    client.fd = -1;
}

bool CLiveTcpServer::Flush(Client& client)
{
    while (client.done < client.pending.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // SIGPIPE, which by default would end the program.
        const ssize_t n = ::send(client.fd, client.pending.data() + client.done, client.pending.size() - client.done,
                                 MSG_NOSIGNAL);
        if (n > 0) {
            client.done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        Drop(client, "went away");
        return false;
    }
    client.pending.clear();
    client.done = 0;
    return true;
}

void CLiveTcpServer::Frame(const uint8_t* record, size_t length, const std::string& prefix)
{
    for (Client& client : m_clients) {
        if (client.fd < 0)
            continue;
        const size_t head = client.prefixDone ? 0 : prefix.size();
        // A client without room for the whole record is dropped, not skipped, so a connected
        // client gets an unbroken run of records from its first one on.
        if (client.pending.size() - client.done + head + length > kPendingLimit) {
            ++m_nDropped;
            Drop(client, "dropped: it did not keep up with the line");
            continue;
        }
        if (client.done > 0 && client.done == client.pending.size()) {
            client.pending.clear();
            client.done = 0;
        }
        if (!client.prefixDone) {
            client.pending.insert(client.pending.end(), prefix.begin(), prefix.end());
            client.prefixDone = true;
        }
        client.pending.insert(client.pending.end(), record, record + length);
    }
}

void CLiveTcpServer::Service()
{
    if (m_listen < 0)
        return;
    Accept();
    for (Client& client : m_clients) {
        if (client.fd < 0)
            continue;
        // A client that closed its end shows as readable with nothing to read.
        uint8_t discard[512];
        const ssize_t n = ::recv(client.fd, discard, sizeof discard, MSG_DONTWAIT);
        // A return of 0 also comes from a client that shut down just its sending side, so clients
        // have to keep it open. Errors fall through to Flush, whose send decides.
        if (n == 0) {
            Drop(client, "closed the connection");
            continue;
        }
        Flush(client);
    }
    std::erase_if(m_clients, [](const Client& c) { return c.fd < 0; });
    m_nClients = static_cast<int>(m_clients.size());
}

void CLiveTcpServer::Finish(int timeoutMs, uint64_t)
{
    // One deadline for all clients together, so the total wait stays near timeoutMs however many
    // are slow.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (Client& client : m_clients) {
        while (client.fd >= 0 && client.done < client.pending.size() && std::chrono::steady_clock::now() < deadline) {
            pollfd p{client.fd, POLLOUT, 0};
            ::poll(&p, 1, 20);
            Flush(client);
        }
        if (client.fd >= 0) {
            ::shutdown(client.fd, SHUT_WR);
            ::close(client.fd);
            client.fd = -1;
        }
    }
    m_clients.clear();
    m_nClients = 0;
}

std::string CLiveTcpServer::State() const
{
    const int n = m_nClients.load();
    return std::to_string(n) + (n == 1 ? " client" : " clients");
}

std::string CLiveTcpServer::TakeNotes()
{
    std::string notes;
    notes.swap(m_notes);
    return notes;
}

} // namespace vorntool
