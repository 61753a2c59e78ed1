#include "frame/sessionsequence.h"

#include "cardlib/amcc.h"
#include "cardlib/intmonitor.h"
#include "cardlib/session.h"
#include "frame/programapp.h"
#include "platform/event.h"
#include "status/pollloop.h"
#include "status/statusdlg.h"
#include "status/statuspoller.h"

status::CStatusPoller* g_pStatusPoller = nullptr;

namespace frame {

CSessionSequence::CSessionSequence(CProgramApp& app)
    : m_app(app)
{
}

CSessionSequence::~CSessionSequence()
{
    StopWorkers();
}

void CSessionSequence::Open(ui::CMenu& menu)
{
    for (OpenStep step : m_app.Profile().open)
        RunOpenStep(step, menu);
}

void CSessionSequence::Close(ui::CMenu& menu)
{
    for (CloseStep step : m_app.Profile().close)
        RunCloseStep(step, menu);
}

void CSessionSequence::RunOpenStep(OpenStep step, ui::CMenu& menu)
{
    const ProgramProfile& profile = m_app.Profile();
    CMainDlg& mainDlg = *m_app.m_pMainDlg;
    switch (step) {
    case OpenStep::CreateSessionEvents:
        session::CreateSessionEvents(profile);
        break;
    case OpenStep::OpenDevice:
        OpenDevice();
        break;
    case OpenStep::ResetAmcc:
        ResetAmcc();
        break;
    case OpenStep::InitialControlWords:
        mainDlg.InitialControlWords();
        break;
    case OpenStep::SetButtonClose:
        mainDlg.SetItemText(IDC_OPENCLOSE, "Close");
        break;
    case OpenStep::EnableMenu:
        for (int id : profile.openEnables)
            menu.EnableItem(id, true);
        mainDlg.SetMenu(menu);
        break;
    case OpenStep::StartStatusPoller:
        g_pStatusPoller = new status::CStatusPoller(Targets(), profile.pollerProfile);
        break;
    case OpenStep::StartPollLoop:
        m_pPollLoop = std::make_unique<status::CPollLoop>();
        m_pPollLoop->Start(Targets(), profile.pollerProfile);
        break;
    case OpenStep::StartInterruptMonitor:
        session::StartInterruptMonitor(profile.monitorForm);
        break;
    case OpenStep::StartEngine:
        m_app.StartEngine();
        break;
    }
}

void CSessionSequence::RunCloseStep(CloseStep step, ui::CMenu& menu)
{
    const ProgramProfile& profile = m_app.Profile();
    CMainDlg& mainDlg = *m_app.m_pMainDlg;
    switch (step) {
    case CloseStep::StopCommands:
        m_app.StopCommands();
        break;
    case CloseStep::StopEngine:
        m_app.StopEngine();
        break;
    case CloseStep::StopStatusPoller:
        StopStatusPoller();
        break;
    case CloseStep::StopPollLoop:
        StopPollLoop();
        break;
    case CloseStep::StopInterruptMonitor:
        session::StopInterruptMonitor();
        break;
    case CloseStep::CloseDevice:
        CloseDevice();
        break;
    case CloseStep::SetButtonOpen:
        mainDlg.SetItemText(IDC_OPENCLOSE, "Open");
        break;
    case CloseStep::CloseSessionEvents:
        session::CloseSessionEvents(profile);
        break;
    case CloseStep::GrayMenu:
        for (int id : profile.closeGrays)
            menu.EnableItem(id, false);
        mainDlg.SetMenu(menu);
        break;
    }
}

status::PollTargets CSessionSequence::Targets() const
{
    return {m_app.m_pStatusDlg.get(), m_app.m_pControlDlg.get()};
}

void CSessionSequence::StopStatusPoller()
{
    if (!g_pStatusPoller)
        return;
    g_pStatusPoller->Stop();
    plat::SetEvent(g_hStatusEvent);
    g_pStatusPoller->Join();
    delete g_pStatusPoller;
    g_pStatusPoller = nullptr;
}

void CSessionSequence::StopPollLoop()
{
    status::g_bPollStop = true;
    if (!m_pPollLoop)
        return;
    plat::SetEvent(g_hStatusEvent);
    m_pPollLoop->Join();
    m_pPollLoop.reset();
}

void CSessionSequence::StopWorkers()
{
    StopPollLoop();
    StopStatusPoller();
    session::StopInterruptMonitor();
}

bool CSessionSequence::PollerRunning() const
{
    return (m_pPollLoop && m_pPollLoop->Running()) || g_pStatusPoller;
}

bool CSessionSequence::MonitorRunning() const
{
    return g_pIntMonitor != nullptr;
}

} // namespace frame
