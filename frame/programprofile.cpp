// The programs' profiles: main dialog forms 102 and 135, menu 129 of each
// program, and their Open and Close orders.
#include "frame/programprofile.h"

#include "cardlib/maindlg.h"

#include <algorithm>

namespace frame {

namespace {

using ui::ItemKind;

constexpr uint32_t kMainDialogStyle = ui::kStyleCaption | ui::kStyleSystemMenu
    | ui::kStyleMinimizeBox | ui::kStyleMaximizeBox | ui::kStyleVisible;

struct FieldPlaces {
    ui::FormItem sessionInfo;  // 1062
    ui::FormItem errorLine;    // 1003
    ui::FormItem messageLine;  // 1004
    ui::FormItem dump;         // 1063
};

// The main dialog's six items; the programs differ only in the places of
// the last four.
ui::Form MainForm(int id, const char* caption, int cx, int cy, const FieldPlaces& p)
{
    ui::Form form{id, caption, cx, cy, "MS Shell Dlg", 8, kMainDialogStyle, IDR_MAINMENU, {}};
    form.items = {
        {ItemKind::DefaultPushButton, IDC_OPENCLOSE, "Open", 7, 7, 50, 16, false, {}, {}},
        {ItemKind::Label, IDC_HEARTBEAT, "Status", 66, 12, 22, 8, false, {}, {}},
        p.sessionInfo,
        p.errorLine,
        p.messageLine,
        p.dump,
    };
    return form;
}

ui::FormItem Label(int id, const char* text, int x, int y, int cx, int cy)
{
    return ui::MakeItem(ItemKind::Label, id, text, x, y, cx, cy);
}

ProgramProfile MakeCommandProfile()
{
    ProgramProfile p;
    p.name = "VORNCommand";
    p.description = "Watches and sets the line settings of the DAVUR1 card's streams A and B.";
    p.mainForm = MainForm(102, "VORN1Command", 278, 244, {
        Label(IDC_SESSIONINFO, " ", 7, 30, 115, 131),
        Label(IDC_ERRORLINE, "No Error", 7, 170, 158, 8),
        Label(IDC_MESSAGE, "No Message", 7, 229, 160, 8),
        Label(IDC_DUMP, " ", 142, 15, 129, 222),
    });
    p.menu = {IDR_MAINMENU, {
        {ID_STATUS, "Status", true},
        {ID_CONTROL, "Control", true},
        {ID_ABOUT, "About", true},
    }};
    p.aboutItemText = "&About VORNCommand...";
    p.cardLib = cardlib::kTestAndCommandProfile;
    p.initialWords = control::InitialWordsForm::InterruptCommand;
    p.poller = PollerForm::PollLoop;
    p.pollerProfile = status::kCommandPollerProfile;
    p.cardNumber = status::CardNumberFormat::ZeroDotDecimal;
    p.statusForm = status::StatusFormVariant::Command;
    p.cardAboutForm = status::CardAboutVariant::OneField129;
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
    p.openEnables = {ID_STATUS, ID_CONTROL, ID_ABOUT};
    p.closeGrays = {ID_STATUS, ID_CONTROL, ID_ABOUT};
    p.windowClose = WindowCloseRule::DestroyAtOnce;
    return p;
}

ProgramProfile MakeRecordProfile()
{
    ProgramProfile p;
    p.name = "VORNRecord";
    p.description = "Records streams A and B of the DAVUR1 card into StreamA.vrn and "
                    "StreamB.vrn in the working directory.";
    p.mainForm = MainForm(135, "VORNRecord", 288, 231, {
        Label(IDC_SESSIONINFO, " ", 9, 31, 106, 129),
        Label(IDC_ERRORLINE, "No Error", 7, 170, 158, 8),
        Label(IDC_MESSAGE, "No Message", 7, 216, 160, 8),
        Label(IDC_DUMP, " ", 140, 9, 139, 215),
    });
    p.menu = {IDR_MAINMENU, {
        {ID_STATUS, "Status", true},
        {ID_CONTROL, "Control", true},
        {ID_ABOUT, "About", true},
        {ID_WRITE, "Write", true},
    }};
    p.aboutItemText = "&About VORNRecord...";
    p.cardLib = cardlib::kRecordingProfile;
    p.initialWords = control::InitialWordsForm::RecordReplay;
    p.poller = PollerForm::StatusPoller;
    p.pollerProfile = status::kRecordPollerProfile;
    p.cardNumber = status::CardNumberFormat::Hex;
    p.statusForm = status::StatusFormVariant::Standard;
    p.cardAboutForm = status::CardAboutVariant::ThreeFields;
    p.sessionEvents = {SessionEvent::Status, SessionEvent::FifoReadDone,
                       SessionEvent::FifoWriteDone, SessionEvent::RecordGate,
                       SessionEvent::DataReady};
    p.sessionEventsClose = {SessionEvent::FifoReadDone, SessionEvent::FifoWriteDone,
                            SessionEvent::Status, SessionEvent::RecordGate,
                            SessionEvent::DataReady};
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
    // The recording engine is stopped first; it is the program's own
    // (CProgramApp::StopEngine), the frame only keeps its place.
    p.close = {
        CloseStep::StopEngine,
        CloseStep::StopStatusPoller,
        CloseStep::StopInterruptMonitor,
        CloseStep::CloseDevice,
        CloseStep::SetButtonOpen,
        CloseStep::CloseSessionEvents,
        CloseStep::GrayMenu,
    };
    p.openEnables = {ID_STATUS, ID_CONTROL, ID_ABOUT, ID_WRITE};
    p.closeGrays = {ID_STATUS, ID_CONTROL, ID_ABOUT};
    p.windowClose = WindowCloseRule::CloseSessionFirst;
    return p;
}

// VORNReplay: VORNRecord's frame with form 102, the File popup, the replay
// gate, the replay engine started after the monitor, and a window close
// that does not close the session first.
ProgramProfile MakeReplayProfile()
{
    ProgramProfile p = MakeRecordProfile();
    p.name = "VORNReplay";
    p.description = "Plays two chosen files back to the DAVUR1 card's stream outputs A and B.";
    p.mainForm = MainForm(102, "VORNReplay", 258, 202, {
        Label(IDC_SESSIONINFO, " ", 7, 27, 97, 128),
        Label(IDC_ERRORLINE, "No Error", 7, 177, 158, 8),
        Label(IDC_MESSAGE, "No Message", 7, 185, 160, 8),
        Label(IDC_DUMP, " ", 119, 12, 130, 160),
    });
    p.menu = {IDR_MAINMENU, {
        {ID_STATUS, "Status", true},
        {ID_CONTROL, "Control", true},
        {ID_ABOUT, "About", true},
        {ID_READ, "Read", true},
        ui::MenuPopup("File", {{ID_FILE_STREAM_A, "Stream A", false},
                               {ID_FILE_STREAM_B, "Stream B", false}}),
    }};
    p.aboutItemText = "&About VORNReplay...";
    p.cardLib = cardlib::kReplayProfile;
    p.sessionEvents = {SessionEvent::Status, SessionEvent::FifoReadDone,
                       SessionEvent::FifoWriteDone, SessionEvent::ReplayGate,
                       SessionEvent::DataReady};
    p.sessionEventsClose = {SessionEvent::FifoReadDone, SessionEvent::FifoWriteDone,
                            SessionEvent::Status, SessionEvent::ReplayGate,
                            SessionEvent::DataReady};
    // The player is created once the monitor runs; Close stops it where
    // VORNRecord stops its recorder.
    p.open.push_back(OpenStep::StartEngine);
    p.openEnables = {ID_STATUS, ID_CONTROL, ID_ABOUT};
    p.closeGrays = {ID_STATUS, ID_CONTROL, ID_ABOUT};
    p.windowClose = WindowCloseRule::DestroyAtOnce;
    return p;
}

ProgramProfile MakeInterruptProfile()
{
    ProgramProfile p;
    p.name = "VORNInterrupt";
    p.description = "Exercises the interrupt-driven DMA path of the DAVUR1 card in both "
                    "directions.";
    p.mainForm = MainForm(102, "VORNInterrupt", 259, 231, {
        Label(IDC_SESSIONINFO, " ", 8, 28, 105, 129),
        Label(IDC_ERRORLINE, "No Error", 7, 170, 158, 8),
        Label(IDC_MESSAGE, "No Message", 7, 184, 160, 8),
        Label(IDC_DUMP, " ", 125, 15, 129, 202),
    });
    p.menu = {IDR_MAINMENU, {
        {ID_STATUS, "Status", true},
        {ID_CONTROL, "Control", true},
        {ID_ABOUT, "About", true},
        {ID_READ_TEST, "Read", true},
        {ID_WRITE_TEST, "Write", true},
    }};
    p.aboutItemText = "&About VORNInterrupt...";
    p.cardLib = cardlib::kTestAndCommandProfile;
    p.initialWords = control::InitialWordsForm::InterruptCommand;
    p.poller = PollerForm::PollLoop;
    p.pollerProfile = status::kInterruptPollerProfile;
    p.cardNumber = status::CardNumberFormat::Hex;
    p.statusForm = status::StatusFormVariant::Standard;
    p.cardAboutForm = status::CardAboutVariant::OneField37;
    p.sessionEvents = {SessionEvent::Status, SessionEvent::FifoReadDone,
                       SessionEvent::FifoWriteDone, SessionEvent::TransferGate,
                       SessionEvent::DataReady};
    p.sessionEventsClose = {SessionEvent::FifoReadDone, SessionEvent::FifoWriteDone,
                            SessionEvent::Status, SessionEvent::TransferGate,
                            SessionEvent::DataReady};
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
    p.openEnables = {ID_STATUS, ID_CONTROL, ID_ABOUT, ID_READ_TEST, ID_WRITE_TEST};
    p.closeGrays = {ID_STATUS, ID_CONTROL, ID_ABOUT, ID_WRITE_TEST, ID_READ_TEST};
    p.windowClose = WindowCloseRule::CloseSessionFirst;
    return p;
}

} // namespace

bool ProgramProfile::Runs(OpenStep step) const
{
    return std::find(open.begin(), open.end(), step) != open.end();
}

const ProgramProfile& CommandProfile()
{
    static const ProgramProfile profile = MakeCommandProfile();
    return profile;
}

const ProgramProfile& InterruptProfile()
{
    static const ProgramProfile profile = MakeInterruptProfile();
    return profile;
}

const ProgramProfile& RecordProfile()
{
    static const ProgramProfile profile = MakeRecordProfile();
    return profile;
}

const ProgramProfile& ReplayProfile()
{
    static const ProgramProfile profile = MakeReplayProfile();
    return profile;
}

} // namespace frame
