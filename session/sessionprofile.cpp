// The sessions of the four programs: their events and the order of their
// Open and Close steps.
#include "session/sessionprofile.h"

#include "cardlib/session.h"

#include <algorithm>

namespace session {

namespace {

// The events of a program that moves blocks: created with the status event
// first, closed with the two FIFO events first; gate is its worker's gate.
void SetTransferEvents(SessionProfile& p, SessionEvent gate)
{
    p.sessionEvents = {SessionEvent::Status, SessionEvent::FifoReadDone, SessionEvent::FifoWriteDone, gate,
                       SessionEvent::DataReady};
    p.sessionEventsClose = {SessionEvent::FifoReadDone, SessionEvent::FifoWriteDone, SessionEvent::Status, gate,
                            SessionEvent::DataReady};
}

SessionProfile MakeCommandSession()
{
    SessionProfile p;
    p.cardLib = cardlib::kTestAndCommandProfile;
    p.initialWords = control::InitialWordsForm::InterruptCommand;
    p.poller = PollerForm::PollLoop;
    p.pollerProfile = status::kCommandPollerProfile;
    p.sessionEvents = {SessionEvent::Status};
    p.sessionEventsClose = {SessionEvent::Status};
    // The status event is created after the card is open and closed last,
    // after the menu is grayed.
    p.open = {
        OpenStep::OpenDevice,
        OpenStep::ResetAmcc,
        OpenStep::InitialControlWords,
        OpenStep::SetButtonClose,
        OpenStep::EnableMenu,
        OpenStep::CreateSessionEvents,
        OpenStep::StartPollLoop,
    };
    p.close = {
        CloseStep::StopPollLoop,
        CloseStep::CloseDevice,
        CloseStep::SetButtonOpen,
        CloseStep::GrayMenu,
        CloseStep::CloseSessionEvents,
    };
    return p;
}

SessionProfile MakeRecordSession()
{
    SessionProfile p;
    p.cardLib = cardlib::kRecordingProfile;
    p.initialWords = control::InitialWordsForm::RecordReplay;
    p.poller = PollerForm::StatusPoller;
    p.pollerProfile = status::kRecordPollerProfile;
    SetTransferEvents(p, SessionEvent::RecordGate);
    p.open = {
        OpenStep::CreateSessionEvents,
        OpenStep::OpenDevice,
        OpenStep::ResetAmcc,
        OpenStep::InitialControlWords,
        OpenStep::SetButtonClose,
        OpenStep::EnableMenu,
        OpenStep::StartStatusPoller,
        OpenStep::StartInterruptMonitor,
    };
    // The recording engine is stopped first; it is the program's own, the
    // session only keeps its place.
    p.close = {
        CloseStep::StopEngine,
        CloseStep::StopStatusPoller,
        CloseStep::StopInterruptMonitor,
        CloseStep::CloseDevice,
        CloseStep::SetButtonOpen,
        CloseStep::CloseSessionEvents,
        CloseStep::GrayMenu,
    };
    return p;
}

// VORNReplay: VORNRecord's session with the replay gate and the replay
// engine started after the monitor.
SessionProfile MakeReplaySession()
{
    SessionProfile p = MakeRecordSession();
    p.cardLib = cardlib::kReplayProfile;
    SetTransferEvents(p, SessionEvent::ReplayGate);
    // The player is created once the monitor runs; Close stops it where
    // VORNRecord stops its recorder.
    p.open.push_back(OpenStep::StartEngine);
    return p;
}

SessionProfile MakeInterruptSession()
{
    SessionProfile p;
    p.cardLib = cardlib::kTestAndCommandProfile;
    p.initialWords = control::InitialWordsForm::InterruptCommand;
    p.poller = PollerForm::PollLoop;
    p.pollerProfile = status::kInterruptPollerProfile;
    SetTransferEvents(p, SessionEvent::TransferGate);
    // The events are created after the card is open; a running test is
    // stopped before the tester, the poll loop and the monitor.
    p.open = {
        OpenStep::OpenDevice,
        OpenStep::ResetAmcc,
        OpenStep::InitialControlWords,
        OpenStep::SetButtonClose,
        OpenStep::EnableMenu,
        OpenStep::CreateSessionEvents,
        OpenStep::StartPollLoop,
        OpenStep::StartInterruptMonitor,
        OpenStep::StartEngine,
    };
    p.close = {
        CloseStep::StopCommands,
        CloseStep::StopEngine,
        CloseStep::StopPollLoop,
        CloseStep::StopInterruptMonitor,
        CloseStep::CloseDevice,
        CloseStep::SetButtonOpen,
        CloseStep::CloseSessionEvents,
        CloseStep::GrayMenu,
    };
    return p;
}

} // namespace

bool SessionProfile::Runs(OpenStep step) const
{
    return std::find(open.begin(), open.end(), step) != open.end();
}

const SessionProfile& CommandSessionProfile()
{
    static const SessionProfile profile = MakeCommandSession();
    return profile;
}

const SessionProfile& RecordSessionProfile()
{
    static const SessionProfile profile = MakeRecordSession();
    return profile;
}

const SessionProfile& ReplaySessionProfile()
{
    static const SessionProfile profile = MakeReplaySession();
    return profile;
}

const SessionProfile& InterruptSessionProfile()
{
    static const SessionProfile profile = MakeInterruptSession();
    return profile;
}

plat::EventHandle& EventOf(SessionEvent event)
{
    switch (event) {
    case SessionEvent::Status: return g_hStatusEvent;
    case SessionEvent::FifoReadDone: return g_hFifoReadDone;
    case SessionEvent::FifoWriteDone: return g_hFifoWriteDone;
    case SessionEvent::RecordGate: return g_hRecordEvent;
    case SessionEvent::ReplayGate: return g_hReplayEvent;
    case SessionEvent::TransferGate: return g_hTransferEvent;
    case SessionEvent::DataReady: return g_hDataReady;
    }
    return g_hStatusEvent;
}

void CreateSessionEvents(const SessionProfile& profile)
{
    for (SessionEvent event : profile.sessionEvents)
        EventOf(event) = plat::CreateEvent(true);
}

void CloseSessionEvents(const SessionProfile& profile)
{
    for (SessionEvent event : profile.sessionEventsClose) {
        plat::EventHandle& handle = EventOf(event);
        if (!handle)
            continue;
        if (event == SessionEvent::Status)
            plat::ResetEvent(handle);
        plat::CloseEvent(handle);
        handle = 0;
    }
}

void StartInterruptMonitor(MonitorForm form)
{
    if (g_pIntMonitor)
        return;
    g_pIntMonitor = new CInterruptMonitor(form);
    g_pIntMonitor->Start();
}

void StopInterruptMonitor()
{
    if (!g_pIntMonitor)
        return;
    g_pIntMonitor->Stop();
    plat::SetEvent(g_hIntEvents[IntEventDmaError]);
    g_pIntMonitor->Join();
    delete g_pIntMonitor;
    g_pIntMonitor = nullptr;
}

} // namespace session
