#pragma once
// The live ETI output to TCP clients: a listener on ADDRESS:PORT (the
// loopback address when none is given; port 0 lets the system choose) that
// sends every connected client the frames from the next whole one on, each
// client without waiting: what a client has not taken waits in a buffer of
// about a second of frames, and a client that lets it overflow is dropped.
// Clients only read; what they send is discarded.
#include "vorntool/livesink.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace vorntool {

class CLiveTcpServer : public ILiveSink {
public:
    static constexpr size_t kPendingLimit = 256 * 1024;
    static constexpr int kMaxClients = 16;

    // listenAddress: what follows "tcp://": "PORT", ":PORT", "ADDRESS:PORT" or
    // "[IPv6]:PORT".
    explicit CLiveTcpServer(std::string listenAddress);
    ~CLiveTcpServer() override;

    bool Open(std::string* error) override;
    void Frame(const uint8_t* record, size_t length, const std::string& prefix) override;
    void Service() override;
    void Finish(int timeoutMs, uint64_t frames) override;
    uint64_t Dropped() const override { return m_nDropped.load(); }
    std::string State() const override;
    std::string TakeNotes() override;

    // Where it listens, "127.0.0.1:7001", once open.
    const std::string& Address() const { return m_address; }

private:
    struct Client {
        int fd = -1;
        std::string peer;
        std::vector<uint8_t> pending;
        size_t done = 0;
        bool prefixDone = false;
    };

    void Accept();
    // Writes what the client has pending; false when it is gone.
    bool Flush(Client& client);
    void Drop(Client& client, const std::string& why);

    std::string m_listenAddress;
    std::string m_address;
    int m_listen = -1;
    std::vector<Client> m_clients;
    std::atomic<uint64_t> m_nDropped{0};
    std::atomic<int> m_nClients{0};
    std::string m_notes;
};

// A client of a listener on the loopback address (for the tests and the
// benchmark): the connected socket, or -1. receiveBuffer, when not 0, is
// the socket's receive buffer in bytes (a small one makes a slow client).
int ConnectLoopback(uint16_t port, int receiveBuffer = 0);

// Splits "ADDRESS:PORT" (the forms above); false for anything else. An
// absent address is "127.0.0.1".
bool ParseListenAddress(const std::string& listenAddress, std::string* host, std::string* port);

} // namespace vorntool
