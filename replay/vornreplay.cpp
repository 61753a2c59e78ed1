#include "replay/vornreplay.h"

#include "frame/programprofile.h"
#include "replay/streamfiledialog.h"
#include "replay/vornreplaydlg.h"

#include <QFile>

CVORNReplayApp::CVORNReplayApp()
    : frame::CProgramApp(frame::ReplayProfile()), m_chooser(replay::ChooseStreamFile)
{
}

CVORNReplayApp::~CVORNReplayApp()
{
    m_engine.StopForClose();
}

std::unique_ptr<frame::CMainDlg> CVORNReplayApp::CreateMainDialog()
{
    return std::make_unique<CVORNReplayDlg>(*this, Profile());
}

CVORNReplayDlg& CVORNReplayApp::ReplayDlg()
{
    return static_cast<CVORNReplayDlg&>(*m_pMainDlg);
}

void CVORNReplayApp::RegisterCommands()
{
    m_pMainDlg->OnMenuCommand(frame::ID_FILE_STREAM_A, [this] { OnFileStreamA(); });
    m_pMainDlg->OnMenuCommand(frame::ID_FILE_STREAM_B, [this] { OnFileStreamB(); });
    m_pMainDlg->OnMenuCommand(frame::ID_READ, [this] { OnRead(); });
}

void CVORNReplayApp::OnFileStreamA()
{
    OnFileStream(true);
}

void CVORNReplayApp::OnFileStreamB()
{
    OnFileStream(false);
}

void CVORNReplayApp::OnFileStream(bool streamA)
{
    const std::optional<QString> path = m_chooser ? m_chooser() : std::nullopt;
    // A cancel, or a path the program cannot take, changes nothing.
    if (!path || path->isEmpty() || path->size() > replay::kMaxPathChars)
        return;
    m_engine.ChooseFile(streamA, QFile::encodeName(*path).toStdString(),
                        [this](bool readEnabled) { InstallMenu(readEnabled); });
}

void CVORNReplayApp::OnRead()
{
    CVORNReplayDlg& dlg = ReplayDlg();
    m_engine.OnRead(dlg, dlg.m_bRunning, [this](bool readEnabled) { InstallMenu(readEnabled); });
}

void CVORNReplayApp::StopCommands()
{
    if (ReplayDlg().m_bRunning && m_pMainDlg->m_bOpen)
        OnRead();
}

void CVORNReplayApp::InstallMenu(bool readEnabled)
{
    ui::CMenu menu = m_pMainDlg->LoadMenu();
    menu.EnableItem(frame::ID_STATUS, true);
    menu.EnableItem(frame::ID_CONTROL, true);
    menu.EnableItem(frame::ID_ABOUT, true);
    if (readEnabled)
        menu.EnableItem(frame::ID_READ, true);
    m_pMainDlg->SetMenu(menu);
}

void CVORNReplayApp::StartEngine()
{
    m_engine.StartPlayer();
}

void CVORNReplayApp::StopEngine()
{
    m_engine.StopForClose();
}
