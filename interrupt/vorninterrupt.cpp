#include "interrupt/vorninterrupt.h"

#include "frame/programprofile.h"
#include "interrupt/vorninterruptdlg.h"

CVORNInterruptApp::CVORNInterruptApp()
    : frame::CProgramApp(frame::InterruptProfile())
{
}

CVORNInterruptApp::~CVORNInterruptApp()
{
    StopEngine();
}

std::unique_ptr<frame::CMainDlg> CVORNInterruptApp::CreateMainDialog()
{
    return std::make_unique<CVORNInterruptDlg>(*this, Profile());
}

CVORNInterruptDlg& CVORNInterruptApp::InterruptDlg()
{
    return static_cast<CVORNInterruptDlg&>(*m_pMainDlg);
}

void CVORNInterruptApp::RegisterCommands()
{
    m_pMainDlg->OnMenuCommand(frame::ID_READ_TEST, [this] { OnRead(); });
    m_pMainDlg->OnMenuCommand(frame::ID_WRITE_TEST, [this] { OnWrite(); });
}

CTestEngine::MenuStep CVORNInterruptApp::MenuStep()
{
    return [this](CTestEngine::TestItem item, bool grayed) {
        InterruptDlg().SetTestMenu(
            item == CTestEngine::TestItem::Read ? frame::ID_READ_TEST : frame::ID_WRITE_TEST, grayed);
    };
}

void CVORNInterruptApp::OnRead()
{
    CVORNInterruptDlg& dlg = InterruptDlg();
    m_engine.OnRead(dlg, dlg.m_bReadTest, MenuStep());
}

void CVORNInterruptApp::OnWrite()
{
    CVORNInterruptDlg& dlg = InterruptDlg();
    m_engine.OnWrite(dlg, dlg.m_bWriteTest, MenuStep());
}

void CVORNInterruptApp::StartEngine()
{
    CVORNInterruptDlg& dlg = InterruptDlg();
    m_engine.StartTester(dlg.m_bWriteTest, dlg.m_bReadTest);
}

void CVORNInterruptApp::StopCommands()
{
    // A session never ends with the card in a test mode.
    if (InterruptDlg().m_bWriteTest)
        OnWrite();
    if (InterruptDlg().m_bReadTest)
        OnRead();
}

void CVORNInterruptApp::StopEngine()
{
    m_engine.EndPrefill();
    m_engine.StopTester();
}
