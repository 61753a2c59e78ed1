#include "interrupt/testengine.h"

#include "cardlib/maindlg.h"
#include "cardlib/session.h"
#include "control/controlbits.h"
#include "interrupt/transfertester.h"
#include "platform/event.h"

namespace {

// Control word 1.
constexpr uint32_t kCw1RunLoad = 0x00100000 | 0x00200000 | 0x01040000;   // CW1_RUN and CW1_LOAD
// Control word 2.
constexpr uint32_t kCw2Active = CW2_A_ACTIVE | CW2_B_ACTIVE;
constexpr uint32_t kCw2Reset = CW2_A_RESET | CW2_B_RESET;
constexpr uint32_t kCw2Record = CW2_A_RECORD | CW2_B_RECORD;
constexpr uint32_t kCw2PrefillA = CW2_A_XFER | CW2_FIFO_WRITE;   // 0x24
constexpr uint32_t kCw2PrefillB = CW2_B_XFER | CW2_FIFO_WRITE;   // 0x28
// Interrupt control value: byte 3 of incoming mailbox 4 and its interrupt.
constexpr uint32_t kIcsrInMailbox = ICSR_INMBOX_SEL | ICSR_INMBOX_IRQ;   // 0x1F00

void ClearMessages(CMainDlgCore& dlg)
{
    dlg.SetFieldText(IDC_MESSAGE, "No Message");
    dlg.SetFieldText(IDC_ERRORLINE, "No Error");
}

} // namespace

CTestEngine::~CTestEngine()
{
    EndPrefill();
    StopTester();
}

void CTestEngine::StartTester(const std::atomic<bool>& writeTest, const std::atomic<bool>& readTest)
{
    if (g_pTester)
        return;
    m_pTester = CTransferTester::Create(writeTest, readTest);
    if (m_pTester)
        m_pTester->Start();
    g_pTester = m_pTester.get();
}

void CTestEngine::StopTester()
{
    CTransferTester* tester = m_pTester.get();
    if (!tester)
        return;
    tester->Stop();
    if (g_hTransferEvent)
        plat::SetEvent(g_hTransferEvent);
    if (g_hDataReady)
        plat::SetEvent(g_hDataReady);
    if (g_pTester == tester)
        g_pTester = nullptr;
    // No worker may use the session's handles or events once Close goes on.
    tester->Join();
    m_pTester.reset();
}

void CTestEngine::OnWrite(CMainDlgCore& dlg, std::atomic<bool>& writeTest, const MenuStep& menu)
{
    writeTest = !writeTest;
    if (writeTest)
        StartWrite(dlg, menu);
    else
        StopWrite(dlg, menu);
}

void CTestEngine::OnRead(CMainDlgCore& dlg, std::atomic<bool>& readTest, const MenuStep& menu)
{
    readTest = !readTest;
    if (readTest)
        StartRead(dlg, menu);
    else
        StopRead(dlg, menu);
}

void CTestEngine::CloseGateAndWaitForPass()
{
    if (CTransferTester* tester = g_pTester) {
        tester->CloseGate();
        // The pass's blocks complete only while the card's completion
        // interrupt is on, which the next step turns off.
        tester->WaitForPassEnd(kPassEndWaitMs);
    } else if (g_hTransferEvent) {
        plat::ResetEvent(g_hTransferEvent);
    }
}

void CTestEngine::StartWrite(CMainDlgCore& dlg, const MenuStep& menu)
{
    // 1. Read is grayed while the Write test runs.
    if (menu)
        menu(TestItem::Read, true);
    // 2.
    ClearMessages(dlg);
    // 3. Both streams inactive, in reset and in record direction.
    dlg.ChangeAndSend(ControlWord::Control2, kCw2Active, kCw2Reset | kCw2Record);
    // 4.
    dlg.ChangeAndSend(ControlWord::Control1, 0, CW1_SETUP);
    // 5. Run and load.
    dlg.ChangeAndSend(ControlWord::Control1, 0, kCw1RunLoad);
    // 6.
    dlg.ChangeAndSend(ControlWord::Control1, CW1_LOAD, 0);
    // 7. Card-to-host completion and the buffer-ready report.
    dlg.ChangeAndSend(ControlWord::IntCsr, 0, ICSR_WRITE_DONE_IRQ | kIcsrInMailbox);
    // 8. Streams out of reset.
    dlg.ChangeAndSend(ControlWord::Control2, kCw2Reset, 0);
    // 9.
    dlg.ChangeAndSend(ControlWord::Control1, CW1_SETUP, 0);
    // 10.
    if (g_hDataReady)
        plat::ResetEvent(g_hDataReady);
    // 11. Both streams active: the card records.
    dlg.ChangeAndSend(ControlWord::Control2, 0, kCw2Active);
    // 12. The gate opens: the tester serves the card's reports.
    if (g_hTransferEvent)
        plat::SetEvent(g_hTransferEvent);
}

