#pragma once
// The simulated DAVUR1: an AMCC bus-master controller (mailboxes, FIFO,
// ICSR, MCSR, two DMA engines) in front of the card's own logic (control
// words, status pages, two E1 stream inputs and outputs). It is the embedded
// default card behind "\\.\VORN0" when VORN_CARD=sim.
//
// Beyond the driver's backend interface it offers tests a way to look inside
// the card and to inject faults.
#include "driver/backend.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cardsim {

// One host write to a controller register, offset from the register base.
struct RegisterWrite {
    uint32_t offset;
    uint32_t value;
};

struct SimCardOptions {
    // Bytes per second per stream; 0 means unlimited with back-pressure (the
    // input produces only as fast as the card can store). Default 2.048 Mbit/s.
    uint64_t bytesPerSecond = 256000;
    uint32_t cardNumber = 0x12A;   // reported in status page 3 of mailbox 3
    std::string logPath;           // one "W <offset> <value>" line per host write
    bool startClock = true;        // false: time advances only through Advance()
};

// Options from the environment: VORN_SIM_RATE (bytes per second or "max")
// and VORN_SIM_LOG (log file path).
SimCardOptions OptionsFromEnvironment();

class CSimCard : public drv::ICardBackend {
public:
    explicit CSimCard(const SimCardOptions& options = {});
    ~CSimCard() override;

    // drv::ICardBackend
    drv::CardConfiguration Configuration() const override;
    uint32_t ReadPort(uint32_t ioAddress) override;
    void WritePort(uint32_t ioAddress, uint32_t value) override;
    void AttachHost(drv::IHostBus* host) override;
    uint32_t RefusedRequestError() const override;

    uint32_t RegisterBase() const;       // start of port range 0

    // --- Observation (thread-safe) ---
    std::vector<RegisterWrite> WriteLog() const;   // every host register write, in order
    void ClearWriteLog();
    // Host writes to one outgoing mailbox (1..4), in order.
    std::vector<uint32_t> MailboxWrites(int mailbox) const;
    uint32_t PeekRegister(uint32_t offset) const;  // controller register without side effects
    uint32_t ControlWord(int word) const;          // control word 1, 2 or 4 as applied
    bool InterruptLine() const;

    // --- Driving the card's logic (thread-safe) ---
    // Card logic writes an incoming mailbox (1..4) as its own logic would,
    // setting the mailbox status and interrupt status bits it raises.
    void CardWriteIncomingMailbox(int mailbox, uint32_t value);
    void CardWriteIncomingMailboxByte(int mailbox, int byte, uint8_t value);
    // Sets the status word a status request for (mailbox, page) answers with.
    // The page is put into the answer by the card; pass the word without it.
    void SetStatusWord(int mailbox, int page, uint32_t value);
    // Line conditions of a stream input (0 = A, 1 = B).
    void SetLossOfSignal(int stream, bool on);
    void SetAis(int stream, bool on);
    // Replace the input content of a stream by the bytes of a file or vector
    // (repeated); empty restores the default counting words.
    void SetInputContent(int stream, std::vector<uint8_t> bytes);
    // Everything the card has played out of a stream output (host to card).
    std::vector<uint8_t> OutputBytes(int stream) const;
    // Time step when the clock thread is off (SimCardOptions::startClock false).
    void Advance(uint32_t microseconds);

    // --- Fault injection ---
    void SetRefusedRequestError(uint32_t error);   // 0: accept requests again
    void SetAnswerStatusRequests(bool answer);     // false: status requests go unanswered
    void SetWrongPage(bool wrongPage);             // answers carry a page one above the asked one
    void SetCompleteDma(bool complete);            // false: DMA transfers never complete

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The card that VORN_CARD=sim installs.
std::shared_ptr<CSimCard> CreateDefaultCard();

} // namespace cardsim
