#pragma once
// What a card session of one program is, as data: its copy of the card
// library, the forms of its initial control words, status poller and
// interrupt monitor, its session events and the order of its Open and
// Close steps. The programs' frame runs these steps with its dialogs
// (frame::CSessionSequence); the commands without a display run the same
// steps without them (session::CHeadlessSession). The steps that only a
// dialog has (button text, menu) are skipped there.
#include "cardlib/intmonitor.h"
#include "cardlib/profile.h"
#include "control/controlwords.h"
#include "platform/event.h"
#include "status/pollerprofile.h"

#include <vector>

namespace session {

// The manual-reset session events. A program has one run gate:
// g_hRecordEvent, g_hReplayEvent or g_hTransferEvent.
enum class SessionEvent {
    Status,        // g_hStatusEvent
    FifoReadDone,  // g_hFifoReadDone
    FifoWriteDone, // g_hFifoWriteDone
    RecordGate,    // g_hRecordEvent
    ReplayGate,    // g_hReplayEvent
    TransferGate,  // g_hTransferEvent
    DataReady,     // g_hDataReady
};

// The status poller: the CStatusPoller object, or the two-task poll loop
// stopped by g_bPollStop.
enum class PollerForm { StatusPoller, PollLoop };

enum class OpenStep {
    CreateSessionEvents,   // the profile's session events, in its order, manual-reset
    OpenDevice,
    ResetAmcc,
    InitialControlWords,
    SetButtonClose,
    EnableMenu,            // the profile's Open items enabled, menu installed
    StartStatusPoller,     // CStatusPoller into g_pStatusPoller
    StartPollLoop,         // clear g_bPollStop, start the poll loop (its priority is the poller profile's)
    StartInterruptMonitor, // if g_pIntMonitor is null
    StartEngine,           // the program's transfer engine
};

enum class CloseStep {
    StopCommands,          // stop what the program's own commands run
    StopEngine,            // stop the transfer engine, wake it and wait for it
    StopStatusPoller,      // Stop, set g_hStatusEvent, wait for the thread
    StopPollLoop,          // set g_bPollStop, set g_hStatusEvent, wait for the loop and its tasks
    StopInterruptMonitor,  // stop request, signal IntEventDmaError, wait, g_pIntMonitor null
    CloseDevice,
    SetButtonOpen,
    CloseSessionEvents,    // the profile's close order; g_hStatusEvent is reset before its close
    GrayMenu,              // the profile's Close items grayed, menu installed
};

struct SessionProfile {
    cardlib::CardLibProfile cardLib;
    control::InitialWordsForm initialWords = control::InitialWordsForm::RecordReplay;
    PollerForm poller = PollerForm::StatusPoller;
    status::PollerProfile pollerProfile = status::kRecordPollerProfile;
    MonitorForm monitorForm = MonitorForm::Standard;

    std::vector<SessionEvent> sessionEvents;       // creation order
    std::vector<SessionEvent> sessionEventsClose;  // close order
    std::vector<OpenStep> open;
    std::vector<CloseStep> close;

    bool Runs(OpenStep step) const;
};

// The sessions of the four programs.
const SessionProfile& CommandSessionProfile();
const SessionProfile& RecordSessionProfile();
const SessionProfile& ReplaySessionProfile();
const SessionProfile& InterruptSessionProfile();

// The global handle of a session event.
plat::EventHandle& EventOf(SessionEvent event);
// The profile's events, in its creation order, manual-reset and not
// signalled.
void CreateSessionEvents(const SessionProfile& profile);
// The profile's events in its close order (g_hStatusEvent reset first);
// events that do not exist are skipped.
void CloseSessionEvents(const SessionProfile& profile);
// The interrupt monitor into g_pIntMonitor, unless one runs.
void StartInterruptMonitor(MonitorForm form);
// Stop request, IntEventDmaError signalled, the thread waited for and
// released; g_pIntMonitor null. Nothing without a monitor.
void StopInterruptMonitor();

} // namespace session
