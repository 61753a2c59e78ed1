#pragma once
// The simulated DAVUR1: an AMCC bus-master controller (mailboxes, FIFO,
// ICSR, MCSR, two DMA engines) in front of the card's own logic (control
// words, status pages, two E1 stream inputs and outputs). It is the embedded
// default card behind "\\.\VORN0" when VORN_CARD=sim.
//
// Beyond the driver's backend interface it offers tests a way to look inside
// the card and to inject faults.
//
// The host's callbacks run without the card's mutex held: SetInterruptLine
// (always with the latest level, only on a change) and the DMA engines'
// BusRead/BusWrite (from the card's clock thread, from Advance, or from the
// host's own register write that started the work); only a host whose bus
// accesses are leaves (BusAccessIsLeaf) gets its card-to-host writes under
// the card's mutex, gathered straight from the card's buffers. The host
// may call ReadPort/WritePort from any other thread at any time, but not from
// inside SetInterruptLine; AttachHost(nullptr) waits for a bus access in
// progress, so it must not be called while holding a lock that BusRead or
// BusWrite take.
#include "cardsim/lineframing.h"
#include "cardsim/outputhistory.h"
#include "driver/backend.h"

#include <cstddef>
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
    // Repeat interval of a buffer-ready report while its stream stays ready
    // and is not being transferred; 0: 100 ms at a finite rate, 1 ms at an
    // unlimited rate (so that benchmarks are not paced by the repeat).
    uint32_t reportRepeatUs = 0;
    // Line of each input (0 = A, 1 = B): content file (empty: counting
    // words), loss of signal, AIS, framing carried.
    std::string inputFile[2];
    bool lossOfSignal[2] = {false, false};
    bool ais[2] = {false, false};
    LineFraming framing[2] = {LineFraming::EtiNi, LineFraming::EtiNi};
    // Folder for the played bytes: stream A's output appends every byte it
    // plays to <folder>/A.out, stream B's to <folder>/B.out (idle bytes are
    // only counted). Both files are created (truncated) with the card; empty:
    // no files.
    std::string txFolder;
    // Bytes of each stream output's history (OutputBytes): what tests
    // compare with what the host sent. 0: nothing is kept, and a stream
    // without a txFolder file only counts what it takes.
    size_t historyBytes = kOutputHistoryBytes;
    // The count k of each stream's first input word after its reset is
    // released (0: word k is the k-th word of the run). Tests start the
    // count just before the counting word's wrap at 2^28 words, or past
    // 2^32, to take a recording over them in a moment.
    uint64_t firstInputWord = 0;
};

// Options from the environment: VORN_SIM_RATE (bytes per second or "max"),
// VORN_SIM_LOG (log file path), VORN_SIM_INPUT_A / _B (content file),
// VORN_SIM_LINE_A / _B (comma-separated: "los", "ais", and one framing of
// "none", "g704", "eti/ni", "sti/ni", "eti/na", "sti/na") and VORN_SIM_TX
// (folder of the played bytes). The programs' card keeps no output history:
// nothing in a program reads it.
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
    void StopBusMaster(uint32_t busAddress, uint32_t length) override;
    uint32_t RefusedRequestError() const override;

    uint32_t RegisterBase() const;       // start of port range 0

    // --- Observation (thread-safe) ---
    // The host register writes in order: the latest 65536 (the oldest go
    // first); VORN_SIM_LOG keeps every one in its file.
    std::vector<RegisterWrite> WriteLog() const;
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
    void ClearStatusWord(int mailbox, int page);   // back to the live word
    // Line conditions of a stream input (0 = A, 1 = B).
    void SetLossOfSignal(int stream, bool on);
    void SetAis(int stream, bool on);
    // Replace the input content of a stream by the bytes of a file or vector
    // (repeated); empty restores the default counting words.
    void SetInputContent(int stream, std::vector<uint8_t> bytes);
    void SetLineFraming(int stream, LineFraming framing);
    // The bytes that a stream output (host to card) has taken into its
    // buffer, in order: the first historyBytes of its options since the card
    // was made, later ones are not kept in memory (the VORN_SIM_TX files and
    // PlayedBytes are the long-run record).
    std::vector<uint8_t> OutputBytes(int stream) const;
    // Bytes a stream output has played since the card was made. Every byte
    // counted here is already in the stream's VORN_SIM_TX file: the card
    // writes its played bytes out before it releases its mutex.
    uint64_t PlayedBytes(int stream) const;
    // Waits until PlayedBytes(stream) reaches bytes or timeoutMs passes;
    // true if it was reached. With the clock off only Advance (from another
    // thread) moves time, so a test advances first and then finds it at once.
    bool WaitForPlayedBytes(int stream, uint64_t bytes, uint32_t timeoutMs) const;
    // Idle bytes (all ones) that an empty output sent while its stream
    // played, since the stream's reset was released; status word
    // IncomingMailbox2,4 (A) / 2,5 (B) shows the same count, saturating.
    uint64_t IdleBytes(int stream) const;
    // Words lost by a full receive buffer since the card was made.
    uint64_t DroppedWords(int stream) const;
    uint32_t CardFifoWords() const;                 // the card's own FIFO (0..511)
    // Time step when the clock thread is off (SimCardOptions::startClock
    // false), in steps of at most 1 ms; Advance(0) lets pending DMA work run
    // without time passing. With the clock running it only runs one tick.
    void Advance(uint32_t microseconds);
    // Ticks of the running clock so far. The clock sleeps while nothing is
    // due (no stream records or plays, no report to repeat, no engine that
    // can move words), so an idle card's count stands still.
    uint64_t ClockTicks() const;

    // --- Fault injection ---
    void SetRefusedRequestError(uint32_t error);   // 0: accept requests again
    void SetAnswerStatusRequests(bool answer);     // false: status requests go unanswered
    void StopAnsweringAfter(uint32_t request);     // the next status request `request` is the last answered
    void SetWrongPage(bool wrongPage);             // answers carry a page one above the asked one
    void SetCompleteDma(bool complete);            // false: DMA transfers never complete

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The card that VORN_CARD=sim installs.
std::shared_ptr<CSimCard> CreateDefaultCard();

} // namespace cardsim
