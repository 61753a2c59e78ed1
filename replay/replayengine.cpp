#include "replay/replayengine.h"

#include "cardlib/maindlg.h"
#include "cardlib/session.h"
#include "control/controlbits.h"
#include "platform/event.h"


namespace replay {

namespace {

// Control word 1.
constexpr uint32_t kCw1RunStep1 = 0x00100000;
constexpr uint32_t kCw1RunStep2 = 0x00200000;
constexpr uint32_t kCw1RunLoad = 0x01040000;   // CW1_LOAD with bit 18 of CW1_RUN
// Control word 2.
constexpr uint32_t kCw2Active = CW2_A_ACTIVE | CW2_B_ACTIVE;
constexpr uint32_t kCw2Reset = CW2_A_RESET | CW2_B_RESET;
// How long the stop sequence waits for the worker's cycle to end.
constexpr uint32_t kTransferIdleWaitMs = 6000;

} // namespace

CReplayEngine::~CReplayEngine()
{
    StopForClose();
}

void CReplayEngine::ChooseFile(bool streamA, const std::string& path, const MenuStep& menu)
{
    (streamA ? m_bStreamA : m_bStreamB) = true;
    if (menu)
        menu(true);
    (streamA ? m_hFileA : m_hFileB).Choose(path);
}

void CReplayEngine::OnRead(CMainDlgCore& dlg, bool& running, const MenuStep& menu)
{
    if (!running)
        StartSequence(dlg, running, menu);
    else
        StopSequence(dlg, running, menu);
}

void CReplayEngine::StartSequence(CMainDlgCore& dlg, bool& running, const MenuStep& menu)
{
    // 1., 2.
    running = true;
    if (menu)
        menu(true);
    // 3. Both streams inactive, in reset, set-up on.
    dlg.ChangeAndSend(ControlWord::Control2, kCw2Active, kCw2Reset | CW2_SETUP);
    // 4. Run and load.
    dlg.ChangeAndSend(ControlWord::Control1, 0, kCw1RunStep1 | kCw1RunStep2 | kCw1RunLoad);
    // 5.
    dlg.ChangeAndSend(ControlWord::Control1, CW1_LOAD, 0);
    // 6. Host-to-card transfer complete.
    dlg.ChangeAndSend(ControlWord::IntCsr, 0, ICSR_READ_DONE_IRQ);
    // 7. Streams out of reset in play direction, set-up off.
    dlg.ChangeAndSend(ControlWord::Control2,
                      CW2_A_RESET | CW2_A_RECORD | CW2_B_RESET | CW2_B_RECORD | CW2_SETUP, 0);

    // 8. to 10. The pre-load: 0x100000 bytes of each chosen stream, all of
    // stream A's first. Without a player (the card is closed) nothing is
    // sent. As a pass of its own it waits for a feeding pass that the worker
    // may still be running after the last stop.
    if (CStreamPlayer* player = g_pPlayer) {
        player->BeginPass();
        const int32_t blocks = CStreamPlayer::kPreloadBytes / player->m_nBlockSize;
        for (bool streamA : {true, false}) {
            if (!(streamA ? m_bStreamA : m_bStreamB))
                continue;
            player->SendBlocks(streamA, blocks, false);
        }
        player->EndPass();
    }

    // 11. The card's buffer-ready report.
    dlg.ChangeAndSend(ControlWord::IntCsr, 0, ICSR_INMBOX_SEL | ICSR_INMBOX_IRQ);
    // 12. A report left from before the start does not start a pass.
    plat::ResetEvent(g_hDataReady);
    // 13. The chosen streams play.
    uint32_t active = 0;
    if (m_bStreamA)
        active |= CW2_A_ACTIVE;
    if (m_bStreamB)
        active |= CW2_B_ACTIVE;
    dlg.ChangeAndSend(ControlWord::Control2, 0, active);
    // 14. The gate opens.
    plat::SetEvent(g_hReplayEvent);
}

void CReplayEngine::StopSequence(CMainDlgCore& dlg, bool& running, const MenuStep& menu)
{
    // 1., 2. Read stays grayed until a file is chosen again.
    running = false;
    if (menu)
        menu(false);
    // 3. The worker's current cycle ends, or the time is up.
    plat::WaitForEvent(g_hTransferIdleEvent, kTransferIdleWaitMs);
    // 4. The gate closes, between two feeding passes: a pass that a report
    // started meanwhile is waited for (as long again at most), so that none
    // runs on once the completion interrupt goes off.
    if (CStreamPlayer* player = g_pPlayer)
        player->CloseGateBetweenPasses(kTransferIdleWaitMs);
    else
        plat::ResetEvent(g_hReplayEvent);
    // 5.
    dlg.ChangeAndSend(ControlWord::IntCsr, ICSR_READ_DONE_IRQ | ICSR_INMBOX_IRQ, 0);
    // 6. Written as 0x01000000.
    dlg.AssignAndSend(ControlWord::Control1, (0u | CW1_LOAD) & ~CW1_RUN);
    // 7. Written as 0.
    dlg.ChangeAndSend(ControlWord::Control1, CW1_LOAD, 0);
    // 8. Streams inactive and in reset.
    dlg.ChangeAndSend(ControlWord::Control2, kCw2Active, kCw2Reset);
    // 9. Wakes the worker for its last cycle before the closed gate.
    plat::SetEvent(g_hDataReady);
    // 10. The files stay open and keep their positions.
    m_bStreamA = false;
    m_bStreamB = false;
}

void CReplayEngine::StartPlayer(CStreamPlayer::Staging staging)
{
    if (g_pPlayer)
        return;
    m_pPlayer = CStreamPlayer::Create(m_hFileA, m_hFileB, staging);
    if (m_pPlayer)
        m_pPlayer->Start();
    g_pPlayer = m_pPlayer.get();
}

void CReplayEngine::StopForClose()
{
    if (CStreamPlayer* player = g_pPlayer)
        player->Stop();
    if (g_hReplayEvent)
        plat::SetEvent(g_hReplayEvent);
    if (g_hDataReady)
        plat::SetEvent(g_hDataReady);
    g_pPlayer = nullptr;
    // No worker may use the session's handles or events once Close goes on.
    if (m_pPlayer) {
        m_pPlayer->Stop();
        m_pPlayer->Join();
        m_pPlayer.reset();
    }
}

} // namespace replay
