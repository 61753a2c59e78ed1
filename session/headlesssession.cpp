#include "session/headlesssession.h"

#include "cardlib/amcc.h"
#include "cardlib/session.h"
#include "driver/device.h"

namespace session {

namespace {

bool HandleOpen(drv::DeviceHandle handle)
{
    return handle != drv::kInvalidDeviceHandle && handle != 0;
}

} // namespace

CHeadlessSession::CHeadlessSession(const SessionProfile& profile, CHeadlessDlg& dlg)
    : m_profile(profile), m_dlg(dlg)
{
}

CHeadlessSession::~CHeadlessSession()
{
    Close();
}

void CHeadlessSession::SetEngine(std::function<void()> start, std::function<void()> stop)
{
    m_startEngine = std::move(start);
    m_stopEngine = std::move(stop);
}

bool CHeadlessSession::Open(std::string* failure)
{
    if (m_bOpen)
        return true;
    cardlib::g_cardLibProfile = m_profile.cardLib;
    g_pMainDlg = &m_dlg;
    m_bOpen = true;
    for (OpenStep step : m_profile.open) {
        RunOpenStep(step);
        if (step == OpenStep::OpenDevice && m_openResult != 0) {
            if (failure)
                *failure = m_dlg.SessionInfoLastLine();
            Close();
            return false;
        }
    }
    return true;
}

void CHeadlessSession::Close()
{
    if (!m_bOpen)
        return;
    for (CloseStep step : m_profile.close)
        RunCloseStep(step);
    // A Close after a failed Open: what its steps created goes too.
    m_status.Stop();
    StopInterruptMonitor();
    CloseSessionEvents(m_profile);
    if (g_pMainDlg == &m_dlg)
        g_pMainDlg = nullptr;
    m_bOpen = false;
}

void CHeadlessSession::RunOpenStep(OpenStep step)
{
    switch (step) {
    case OpenStep::CreateSessionEvents:
        CreateSessionEvents(m_profile);
        break;
    case OpenStep::OpenDevice:
        m_openResult = OpenDevice();
        break;
    case OpenStep::ResetAmcc:
        ResetAmcc();
        break;
    case OpenStep::InitialControlWords:
        control::SendInitialControlWords(m_dlg, m_profile.initialWords);
        break;
    case OpenStep::StartStatusPoller:
    case OpenStep::StartPollLoop:
        m_status.Start();
        break;
    case OpenStep::StartInterruptMonitor:
        StartInterruptMonitor(m_profile.monitorForm);
        break;
    case OpenStep::StartEngine:
        if (m_startEngine)
            m_startEngine();
        break;
    case OpenStep::SetButtonClose:
    case OpenStep::EnableMenu:
        break;   // the dialog's own
    }
}

void CHeadlessSession::RunCloseStep(CloseStep step)
{
    switch (step) {
    case CloseStep::StopEngine:
        if (m_stopEngine)
            m_stopEngine();
        break;
    case CloseStep::StopStatusPoller:
    case CloseStep::StopPollLoop:
        m_status.Stop();
        break;
    case CloseStep::StopInterruptMonitor:
        StopInterruptMonitor();
        break;
    case CloseStep::CloseDevice:
        // A card whose first handle could not be opened has nothing to
        // close (its interrupt disable would only fail).
        if (m_openResult == 0 || HandleOpen(g_hDevice))
            CloseDevice();
        break;
    case CloseStep::CloseSessionEvents:
        CloseSessionEvents(m_profile);
        break;
    case CloseStep::StopCommands:
    case CloseStep::SetButtonOpen:
    case CloseStep::GrayMenu:
        break;   // the dialog's own
    }
}

} // namespace session
