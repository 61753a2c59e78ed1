#pragma once
// The interrupt monitor: a worker thread at the highest priority that turns
// the five interrupt events of the session into actions of the program.
//   IntEventMailboxIn    read incoming mailbox 4 (ReadIntMailBox) and handle
//                        the card's buffer-ready report; beep 1500 Hz 100 ms
//   IntEventMailboxOut   "Interrupt:MailboxWrite interrupt received"
//   IntEventDmaError     "Interrupt:AMCC Error interrupt received"
//   IntEventFifoReadDone  signal g_hFifoReadDone
//   IntEventFifoWriteDone signal g_hFifoWriteDone
//
// Use (Open and Close of a program):
//   g_pIntMonitor = new CInterruptMonitor();  g_pIntMonitor->Start();
//   ...
//   g_pIntMonitor->Stop();  plat::SetEvent(g_hIntEvents[IntEventDmaError]);
//   g_pIntMonitor->Join();  delete g_pIntMonitor;  g_pIntMonitor = nullptr;
// Join before the interrupt events or the device handles are closed.
//
// If the wait itself fails (no interrupt events, or one closed under it),
// the monitor neither spins nor acts on an event: it checks m_bStop every
// 50 ms and ends when the stop request comes.
#include "platform/thread.h"

#include <atomic>
#include <cstdint>

// The program forms of the monitor. Every program that runs one (VORNRecord,
// VORNReplay, VORNInterrupt) uses the standard form: the thread runs at the
// highest thread priority and asks for no higher priority class, and its
// buffer-ready and completion actions are the same whichever engine waits
// on g_hDataReady, g_hFifoReadDone and g_hFifoWriteDone.
enum class MonitorForm { Standard };

class CInterruptMonitor {
public:
    explicit CInterruptMonitor(MonitorForm form = MonitorForm::Standard);
    // Stops and joins a thread that still runs (signalling IntEventDmaError
    // to wake it).
    ~CInterruptMonitor();
    CInterruptMonitor(const CInterruptMonitor&) = delete;
    CInterruptMonitor& operator=(const CInterruptMonitor&) = delete;

    // Starts the thread running Run at the highest thread priority; false
    // if the system cannot create it.
    bool Start();
    // Stop request; the caller then signals g_hIntEvents[IntEventDmaError].
    void Stop();
    // Waits for the thread's end (immediately when it never started).
    void Join();
    bool Running() const { return m_thread.Running(); }

    // The thread's body; returns 0.
    uint32_t Run();
    // Decodes a mailbox-4 report: bit 26 with bit 28 (stream A) and/or bit
    // 29 (stream B). A report for either stream signals g_hDataReady and
    // turns the incoming-mailbox interrupt off (m_dwIntCsr without
    // ICSR_INMBOX_IRQ, sent with EnableAmccInterrupts).
    void HandleReport(uint32_t data);
    // One action of Run for event index i (exposed for tests).
    void HandleEvent(int index);

    MonitorForm Form() const { return m_form; }

    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bStreamAReady{false};
    std::atomic<bool> m_bStreamBReady{false};

private:
    MonitorForm m_form;
    plat::CThread m_thread;
};

extern CInterruptMonitor* g_pIntMonitor;

// Reads incoming mailbox `mailbox` on g_hIntDevice with the monitor's
// prepared list (no range check; the monitor asks for 4). 0 and *value, or
// "ReadIntMailBox() failed <n>" in the error line and the error number.
uint32_t ReadIntMailBox(int mailbox, uint32_t* value);
