#pragma once
// The controller's two bus-master engines. The card-to-host engine writes the
// words of the controller FIFO (refilled from the card FIFO, refilled from the
// transferring stream) to host memory; the host-to-card engine reads host
// memory into the controller FIFO, from which the card feeds its FIFO and the
// stream output (words go straight on while nothing waits before them).
//
// An engine moves as many words as are available in one bus access (not one
// word at a time), waits while none are (a full output back-pressures the
// host-to-card engine; nothing is dropped), and completes when its count
// reaches 0; the host-to-card engine completes only once its last word has
// left the controller FIFO and the card FIFO, so that no word of one block is
// left over for the next stream. A bus address outside the host's memory aborts the engine with
// nothing written. The card mutex is released around each bus access, so the
// host is never called back while the card is locked; a host whose bus
// accesses are leaves (drv::IHostBus::BusAccessIsLeaf) is written to with the
// mutex held instead, straight from the FIFOs and the stream buffer, and read
// from straight into a stream output that nothing waits before, without a
// copy through staging memory.
#include "cardsim/amcc.h"
#include "cardsim/cardlogic.h"
#include "driver/backend.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace cardsim {

class CDmaEngines {
public:
    CDmaEngines(CAmccController& amcc, CCardLogic& card);

    // Advances both engines once. 'lock' holds the card mutex on entry and on
    // return; it is released during bus accesses. One caller at a time.
    // Returns true if any engine moved data or changed state.
    bool Step(std::unique_lock<std::mutex>& lock, drv::IHostBus* host);
    // nowNs when a running engine can move words or complete now, else
    // kNeverDue: an engine that waits for words or room waits for the
    // streams (their own due times) or for the host.
    uint64_t NextDueNs(uint64_t nowNs) const;

private:
    bool stepCardToHost(std::unique_lock<std::mutex>& lock, drv::IHostBus* host);
    // One card-to-host access of words (bytes of them) under the card
    // mutex, gathered from the controller FIFO and the chain behind it.
    bool gatherCardToHost(drv::IHostBus& host, uint32_t words, uint32_t bytes);
    // The words a card-to-host access wrote to the host leave the controller
    // FIFO and the chain behind it; the engine moves on and completes at 0.
    void takeCardToHost(const CCardLogic::ChainTicket& ticket, uint32_t words, uint32_t bytes);
    // One host-to-card access under the card mutex straight into the
    // transferring stream's output (nothing waits before it).
    bool scatterHostToCard(drv::IHostBus& host, uint32_t words);
    bool stepHostToCard(std::unique_lock<std::mutex>& lock, drv::IHostBus* host);

    CAmccController& m_amcc;
    CCardLogic& m_card;
    std::vector<uint32_t> m_staging;
};

} // namespace cardsim
