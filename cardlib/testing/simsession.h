#pragma once
// A card session on a simulated card without the program's dialogs, for
// tests and benchmarks that drive an engine directly: the card behind
// "\\.\VORN0", the program's five session events (its run gate among them),
// OpenDevice, ResetAmcc and the interrupt monitor; Close undoes it in the
// Close order (monitor, card, events). The engine on top is stopped by its
// owner before Close. Users link vorn_cardsim and vorn_driver.
#include "cardlib/amcc.h"
#include "cardlib/intmonitor.h"
#include "cardlib/session.h"
#include "cardsim/simcard.h"
#include "driver/device.h"
#include "platform/event.h"

#include <memory>

namespace cardlib::testing {

class CSimSession {
public:
    // gate: g_hRecordEvent, g_hReplayEvent or g_hTransferEvent.
    CSimSession(const cardsim::SimCardOptions& options, plat::EventHandle& gate)
        : m_card(std::make_shared<cardsim::CSimCard>(options)),
          m_events{&g_hStatusEvent, &g_hFifoReadDone, &g_hFifoWriteDone, &gate, &g_hDataReady}
    {
        drv::InstallCard(0, m_card);
        for (plat::EventHandle* event : m_events)
            *event = plat::CreateEvent(true);
        OpenDevice();
        ResetAmcc();
        g_pIntMonitor = &m_monitor;
        m_monitor.Start();
    }
    ~CSimSession() { Close(); }
    CSimSession(const CSimSession&) = delete;
    CSimSession& operator=(const CSimSession&) = delete;

    void Close()
    {
        if (!m_card)
            return;
        m_monitor.Stop();
        plat::SetEvent(g_hIntEvents[IntEventDmaError]);
        m_monitor.Join();
        if (g_pIntMonitor == &m_monitor)
            g_pIntMonitor = nullptr;
        CloseDevice();
        for (plat::EventHandle* event : m_events) {
            plat::CloseEvent(*event);
            *event = 0;
        }
        drv::ResetDeviceNamespace();
        m_card.reset();
    }

    cardsim::CSimCard& Card() { return *m_card; }
    // The card beyond Close, for checks of what it saw.
    std::shared_ptr<cardsim::CSimCard> SharedCard() const { return m_card; }
    CInterruptMonitor& Monitor() { return m_monitor; }

private:
    std::shared_ptr<cardsim::CSimCard> m_card;
    plat::EventHandle* m_events[5];
    CInterruptMonitor m_monitor;
};

} // namespace cardlib::testing
