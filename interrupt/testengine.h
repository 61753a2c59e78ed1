#pragma once
// What VORNInterrupt's Write and Read commands switch: the session's
// transfer tester (g_pTester) and the start and stop sequences that put the
// card into and out of its two test modes.
//
// Write (card to host): both streams record; the tester drains eight blocks
// per ready stream on each buffer-ready report. Read (host to card): the
// card is pre-filled with 1 MiB of 0xAA for stream A and 1 MiB of 0xBB for
// stream B (16 blocks each), then both streams play and the tester sends
// eight more blocks per stream that reports it wants more.
//
// Threads: every operation runs on the user-interface thread, except the
// Read start's pre-fill, which runs on a thread of its own so that the
// window stays responsive while a card whose transfers never complete makes
// the pre-fill last 32 x 5 s. The pre-fill makes the sends of the start
// sequence from the pre-fill on (the transfer bits, the 32 blocks, the
// incoming-mailbox interrupt, both streams active) in their order and opens
// the gate last. A Read stop (a second Read, or Close, which runs the Read
// command first) ends the pre-fill before its own first step: it asks the
// pre-fill to send no further block and waits for the pre-fill thread, which
// lets the block in flight finish (at most its 5 s wait), clears the
// transfer bits it set and opens nothing. Only then does the stop sequence
// close the gate and send its own words, so the card sees the pre-fill's
// sends strictly before the stop's, and a stopped test never has its gate
// opened behind it.
#include "interrupt/transfertester.h"
#include "platform/thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class CMainDlgCore;

class CTestEngine {
public:
    // The menu items of the two tests: "Read" (32774) and "Write" (32775).
    enum class TestItem { Read, Write };
    // SetTestMenu: a fresh copy of menu 129 with all five items enabled,
    // then the given item grayed (true) or enabled (false), installed.
    using MenuStep = std::function<void(TestItem item, bool grayed)>;

    // How long a test stop waits for a pass under way: a pass of a working
    // card takes milliseconds; a card whose DMA hangs must not hold the
    // user-interface thread for the blocks' 15 s time-outs.
    static constexpr uint32_t kPassEndWaitMs = 2000;
    // Bytes per stream of the Read start's pre-fill: 16 blocks of the
    // tester's block size.
    static constexpr int32_t kPrefillBytes = 0x100000;

    CTestEngine() = default;
    // Ends a pre-fill and the tester's worker that still run.
    ~CTestEngine();
    CTestEngine(const CTestEngine&) = delete;
    CTestEngine& operator=(const CTestEngine&) = delete;

    // Open: creates and starts a tester when g_pTester is null.
    void StartTester(const std::atomic<bool>& writeTest, const std::atomic<bool>& readTest);
    // Close and program end: the tester's stop request, the gate and
    // g_hDataReady set, g_pTester cleared, and the worker waited for; the
    // tester and its buffer are released. Nothing without a tester.
    void StopTester();

    // Menu command 32775 "Write": inverts writeTest (the main dialog's
    // m_bWriteTest) and runs the start or the stop sequence.
    void OnWrite(CMainDlgCore& dlg, std::atomic<bool>& writeTest, const MenuStep& menu);
    // Menu command 32774 "Read": the same with readTest (m_bReadTest).
    void OnRead(CMainDlgCore& dlg, std::atomic<bool>& readTest, const MenuStep& menu);

    // Ends a pre-fill that still runs (see above). Safe to call at any time.
    void EndPrefill();
    bool PrefillRunning() const { return m_prefill.Running() && !m_bPrefillDone.load(); }

    CTransferTester* Tester() const { return m_pTester.get(); }

private:
    void StartWrite(CMainDlgCore& dlg, const MenuStep& menu);
    void StopWrite(CMainDlgCore& dlg, const MenuStep& menu);
    void StartRead(CMainDlgCore& dlg, const MenuStep& menu);
    void StopRead(CMainDlgCore& dlg, const MenuStep& menu);
    // The Read start from its transfer bits on, ending with the gate.
    void Prefill(CMainDlgCore& dlg);
    // One stream's pre-fill blocks inside their transfer-bit bracket; false
    // when the pre-fill was asked to end.
    bool PrefillStream(CMainDlgCore& dlg, bool streamA, int32_t blocks);
    // A test stop's first step: the gate closes, and a pass under way ends
    // (at most kPassEndWaitMs) before any control word changes.
    void CloseGateAndWaitForPass();

    std::unique_ptr<CTransferTester> m_pTester;
    plat::CThread m_prefill;
    std::atomic<bool> m_bPrefillCancel{false};
    std::atomic<bool> m_bPrefillDone{false};
};
