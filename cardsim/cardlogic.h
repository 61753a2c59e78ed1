#pragma once
// The DAVUR1's own logic behind the controller: it applies control words 1, 2
// and 4, answers status requests, keeps the card FIFO (511 words) between the
// streams and the controller, and writes buffer-ready reports.
//
// Chosen behaviour: a stream records while control word 1 runs and the stream
// is active, in record direction and out of reset; it plays its output under
// the same conditions with its record bit clear. The card FIFO carries one
// direction at a time: receive words while control word 2 selects FIFO read,
// host words on their way to the transferring stream's output while it
// selects FIFO write; words of the other direction enter only once it is
// empty, so nothing is reordered or handed to the wrong side. Releasing a
// stream's reset while no card-to-host transfer is selected drops receive
// words still in the card FIFO: they belong to the run that ended, and left
// there they would keep every host word out of the FIFO.
//
// A recording stream is ready when its receive buffer holds 0x80000 bytes or
// more. A playing stream is ready when its output buffer (2 MiB) holds
// 0x80000 bytes or fewer: it then has room for 0x180000 bytes, more than a
// feeding pass (7 or 8 blocks of 0x10000 bytes) even on top of a whole 1 MiB
// pre-load, and at 2.048 Mbit/s the bytes still queued last 2 s, far longer
// than a pass takes. The card writes a report (byte 3 of incoming mailbox 4:
// bit 26 with bit 28 for A and bit 29 for B, for every stream ready at that
// moment) when a stream becomes ready, and again after each repeat interval
// while the stream stays ready and is not being transferred, so a report that
// the host missed is never the last one. When the host turns the
// incoming-mailbox interrupt on, the card reports at once every stream that
// is ready and not being transferred (a report it wrote while the interrupt
// was off raised nothing), instead of leaving the next pass to the repeat
// interval.
//
// The class holds no lock; its owner serialises every call.
#include "cardsim/amcc.h"
#include "cardsim/stream.h"

#include <cstdint>
#include <map>

namespace cardsim {

class CCardLogic {
public:
    struct Settings {
        uint64_t bytesPerSecond = 256000;
        uint32_t cardNumber = 0x12A;
        uint64_t reportRepeatNs = 100000000;
        size_t historyBytes = kOutputHistoryBytes;   // of each stream output
    };

    CCardLogic(CAmccController& amcc, const Settings& settings);

    // Add-on reset: control words 0, buffers and FIFO empty, reports cleared.
    void Reset(uint64_t nowNs);
    // A word the host wrote into outgoing mailbox 1..4.
    void OnOutgoingMailbox(int mailbox, uint32_t value, uint64_t nowNs);
    // Streams run up to nowNs, words move, reports are due.
    void Tick(uint64_t nowNs);
    // The card time at which Tick next has work (kNeverDue: none until the
    // host changes something): a stream's next word, a report to write or
    // to repeat.
    uint64_t NextDueNs(uint64_t nowNs) const;
    // The host turned the incoming-mailbox interrupt on again.
    void OnIncomingInterruptEnabled(uint64_t nowNs);
    // Moves words as far as they can go: stream to card FIFO to controller
    // FIFO (card to host), controller FIFO to stream output (host to card).
    void Pump();

    // --- Card-to-host path beyond the controller FIFO ---
    struct ChainTicket {
        int stream = -1;              // the stream feeding the card FIFO, or -1
        uint32_t streamGeneration = 0;
    };
    // Words the card can hand on after the controller FIFO's: its FIFO (when
    // it holds receive words), then the transferring stream's receive buffer.
    uint32_t ChainWords() const;
    ChainTicket PeekChain(uint32_t* out, uint32_t count) const;
    // The buffers of the chain in order (the card FIFO, then the
    // transferring stream's receive buffer when the card reads one); their
    // number. For a transfer made under the owner's lock, straight from them.
    int ChainBuffers(const CWordFifo* buffers[2], ChainTicket& ticket) const;
    // Removes count words from the front of the chain that PeekChain saw.
    void TakeChain(const ChainTicket& ticket, uint32_t count);

    // --- Host-to-card path beyond the controller FIFO ---
    // Words the card accepts now behind the controller FIFO: free room in its
    // FIFO and in the transferring stream's output (0 if no stream is chosen).
    uint32_t OutputSpace() const;
    // Takes words that come behind the controller FIFO's (none are waiting
    // there): through the card FIFO into the output; returns how many.
    uint32_t QueueOutput(const uint32_t* words, uint32_t count);
    // Host words still in the card FIFO on their way to a stream output.
    uint32_t OutboundWords() const;
    // Room straight in the transferring stream's output while nothing waits
    // before it in the card FIFO (0 otherwise); for a transfer made under
    // the owner's lock straight into the output: its runs, then the commit.
    uint32_t DirectOutputSpace() const;
    int DirectOutputRuns(uint32_t count, uint32_t* runs[2], uint32_t lengths[2]);
    void CommitDirectOutput(uint32_t count);
    // Whether that output keeps the bytes it takes (CStream::OutputBytesKept).
    bool DirectOutputKept() const;

    // --- Status and observation ---
    uint32_t StatusWord(int mailbox, int page) const;   // content, without the page
    void SetStatusOverride(int mailbox, int page, uint32_t value);
    void ClearStatusOverride(int mailbox, int page);
    uint32_t ControlWord(int word) const;
    CStream& Stream(int index) { return m_streams[index]; }
    const CStream& Stream(int index) const { return m_streams[index]; }
    uint32_t CardFifoWords() const { return m_cardFifo.Size(); }

    // --- Fault injection ---
    void SetAnswerStatusRequests(bool answer) { m_bAnswer = answer; }
    // The card answers the next request word `request` (bits 31-24, the
    // status request's mailbox and page), then answers none.
    void StopAnsweringAfter(uint32_t request) { m_stopAfterRequest = request & 0xFF000000; }
    void SetWrongPage(bool wrong) { m_bWrongPage = wrong; }

private:
    void applyControl1(uint32_t value, uint64_t nowNs);
    void applyControl2(uint32_t value, uint64_t nowNs);
    void answerStatusRequest(uint32_t request);
    void updateModes(uint64_t nowNs);
    bool cardFifoCarries(bool outbound) const;
    void feedOutput(int s);
    void updateTriggers();
    void checkReports(uint64_t nowNs);
    void writeReport(const bool isReady[2], uint64_t nowNs);
    bool running() const;
    bool recording(int s) const;
    bool playing(int s) const;
    bool ready(int s) const;
    bool transferring(int s) const;
    int transferStream() const;
    const CWordFifo& directionBuffer(int s) const;
    uint32_t lineStatus() const;
    LineFraming detectedFraming(int s) const;

    CAmccController& m_amcc;
    Settings m_settings;
    CStream m_streams[2];
    CWordFifo m_cardFifo;
    bool m_bCardFifoOutbound = false;   // its words go host to card (when it holds any)
    uint32_t m_cw1 = 0;
    uint32_t m_cw2 = 0;
    uint32_t m_cw4 = 0;
    bool m_bTrigger[2] = {};
    bool m_bWasReady[2] = {};
    uint64_t m_lastReportNs[2] = {};
    uint32_t m_reportCount = 0;
    std::map<uint32_t, uint32_t> m_overrides;   // (mailbox << 4 | page) -> content
    bool m_bAnswer = true;
    uint32_t m_stopAfterRequest = 0;   // 0: none
    bool m_bWrongPage = false;
};

} // namespace cardsim
