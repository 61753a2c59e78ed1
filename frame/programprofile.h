#pragma once
// What distinguishes one program of the suite from another, as data: its
// name and texts, its main dialog form and menu, its copy of the card
// library, the forms of its initial control words, status poller and card
// About text, the workers it runs, and the order of its Open and Close
// sequences. The shared frame (CProgramApp, CMainDlg) runs on nothing else.
#include "cardlib/intmonitor.h"
#include "cardlib/profile.h"
#include "control/initialwords.h"
#include "status/cardabout.h"
#include "status/pollerprofile.h"
#include "status/statusforms.h"
#include "ui/form.h"
#include "ui/menu.h"

#include <string>
#include <vector>

namespace frame {

// Menu commands of menu 129.
constexpr int ID_STATUS = 32771;
constexpr int ID_CONTROL = 32772;
constexpr int ID_ABOUT = 32773;
constexpr int ID_READ_TEST = 32774;   // VORNInterrupt "Read"; VORNReplay "File/Stream A"
constexpr int ID_WRITE_TEST = 32775;  // VORNInterrupt "Write"; VORNReplay "File/Stream B"
constexpr int ID_WRITE = 32777;       // VORNRecord "Write"; VORNReplay "Read"
// VORNReplay's names of the same ids: the File popup's two commands, Read.
constexpr int ID_FILE_STREAM_A = ID_READ_TEST;
constexpr int ID_FILE_STREAM_B = ID_WRITE_TEST;
constexpr int ID_READ = ID_WRITE;

// The system-menu command that opens the program's About box.
constexpr int IDM_ABOUTBOX = 0x10;

constexpr int IDI_PROGRAM = 128;
constexpr int IDR_MAINMENU = 129;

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

// What the operator's close request of the main window does.
enum class WindowCloseRule {
    CloseSessionFirst,  // an open session is closed (the Close steps), then the window goes
    DestroyAtOnce,      // the window goes at once; the session is not closed
};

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
    StartEngine,           // the program's transfer engine (CProgramApp::StartEngine)
};

enum class CloseStep {
    StopCommands,          // stop what the program's own commands run (CProgramApp::StopCommands)
    StopEngine,            // stop the transfer engine, wake it and wait for it (CProgramApp::StopEngine)
    StopStatusPoller,      // Stop, set g_hStatusEvent, wait for the thread
    StopPollLoop,          // set g_bPollStop, set g_hStatusEvent, wait for the loop and its tasks
    StopInterruptMonitor,  // stop request, signal IntEventDmaError, wait, g_pIntMonitor null
    CloseDevice,
    SetButtonOpen,
    CloseSessionEvents,    // the profile's close order; g_hStatusEvent is reset before its close
    GrayMenu,              // the profile's Close items grayed, menu installed
};

struct ProgramProfile {
    std::string name;             // "VORNCommand"
    std::string description;      // what the program does, for its --help
    ui::Form mainForm;            // dialog 135 or 102
    ui::MenuResource menu;        // menu 129 with its resource states
    std::string aboutItemText;    // string 101, "&About VORNCommand..."; the About box
                                  // (dialog 100) takes its texts from the name

    cardlib::CardLibProfile cardLib;
    control::InitialWordsForm initialWords = control::InitialWordsForm::RecordReplay;
    PollerForm poller = PollerForm::StatusPoller;
    status::PollerProfile pollerProfile = status::kRecordPollerProfile;
    status::CardNumberFormat cardNumber = status::CardNumberFormat::Hex;
    status::StatusFormVariant statusForm = status::StatusFormVariant::Standard;
    status::CardAboutVariant cardAboutForm = status::CardAboutVariant::ThreeFields;
    MonitorForm monitorForm = MonitorForm::Standard;

    std::vector<SessionEvent> sessionEvents;       // creation order
    std::vector<SessionEvent> sessionEventsClose;  // close order
    std::vector<OpenStep> open;
    std::vector<CloseStep> close;
    std::vector<int> openEnables;  // items enabled by the Open sequence
    std::vector<int> closeGrays;   // items grayed by the Close sequence

    WindowCloseRule windowClose = WindowCloseRule::CloseSessionFirst;

    bool Runs(OpenStep step) const;
};

// The profiles of the programs built on the frame.
const ProgramProfile& CommandProfile();
const ProgramProfile& RecordProfile();
const ProgramProfile& ReplayProfile();
const ProgramProfile& InterruptProfile();

} // namespace frame
