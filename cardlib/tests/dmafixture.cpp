/*
 * Brings up a session on the simulated card for each test and takes it down again. SetUp creates
 * the session events, opens the session, resets the controller and then drops the captured
 * traffic, so a test counts its own requests and messages from zero. Tests that move data then
 * start the monitor before StartRecording or StartReplay arms a completion interrupt.
 */
#include "cardlib/tests/dmafixture.h"

#include "cardlib/amcc.h"
#include "cardlib/session.h"
#include "control/controlbits.h"
#include "platform/event.h"

namespace cardlibtest {

namespace {

plat::EventHandle* const kSessionEvents[] = {&g_hStatusEvent, &g_hFifoReadDone, &g_hFifoWriteDone,
                                             &g_hDataReady, &g_hRecordEvent};

} // namespace

void CSessionTest::SetUp()
{
    CCardTest::SetUp();
    for (plat::EventHandle* event : kSessionEvents)
        *event = plat::CreateEvent(true);
    OpenSession();
    ResetAmcc();
    ClearRequests();
    m_dlg.Clear();
}

void CSessionTest::TearDown()
{
    // The monitor thread has to end before the events below are closed.
    StopMonitor();
    CCardTest::TearDown();
    for (plat::EventHandle* event : kSessionEvents) {
        plat::CloseEvent(*event);
        *event = 0;
    }
}

void CSessionTest::ReopenOnFastCard()
{
    StopMonitor();
    CloseDevice();
    cardsim::SimCardOptions options;
    options.bytesPerSecond = 0;
    InstallSimCard(options);
    OpenSession();
    ResetAmcc();
    ClearRequests();
    m_dlg.Clear();
}

void CSessionTest::StartMonitor()
{
    m_monitor = std::make_unique<CInterruptMonitor>();
    g_pIntMonitor = m_monitor.get();
    ASSERT_TRUE(m_monitor->Start());
}

void CSessionTest::StopMonitor()
{
    if (!m_monitor)
        return;
    m_monitor->Stop();
    // The monitor may be blocked waiting for an interrupt, so an event is set to let it see the
    // stop request; without it Join could hang.
    plat::SetEvent(g_hIntEvents[IntEventDmaError]);
    m_monitor->Join();
    g_pIntMonitor = nullptr;
    m_monitor.reset();
}

void CSessionTest::StartRecording()
{
    m_dlg.AssignAndSend(ControlWord::Control2, CW2_A_RECORD | CW2_B_RECORD | CW2_A_ACTIVE |
                                                   CW2_B_ACTIVE | CW2_TERMINATE | CW2_AUTOFRAME);
    m_dlg.AssignAndSend(ControlWord::Control1, CW1_RUN);
    m_dlg.AssignAndSend(ControlWord::IntCsr, ICSR_WRITE_DONE_IRQ);
}

void CSessionTest::StartReplay()
{
    m_dlg.AssignAndSend(ControlWord::Control2,
                        CW2_A_ACTIVE | CW2_B_ACTIVE | CW2_TERMINATE | CW2_AUTOFRAME);
    m_dlg.AssignAndSend(ControlWord::Control1, CW1_RUN);
    m_dlg.AssignAndSend(ControlWord::IntCsr, ICSR_READ_DONE_IRQ);
}

} // namespace cardlibtest
