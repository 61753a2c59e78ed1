#pragma once
// What distinguishes one program of the suite from another, as data: its
// name and texts, its main dialog form and menu, its card session (copy of
// the card library, the forms of its initial control words, status poller
// and interrupt monitor, the order of its Open and Close sequences), its
// card About text and Stream Status form. The shared frame (CProgramApp,
// CMainDlg) runs on nothing else.
#include "session/sessionprofile.h"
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

// The session's parts of a profile (session/sessionprofile.h).
using session::CloseStep;
using session::OpenStep;
using session::PollerForm;
using session::SessionEvent;

// What the operator's close request of the main window does.
enum class WindowCloseRule {
    CloseSessionFirst,  // an open session is closed (the Close steps), then the window goes
    DestroyAtOnce,      // the window goes at once; the session is not closed
};

// The session (card library, initial words, poller, monitor, events, Open
// and Close steps) is the program's session profile; the rest is the
// frame's.
struct ProgramProfile : session::SessionProfile {
    std::string name;             // "VORNCommand"
    std::string description;      // what the program does, for its --help
    ui::Form mainForm;            // dialog 135 or 102
    ui::MenuResource menu;        // menu 129 with its resource states
    std::string aboutItemText;    // string 101, "&About VORNCommand..."; the About box
                                  // (dialog 100) takes its texts from the name

    status::CardNumberFormat cardNumber = status::CardNumberFormat::Hex;
    status::StatusFormVariant statusForm = status::StatusFormVariant::Standard;
    status::CardAboutVariant cardAboutForm = status::CardAboutVariant::ThreeFields;

    std::vector<int> openEnables;  // items enabled by the Open sequence
    std::vector<int> closeGrays;   // items grayed by the Close sequence

    WindowCloseRule windowClose = WindowCloseRule::CloseSessionFirst;
};

// The profiles of the programs built on the frame.
const ProgramProfile& CommandProfile();
const ProgramProfile& RecordProfile();
const ProgramProfile& ReplayProfile();
const ProgramProfile& InterruptProfile();

} // namespace frame
