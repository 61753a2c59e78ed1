#include "frame/maindlg.h"

#include "control/controldlg.h"
#include "control/initialwords.h"
#include "frame/programapp.h"
#include "status/aboutdlg.h"

namespace frame {

CMainDlg::CMainDlg(CProgramApp& app, const ProgramProfile& profile)
    : ui::CDialog(profile.mainForm), m_app(app), m_profile(profile)
{
}

CMainDlg::~CMainDlg() = default;

bool CMainDlg::OnInitDialog()
{
    ui::CDialog::OnInitDialog();

    if ((GetForm().style & ui::kStyleSystemMenu) && !m_profile.aboutItemText.empty())
        AppendSystemMenuItem(IDM_ABOUTBOX, QString::fromStdString(m_profile.aboutItemText),
                             [this] { OnAboutBox(); });

    SetProgramIcon(ui::ProgramIcon());
    OnCommand(IDC_OPENCLOSE, [this] { OnOpenClose(); });
    return true;
}

void CMainDlg::SetFieldText(int id, const std::string& text)
{
    // Always queued, from the user-interface thread too, so that the texts
    // of one field land in the order they were written whichever thread
    // wrote them.
    PostItemText(id, QString::fromStdString(text));
}

void CMainDlg::OnOpenClose()
{
    ui::CMenu menu = LoadMenu();
    m_bOpen = !m_bOpen;
    if (m_bOpen)
        m_app.Session().Open(menu);
    else
        m_app.Session().Close(menu);
}

void CMainDlg::InitialControlWords()
{
    control::InitialControlWords(*this, *m_app.m_pControlDlg, m_profile.initialWords);
}

void CMainDlg::OnAboutBox()
{
    status::CAboutDlg about(m_profile.name, this);
    about.DoModal();
}

ui::CMenu CMainDlg::LoadMenu() const
{
    return ui::CMenu::Load(m_profile.menu);
}

} // namespace frame
