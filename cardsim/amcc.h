#pragma once
// The AMCC bus-master controller between the PCI host and the card's own
// logic: four mailboxes each way with their full flags, a 32-byte FIFO each
// way, ICSR and MCSR, and the address/count registers of the two DMA engines.
//
// Chosen behaviour: an incoming-mailbox status bit (17) is raised when the
// card writes the byte that ICSR bits 8-11 select while the incoming
// interrupt is enabled (bit 12), and the outgoing one (16) when the card takes
// the selected outgoing byte while bit 4 is set; so words that the card logic
// writes while the host has the interrupt off never leave a stale interrupt
// behind. The transfer-complete and abort bits are raised whatever the enables
// say. The interrupt line is the OR of every pending status bit with its
// enable, the aborts always.
//
// The class holds no lock; its owner serialises every call.
#include "cardsim/amccregs.h"
#include "cardsim/wordfifo.h"

#include <cstdint>

namespace cardsim {

// What the controller's add-on side is wired to: the card logic and the clock.
class IAddOnBus {
public:
    virtual ~IAddOnBus() = default;
    // A host write to outgoing mailbox 1..4, delivered before the write returns.
    virtual void OnOutgoingMailbox(int mailbox, uint32_t value) = 0;
    virtual void OnAddOnReset() = 0;
    // The host side changed a FIFO: the card may move words now.
    virtual void OnFifoChanged() = 0;
    // An engine was started: its work should not wait for the next tick.
    virtual void OnEngineStarted() = 0;
    // The host turned the incoming-mailbox interrupt on (ICSR bit 12 from 0
    // to 1); the card may write a word that should raise it now.
    virtual void OnIncomingInterruptEnabled() = 0;
};

// One DMA engine's registers as they count.
struct DmaEngineRegs {
    uint32_t address = 0;
    uint32_t count = 0;    // bytes left
    bool running = false;  // its MCSR enable bit
};

class CAmccController {
public:
    explicit CAmccController(IAddOnBus& addOn);

    // Power-on state of every register, FIFO and flag.
    void Reset();

    // --- Host side ---
    uint32_t Read(uint32_t offset);          // with the read side effects
    void Write(uint32_t offset, uint32_t value);
    uint32_t Peek(uint32_t offset) const;    // without side effects

    // --- Add-on side ---
    // The card logic writes the bytes of incoming mailbox 1..4 that byteMask
    // (bit b = byte b) names, with those bytes of value.
    void AddOnWriteIncoming(int mailbox, uint32_t value, uint32_t byteMask);
    uint32_t Incoming(int mailbox) const { return m_incoming[mailbox - 1]; }
    CWordFifo& CardToHostFifo() { return m_cardToHost; }
    CWordFifo& HostToCardFifo() { return m_hostToCard; }
    const CWordFifo& CardToHostFifo() const { return m_cardToHost; }

    // --- DMA engines ---
    DmaEngineRegs& CardToHost() { return m_write; }   // MasterWrite registers
    DmaEngineRegs& HostToCard() { return m_read; }    // MasterRead registers
    void CompleteCardToHost();
    void CompleteHostToCard();
    void AbortCardToHost();
    void AbortHostToCard();
    // Stops an engine where it is, as a host write that clears its MCSR
    // enable bit does: nothing is reported.
    void StopEngine(DmaEngineRegs& engine);
    // Changes whenever a FIFO is reset or an engine's registers are changed by
    // the host, so that a transfer step in flight knows its view is stale.
    uint32_t Generation() const { return m_generation; }

    bool InterruptLine() const { return m_bLine; }

private:
    uint32_t popCardToHost();
    void pushHostToCard(uint32_t word);
    void setEngineRegister(uint32_t& reg, uint32_t value);
    void writeOutgoing(int mailbox, uint32_t value);
    uint32_t readIncoming(int mailbox);
    void writeIcsr(uint32_t value);
    void writeMcsr(uint32_t value);
    uint32_t mcsrValue() const;
    uint32_t icsrValue() const;
    void raiseStatus(uint32_t bits);
    void updateIrq();

    IAddOnBus& m_addOn;
    uint32_t m_outgoing[amcc::kMailboxes] = {};
    uint32_t m_incoming[amcc::kMailboxes] = {};
    uint32_t m_mailboxFlags = 0;
    uint32_t m_icsrEnables = 0;     // bits of icsr::kEnableMask
    uint32_t m_icsrStatus = 0;      // bits of icsr::kStatusMask
    uint32_t m_icsrPreserved = 0;   // bits 24-31
    uint32_t m_mcsrControl = 0;     // bits 8-15 except the two enables
    DmaEngineRegs m_write;
    DmaEngineRegs m_read;
    CWordFifo m_cardToHost;
    CWordFifo m_hostToCard;
    uint32_t m_generation = 0;
    bool m_bLine = false;
};

} // namespace cardsim
