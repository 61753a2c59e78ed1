#include "status/statusdlg.h"

namespace status {

CStatusDlg::CStatusDlg(StatusFormVariant variant, QWidget* parent)
    : ui::CDialog(StatusForm(variant), parent)
    , m_ledIds(StatusLedIds(variant))
{
    for (int id : m_ledIds)
        m_leds.emplace(id, CLightctrl1());
    SetHideOnClose(true);
}

bool CStatusDlg::OnInitDialog()
{
    ui::CDialog::OnInitDialog();
    for (auto& [id, led] : m_leds)
        led.Attach(HostedControl(id));
    SetProgramIcon(ui::ProgramIcon());
    return true;
}

CLightctrl1* CStatusDlg::Led(int id)
{
    auto it = m_leds.find(id);
    return it == m_leds.end() ? nullptr : &it->second;
}

} // namespace status
