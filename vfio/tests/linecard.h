#pragma once
// A card for the simulated kernel's tests: the ranges it is given (the
// simulated DAVUR1's, or others), a register word per port address, and an
// interrupt line that the test raises and lowers; the test also makes bus
// accesses through the host the kernel attached, as the card's engines would.
#include "cardsim/simcard.h"
#include "driver/backend.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace vfiotest {

// The simulated DAVUR1's ranges and versions.
inline drv::CardConfiguration SimulatedCardConfiguration()
{
    cardsim::SimCardOptions options;
    options.startClock = false;
    return cardsim::CSimCard(options).Configuration();
}

class CLineCard : public drv::ICardBackend {
public:
    explicit CLineCard(const drv::CardConfiguration& config) : m_config(config) {}

    drv::CardConfiguration Configuration() const override { return m_config; }
    uint32_t ReadPort(uint32_t ioAddress) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_ports[ioAddress];
    }
    void WritePort(uint32_t ioAddress, uint32_t value) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_ports[ioAddress] = value;
    }
    void AttachHost(drv::IHostBus* host) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_pHost = host;
        if (m_pHost != nullptr)
            m_pHost->SetInterruptLine(m_bLine);
    }

    void SetLine(bool asserted)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bLine = asserted;
        if (m_pHost != nullptr)
            m_pHost->SetInterruptLine(asserted);
    }
    bool Attached() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_pHost != nullptr;
    }
    bool BusWrite(uint32_t busAddress, const void* data, uint32_t length)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_pHost != nullptr && m_pHost->BusWrite(busAddress, data, length);
    }
    bool BusRead(uint32_t busAddress, void* data, uint32_t length)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_pHost != nullptr && m_pHost->BusRead(busAddress, data, length);
    }
    uint32_t Port(uint32_t ioAddress)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_ports[ioAddress];
    }

private:
    const drv::CardConfiguration m_config;
    mutable std::mutex m_lock;
    std::map<uint32_t, uint32_t> m_ports;
    drv::IHostBus* m_pHost = nullptr;
    bool m_bLine = false;
};

} // namespace vfiotest
