#include "frame/maindlg.h"

#include "control/controldlg.h"
#include "control/initialwords.h"
#include "frame/programapp.h"
#include "status/aboutdlg.h"

#include <QTimer>

#include <utility>
#include <vector>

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
    // wrote them. One delivery per field is under way at a time; it takes
    // whatever text is latest when it runs.
    {
        std::lock_guard<std::mutex> lock(m_fieldLock);
        CFieldText& field = m_fieldTexts[id];
        field.latest = text;
        if (field.bQueued)
            return;
        field.bQueued = true;
    }
    PostToUi([this, id] { DeliverFieldText(id); });
}

void CMainDlg::ShowPendingFieldTexts()
{
    std::vector<std::pair<int, std::string>> pending;
    {
        std::lock_guard<std::mutex> lock(m_fieldLock);
        const auto now = std::chrono::steady_clock::now();
        for (auto& [id, field] : m_fieldTexts) {
            if (!field.bQueued)
                continue;
            // The delivery still under way finds nothing queued and does nothing.
            pending.emplace_back(id, std::move(field.latest));
            field.latest.clear();
            field.bQueued = false;
            field.shown = now;
        }
    }
    for (const auto& [id, text] : pending)
        SetItemText(id, QString::fromStdString(text));
}

void CMainDlg::DeliverFieldText(int id)
{
    std::string text;
    {
        std::lock_guard<std::mutex> lock(m_fieldLock);
        CFieldText& field = m_fieldTexts[id];
        if (!field.bQueued)
            return;   // shown already by ShowPendingFieldTexts
        const auto now = std::chrono::steady_clock::now();
        const auto due = field.shown + kFieldTextInterval;
        if (field.shown != std::chrono::steady_clock::time_point{} && now < due) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
            QTimer::singleShot(wait, this, [this, id] { DeliverFieldText(id); });
            return;
        }
        text = std::move(field.latest);
        field.latest.clear();
        field.bQueued = false;
        field.shown = now;
    }
    SetItemText(id, QString::fromStdString(text));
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
