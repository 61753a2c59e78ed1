#include "record/vornrecord.h"

#include "frame/programprofile.h"
#include "record/vornrecorddlg.h"

CVORNRecordApp::CVORNRecordApp()
    : frame::CProgramApp(frame::RecordProfile())
{
}

CVORNRecordApp::~CVORNRecordApp()
{
    m_engine.StopForClose();
}

std::unique_ptr<frame::CMainDlg> CVORNRecordApp::CreateMainDialog()
{
    return std::make_unique<CVORNRecordDlg>(*this, Profile());
}

CVORNRecordDlg& CVORNRecordApp::RecordDlg()
{
    return static_cast<CVORNRecordDlg&>(*m_pMainDlg);
}

void CVORNRecordApp::RegisterCommands()
{
    m_pMainDlg->OnMenuCommand(frame::ID_WRITE, [this] { OnWrite(); });
}

void CVORNRecordApp::OnWrite()
{
    CVORNRecordDlg& dlg = RecordDlg();
    m_engine.OnWrite(dlg, dlg.m_bRunning, [this](bool writeEnabled) { InstallMenu(writeEnabled); });
}

void CVORNRecordApp::InstallMenu(bool writeEnabled)
{
    ui::CMenu menu = m_pMainDlg->LoadMenu();
    menu.EnableItem(frame::ID_STATUS, true);
    menu.EnableItem(frame::ID_CONTROL, true);
    menu.EnableItem(frame::ID_ABOUT, true);
    if (writeEnabled)
        menu.EnableItem(frame::ID_WRITE, true);
    m_pMainDlg->SetMenu(menu);
}

void CVORNRecordApp::StopEngine()
{
    m_engine.StopForClose();
}
