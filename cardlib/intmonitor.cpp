#include "cardlib/intmonitor.h"

#include "cardlib/maindlg.h"
#include "cardlib/reglist.h"
#include "cardlib/report.h"
#include "cardlib/session.h"
#include "control/controlbits.h"
#include "platform/beep.h"
#include "platform/event.h"
#include "platform/lasterror.h"

#include <chrono>
#include <mutex>
#include <thread>

CInterruptMonitor* g_pIntMonitor = nullptr;

namespace {

constexpr uint32_t kReportReady = 0x04000000;    // bit 26: a buffer-ready report
constexpr uint32_t kReportStreamA = 0x10000000;  // bit 28
constexpr uint32_t kReportStreamB = 0x20000000;  // bit 29
constexpr auto kStopPollPeriod = std::chrono::milliseconds(50);

// ReadIntMailBox's list, prepared once; items 1 and 3 take the address.
cardlib::CPreparedList& IntMailboxList()
{
    static cardlib::CPreparedList list([] {
        cardlib::CRegList l;
        l.Declare(0);                                      // 0: the value read
        l.ReadAbsolute(0);                                 // 1
        l.MoveFromRead(0);                                 // 2
        l.Trace(0, 4, 28, "Read MailBox register 0x%X\n"); // 3-6
        l.MoveToTraceArg(0);                               // 7
        l.Trace(0, 4, 16, "Read data 0X%X\n");             // 8-10
        return l.Items();
    }());
    return list;
}

} // namespace

uint32_t ReadIntMailBox(int mailbox, uint32_t* value)
{
    cardlib::CPreparedList& list = IntMailboxList();
    std::lock_guard<std::mutex> lock(list.lock);
    const uint32_t address = g_dwRegisterBase + 0x0C + 4 * static_cast<uint32_t>(mailbox);
    list.working = list.prepared;
    list.working[1].address = address;
    list.working[3].address = address;
    if (!cardlib::SendList(g_hIntDevice, list.working)) {
        const uint32_t error = plat::GetLastError();
        cardlib::ShowError(cardlib::FormatText("ReadIntMailBox() failed %d", static_cast<int>(error)));
        return error;
    }
    if (value)
        *value = list.working[0].value;
    return 0;
}

CInterruptMonitor::CInterruptMonitor(MonitorForm form)
    : m_form(form)
{
}

CInterruptMonitor::~CInterruptMonitor()
{
    if (m_thread.Running()) {
        Stop();
        if (g_hIntEvents[IntEventDmaError])
            plat::SetEvent(g_hIntEvents[IntEventDmaError]);
        Join();
    }
}

bool CInterruptMonitor::Start()
{
    if (m_thread.Running())
        return true;
    return m_thread.Start([this] { return Run(); }, plat::ThreadPriority::Highest, "vorn monitor");
}

void CInterruptMonitor::Stop()
{
    m_bStop = true;
}

void CInterruptMonitor::Join()
{
    if (m_thread.Running())
        m_thread.Join();
}

uint32_t CInterruptMonitor::Run()
{
    while (!m_bStop) {
        plat::EventHandle events[kIntEventCount];
        for (int i = 0; i < kIntEventCount; ++i)
            events[i] = g_hIntEvents[i];
        const uint32_t index = plat::WaitForAnyEvent(events, kIntEventCount, plat::kInfinite);
        if (m_bStop)
            break;
        if (index >= static_cast<uint32_t>(kIntEventCount)) {
            // The wait itself failed (no events, or one closed under us):
            // act on nothing and wait for the stop request without spinning.
            while (!m_bStop)
                std::this_thread::sleep_for(kStopPollPeriod);
            break;
        }
        // The event is reset before it is acted on: once a DMA completion
        // is relayed, the transfer thread may start the next transfer at
        // once, and that transfer's completion must not be reset away.
        plat::ResetEvent(events[index]);
        HandleEvent(static_cast<int>(index));
    }
    return 0;
}

void CInterruptMonitor::HandleEvent(int index)
{
    switch (index) {
    case IntEventMailboxIn: {
        uint32_t data = 0;
        if (ReadIntMailBox(4, &data) != 0)
            data = 0;
        HandleReport(data);
        plat::Beep(1500, 100);
        break;
    }
    case IntEventMailboxOut:
        cardlib::ShowError("Interrupt:MailboxWrite interrupt received");
        break;
    case IntEventDmaError:
        cardlib::ShowError("Interrupt:AMCC Error interrupt received");
        break;
    case IntEventFifoReadDone:
        plat::SetEvent(g_hFifoReadDone);
        break;
    case IntEventFifoWriteDone:
        plat::SetEvent(g_hFifoWriteDone);
        break;
    default:
        break;
    }
}

void CInterruptMonitor::HandleReport(uint32_t data)
{
    const bool ready = (data & kReportReady) != 0;
    m_bStreamAReady = ready && (data & kReportStreamA) != 0;
    m_bStreamBReady = ready && (data & kReportStreamB) != 0;
    if (!m_bStreamAReady && !m_bStreamBReady)
        return;
    // The incoming-mailbox interrupt goes off before the worker is woken:
    // the worker turns it on again once it has moved the data, and that
    // must never be overtaken by this change.
    if (CMainDlgCore* dlg = g_pMainDlg)
        dlg->ChangeAndSend(ControlWord::IntCsr, ICSR_INMBOX_IRQ, 0);
    plat::SetEvent(g_hDataReady);
}
