// The programs' profiles: main dialog forms 102 and 135, menu 129 of each
// program, and their Open and Close orders.
#include "frame/programprofile.h"

#include "cardlib/maindlg.h"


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
    static_cast<session::SessionProfile&>(p) = session::CommandSessionProfile();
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
    p.cardNumber = status::CardNumberFormat::ZeroDotDecimal;
    p.statusForm = status::StatusFormVariant::Command;
    p.cardAboutForm = status::CardAboutVariant::OneField129;
    p.openEnables = {ID_STATUS, ID_CONTROL, ID_ABOUT};
    p.closeGrays = {ID_STATUS, ID_CONTROL, ID_ABOUT};
    p.windowClose = WindowCloseRule::DestroyAtOnce;
    return p;
}

ProgramProfile MakeRecordProfile()
{
    ProgramProfile p;
    static_cast<session::SessionProfile&>(p) = session::RecordSessionProfile();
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
    p.cardNumber = status::CardNumberFormat::Hex;
    p.statusForm = status::StatusFormVariant::Standard;
    p.cardAboutForm = status::CardAboutVariant::ThreeFields;
    p.openEnables = {ID_STATUS, ID_CONTROL, ID_ABOUT, ID_WRITE};
    p.closeGrays = {ID_STATUS, ID_CONTROL, ID_ABOUT};
    p.windowClose = WindowCloseRule::CloseSessionFirst;
    return p;
}

// VORNReplay: VORNRecord's frame with form 102, the File popup, the replay
// session, and a window close that does not close the session first.
ProgramProfile MakeReplayProfile()
{
    ProgramProfile p = MakeRecordProfile();
    static_cast<session::SessionProfile&>(p) = session::ReplaySessionProfile();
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
    p.openEnables = {ID_STATUS, ID_CONTROL, ID_ABOUT};
    p.closeGrays = {ID_STATUS, ID_CONTROL, ID_ABOUT};
    p.windowClose = WindowCloseRule::DestroyAtOnce;
    return p;
}

ProgramProfile MakeInterruptProfile()
{
    ProgramProfile p;
    static_cast<session::SessionProfile&>(p) = session::InterruptSessionProfile();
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
    p.cardNumber = status::CardNumberFormat::Hex;
    p.statusForm = status::StatusFormVariant::Standard;
    p.cardAboutForm = status::CardAboutVariant::OneField37;
    p.openEnables = {ID_STATUS, ID_CONTROL, ID_ABOUT, ID_READ_TEST, ID_WRITE_TEST};
    p.closeGrays = {ID_STATUS, ID_CONTROL, ID_ABOUT, ID_WRITE_TEST, ID_READ_TEST};
    p.windowClose = WindowCloseRule::CloseSessionFirst;
    return p;
}

} // namespace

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
