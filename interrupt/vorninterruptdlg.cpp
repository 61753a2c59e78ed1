#include "interrupt/vorninterruptdlg.h"

#include "frame/programprofile.h"

CVORNInterruptDlg::CVORNInterruptDlg(frame::CProgramApp& app, const frame::ProgramProfile& profile)
    : frame::CMainDlg(app, profile)
{
}

void CVORNInterruptDlg::SetTestMenu(int commandId, bool grayed)
{
    ui::CMenu menu = LoadMenu();
    for (int id : {frame::ID_STATUS, frame::ID_CONTROL, frame::ID_ABOUT, frame::ID_READ_TEST,
                   frame::ID_WRITE_TEST})
        menu.EnableItem(id, true);
    menu.EnableItem(commandId, !grayed);
    SetMenu(menu);
}
