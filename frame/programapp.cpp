#include "frame/programapp.h"

#include "cardlib/profile.h"
#include "control/controldlg.h"
#include "status/cardabout.h"
#include "status/sdaboutdlg.h"
#include "status/statusdlg.h"

#include <QCoreApplication>

namespace frame {

CProgramApp::CProgramApp(const ProgramProfile& profile)
    : m_profile(profile), m_session(*this)
{
    cardlib::g_cardLibProfile = profile.cardLib;
}

CProgramApp::~CProgramApp()
{
    // A derived program has stopped its engine in its own destructor.
    m_session.StopWorkers();
    // Reverse order of creation; nothing reports into the main dialog any
    // more once the workers are gone.
    m_pCardAboutDlg.reset();
    m_pStatusDlg.reset();
    m_pControlDlg.reset();
    if (g_pMainDlg == m_pMainDlg.get())
        g_pMainDlg = nullptr;
    m_pMainDlg.reset();
}

bool CProgramApp::InitInstance()
{
    // The toolkit's controls and the hosting of the light control need no
    // set-up of their own: the dialogs create them from their forms.
    m_pMainDlg = CreateMainDialog();
    g_pMainDlg = m_pMainDlg.get();
    m_pMainDlg->Create();
    m_pMainDlg->show();

    m_pMainDlg->OnMenuCommand(ID_STATUS, [this] { OnStatus(); });
    m_pMainDlg->OnMenuCommand(ID_CONTROL, [this] { OnControl(); });
    m_pMainDlg->OnMenuCommand(ID_ABOUT, [this] { OnAbout(); });
    m_pMainDlg->OnCloseRequest([this] { OnMainWindowClose(); });
    RegisterCommands();
    // The menu as the resource has it: every command grayed until Open.
    m_pMainDlg->SetMenu(m_pMainDlg->LoadMenu());

    m_pControlDlg = std::make_unique<control::CControlDlg>();
    m_pControlDlg->Create();
    m_pStatusDlg = std::make_unique<status::CStatusDlg>(m_profile.statusForm);
    m_pStatusDlg->Create();
    m_pCardAboutDlg = std::make_unique<status::CSDAboutDlg>(m_profile.cardAboutForm);
    m_pCardAboutDlg->Create();
    return true;
}

std::unique_ptr<CMainDlg> CProgramApp::CreateMainDialog()
{
    return std::make_unique<CMainDlg>(*this, m_profile);
}

namespace {

void ShowAndActivate(QWidget& dialog)
{
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
}

} // namespace

void CProgramApp::OnStatus()
{
    ShowAndActivate(*m_pStatusDlg);
}

void CProgramApp::OnControl()
{
    ShowAndActivate(*m_pControlDlg);
}

void CProgramApp::OnAbout()
{
    status::ShowCardAbout(*m_pCardAboutDlg, m_profile.cardNumber);
}

void CProgramApp::OnMainWindowClose()
{
    if (m_profile.windowClose == WindowCloseRule::CloseSessionFirst) {
        if (m_pMainDlg->m_bOpen)
            m_pMainDlg->OnOpenClose();
    } else {
        // The session stays open and its handles go with the process, but
        // no worker may outlive the dialogs it reports into.
        StopWorkersForExit();
    }
    DestroyMainWindow();
}

void CProgramApp::OnTerminationSignal()
{
    StopCommands();
    if (m_pMainDlg->m_bOpen)
        m_pMainDlg->OnOpenClose();
    StopWorkersForExit();
    DestroyMainWindow();
}

void CProgramApp::DestroyMainWindow()
{
    m_pMainDlg->hide();
    m_bMainWindowDestroyed = true;
    QCoreApplication::quit();
}

void CProgramApp::StopWorkersForExit()
{
    StopEngine();
    m_session.StopWorkers();
}

} // namespace frame
