#include "status/sdaboutdlg.h"

namespace status {

CSDAboutDlg::CSDAboutDlg(CardAboutVariant variant, QWidget* parent)
    : ui::CDialog(CardAboutForm(variant), parent)
{
    SetHideOnClose(true);
}

bool CSDAboutDlg::OnInitDialog()
{
    ui::CDialog::OnInitDialog();
    SetProgramIcon(ui::ProgramIcon());
    return true;
}

} // namespace status
