#pragma once
// A simulated card reached through a route (VORN_CARD_ROUTE): the route's
// card (the VFIO card over the simulated kernel) in every respect but one,
// the simulated card's fault injection. A refusal that a test sets on the
// simulated card (RefusedRequestError) is the driver's to honour on either
// route, so it is taken from the simulated card while the route's card has
// none of its own (a card gone from the bus).
#include "driver/backend.h"

#include <memory>

namespace cards {

class CRoutedCard : public drv::ICardBackend {
public:
    CRoutedCard(std::shared_ptr<drv::ICardBackend> route, std::shared_ptr<drv::ICardBackend> simulated)
        : m_route(std::move(route)), m_simulated(std::move(simulated))
    {
    }

    drv::CardConfiguration Configuration() const override { return m_route->Configuration(); }
    uint32_t ReadPort(uint32_t ioAddress) override { return m_route->ReadPort(ioAddress); }
    void WritePort(uint32_t ioAddress, uint32_t value) override { m_route->WritePort(ioAddress, value); }
    void AttachHost(drv::IHostBus* host) override { m_route->AttachHost(host); }
    void StopBusMaster(uint32_t busAddress, uint32_t length) override { m_route->StopBusMaster(busAddress, length); }
    void InterruptServiced(bool accepted) override { m_route->InterruptServiced(accepted); }
    uint32_t RefusedRequestError() const override
    {
        const uint32_t own = m_route->RefusedRequestError();
        return own != 0 ? own : m_simulated->RefusedRequestError();
    }

private:
    std::shared_ptr<drv::ICardBackend> m_route;
    std::shared_ptr<drv::ICardBackend> m_simulated;
};

} // namespace cards