void CTestEngine::StopWrite(CMainDlgCore& dlg, const MenuStep& menu)
{
    // 1.
    CloseGateAndWaitForPass();
    // 2.
    dlg.ChangeAndSend(ControlWord::IntCsr, ICSR_WRITE_DONE_IRQ | ICSR_INMBOX_IRQ, 0);
    // 3. Load with the run bits off (0x01000000), then 0.
    dlg.ChangeAndSend(ControlWord::Control1, CW1_RUN, CW1_LOAD);
    dlg.ChangeAndSend(ControlWord::Control1, CW1_LOAD, 0);
    // 4. Streams inactive and in reset; the record bits stay.
    dlg.ChangeAndSend(ControlWord::Control2, kCw2Active, kCw2Reset);
    // 5.
    if (g_hDataReady)
        plat::SetEvent(g_hDataReady);
    // 6. Both tests can start again.
    if (menu)
        menu(TestItem::Read, false);
}

void CTestEngine::StartRead(CMainDlgCore& dlg, const MenuStep& menu)
{
    // The pre-fill of a stopped Read start has ended (its stop waited for
    // it); a thread object is reused only once joined.
    EndPrefill();
    // 1. Write is grayed while the Read test runs.
    if (menu)
        menu(TestItem::Write, true);
    // 2.
    ClearMessages(dlg);
    // 3. Both streams inactive and in reset, setup.
    dlg.ChangeAndSend(ControlWord::Control2, kCw2Active, kCw2Reset | CW2_SETUP);
    // 4. Run and load, then load off.
    dlg.ChangeAndSend(ControlWord::Control1, 0, kCw1RunLoad);
    dlg.ChangeAndSend(ControlWord::Control1, CW1_LOAD, 0);
    // 5. Host-to-card completion.
    dlg.ChangeAndSend(ControlWord::IntCsr, 0, ICSR_READ_DONE_IRQ);
    // 6. Streams out of reset, in play direction, setup off.
    dlg.ChangeAndSend(ControlWord::Control2, CW2_A_RESET | CW2_A_RECORD | CW2_B_RESET | CW2_B_RECORD | CW2_SETUP, 0);

    // The blocks read by a Write test of this session are not sent: the
    // halves get their fill bytes again before the first block goes.
    if (CTransferTester* tester = g_pTester)
        tester->FillBuffer();
    m_bPrefillCancel = false;
    m_bPrefillDone = false;
    CMainDlgCore* target = &dlg;
    if (!m_prefill.Start([this, target] { Prefill(*target); return 0u; }, plat::ThreadPriority::Normal))
        Prefill(dlg);   // no thread to be had: the pre-fill runs here
}

void CTestEngine::Prefill(CMainDlgCore& dlg)
{
    // 7.
    CTransferTester* tester = g_pTester;
    const int32_t blockSize = tester ? tester->m_nBlockSize : 0;
    const int32_t blocks = blockSize > 0 ? kPrefillBytes / blockSize : 0;
    // 8.
    if (g_hFifoWriteDone)
        plat::ResetEvent(g_hFifoWriteDone);
    // 9. to 14.: 1 MiB of 0xAA to stream A, then 1 MiB of 0xBB to stream B.
    const bool filled = PrefillStream(dlg, true, blocks) && PrefillStream(dlg, false, blocks);
    if (filled && !m_bPrefillCancel) {
        // 15.
        dlg.ChangeAndSend(ControlWord::IntCsr, 0, kIcsrInMailbox);
        // 16.
        if (g_hDataReady)
            plat::ResetEvent(g_hDataReady);
        // 17. Both streams active: the card plays.
        dlg.ChangeAndSend(ControlWord::Control2, 0, kCw2Active);
        // 18. The gate opens: the tester answers the card's reports.
        if (g_hTransferEvent)
            plat::SetEvent(g_hTransferEvent);
    }
    m_bPrefillDone = true;
}

bool CTestEngine::PrefillStream(CMainDlgCore& dlg, bool streamA, int32_t blocks)
{
    if (m_bPrefillCancel)
        return false;
    const uint32_t bits = streamA ? kCw2PrefillA : kCw2PrefillB;
    dlg.ChangeAndSend(ControlWord::Control2, 0, bits);
    CTransferTester* tester = g_pTester;
    for (int32_t i = 0; i < blocks && tester && !m_bPrefillCancel; ++i)
        tester->SendTestBlock(tester->m_nBlockSize, streamA);
    // The bracket closes also when the pre-fill is asked to end: no
    // transfer bit is left set behind a stopped test.
    dlg.ChangeAndSend(ControlWord::Control2, bits, 0);
    return !m_bPrefillCancel;
}

void CTestEngine::EndPrefill()
{
    if (!m_prefill.Running())
        return;
    m_bPrefillCancel = true;
    m_prefill.Join();
}

void CTestEngine::StopRead(CMainDlgCore& dlg, const MenuStep& menu)
{
    // A pre-fill still running ends first; its sends all come before ours.
    EndPrefill();
    // 1.
    CloseGateAndWaitForPass();
    // 2.
    dlg.ChangeAndSend(ControlWord::IntCsr, ICSR_READ_DONE_IRQ | ICSR_INMBOX_IRQ, 0);
    // 3. Control word 1 := 0 with load (0x01000000), then 0.
    dlg.AssignAndSend(ControlWord::Control1, (0u | CW1_LOAD) & ~CW1_RUN);
    dlg.ChangeAndSend(ControlWord::Control1, CW1_LOAD, 0);
    // 4. Streams inactive and in reset.
    dlg.ChangeAndSend(ControlWord::Control2, kCw2Active, kCw2Reset);
    // 5.
    if (menu)
        menu(TestItem::Write, false);
    // 6.
    if (g_hDataReady)
        plat::SetEvent(g_hDataReady);
}
