#pragma once
// VORNInterrupt's transfer engine: a 1 MiB test buffer (stream A's half
// filled with 0xAA, stream B's with 0xBB) and a worker thread that waits
// behind the test gate (g_hTransferEvent) for the card's buffer-ready
// report (g_hDataReady, relayed by the interrupt monitor) and answers it with
// a pass of eight 0x10000-byte DMA blocks per ready stream, stream A first:
// card to host while the Write test runs (the bytes read are dropped), host
// to card while the Read test runs (every block is 0x10000 bytes of its
// stream's fill byte). After the passes it turns the incoming-mailbox
// interrupt on again, which arms the card's next report.
//
// Every block goes through the first 0x10000 bytes of its stream's half, so
// the rest of each half keeps its fill byte; a pass allocates nothing. A
// Write test leaves card data in those first bytes, so the Read start fills
// the halves again (FillBuffer): every block the Read test sends is its
// stream's fill byte, also after a Write test of the same session.
//
// A pass always moves its eight blocks: neither the stop request nor a test
// stop is looked at inside it, and each block is bounded by its own wait
// (15 s for a read, 5 s for a write).
//
// Test stop and passes: the stop sequence closes the gate with CloseGate,
// which takes the pass lock; the worker decides under the same lock whether
// a report it woke for begins a pass (the gate still open and a test
// running) and in which direction. So a stop either finds the pass begun,
// and WaitForPassEnd lets it finish before the card's completion interrupt
// goes off, or keeps it from beginning: no pass starts on a card that the
// stop sequence is reconfiguring, and the stop's own wake-up of g_hDataReady
// starts none.
#include "platform/thread.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class CTransferTester {
public:
    static constexpr int32_t kBufferSize = 0x100000;
    static constexpr int32_t kHalfSize = 0x80000;      // one stream's half
    static constexpr int32_t kBlockSize = 0x10000;
    static constexpr uint32_t kDataReadyTimeoutMs = 6000;
    static constexpr uint8_t kFillA = 0xAA;
    static constexpr uint8_t kFillB = 0xBB;

    // A tester reading the main dialog's test flags (m_bWriteTest,
    // m_bReadTest), which outlive it; null when its buffer cannot be had.
    static std::unique_ptr<CTransferTester> Create(const std::atomic<bool>& writeTest,
                                                   const std::atomic<bool>& readTest);
    // Stops and joins a worker that still runs (waking it through the gate
    // and g_hDataReady while they exist).
    ~CTransferTester();
    CTransferTester(const CTransferTester&) = delete;
    CTransferTester& operator=(const CTransferTester&) = delete;

    // Fills the buffer halves, sets the block size, clears the stop request
    // and starts the worker at normal priority. Returns the tester.
    CTransferTester* Start();
    // Stream A's half 0xAA, stream B's 0xBB. Only while no pass runs (the
    // gate closed).
    void FillBuffer();
    // Stop request; does not wait.
    void Stop();
    // Waits for the worker's end (at once if it never started).
    void Join();
    bool Running() const { return m_thread.Running(); }

    // Test stop, first step: resets g_hTransferEvent under the pass lock.
    void CloseGate();
    // Waits until no pass runs, at most timeoutMs; true when none does.
    bool WaitForPassEnd(uint32_t timeoutMs);
    // Passes begun since Start, and stream passes (ServeStream calls) among
    // them (for tests and the benchmark).
    uint32_t PassCount() const { return m_nPasses.load(); }
    uint32_t StreamPassCount() const { return m_nStreamPasses.load(); }

    // The worker's body; returns 0.
    uint32_t Run();
    // One pass of m_nBlocks blocks of one stream in the direction of the
    // running test, bracketed in control word 2 by the stream's transfer bit
    // and the direction bit.
    void ServeStream(bool streamA);
    // One card-to-host block into the start of the stream's half.
    void ReadTestBlock(int32_t length, bool streamA);
    // One host-to-card block from the start of the stream's half; also the
    // Read test's pre-fill.
    void SendTestBlock(int32_t length, bool streamA);

    int32_t m_nBlocks = 0;                 // blocks of the current pass
    std::atomic<bool> m_bStop{false};
    std::array<uint8_t, kBufferSize> m_buf;
    int32_t m_nBlockSize = 0;

private:
    enum class Direction { None, CardToHost, HostToCard };

    CTransferTester(const std::atomic<bool>& writeTest, const std::atomic<bool>& readTest);
    uint8_t* Half(bool streamA) { return m_buf.data() + (streamA ? 0 : kHalfSize); }
    // Under m_passLock: whether the report just woken for begins a pass.
    bool BeginPass(uint32_t dataReadyResult, bool& reportTimeout);
    void EndPass();

    const std::atomic<bool>& m_writeTest;
    const std::atomic<bool>& m_readTest;
    plat::CThread m_thread;
    std::mutex m_passLock;
    std::condition_variable m_passEnded;
    bool m_bInPass = false;
    Direction m_passDirection = Direction::None;   // worker only, set under m_passLock
    std::atomic<uint32_t> m_nPasses{0};
    std::atomic<uint32_t> m_nStreamPasses{0};
};

// The session's tester (null while closed).
extern CTransferTester* g_pTester;
