#include "status/aboutdlg.h"

namespace status {

CAboutDlg::CAboutDlg(const std::string& programName, QWidget* parent)
    : ui::CDialog(AboutBoxForm(programName), parent)
{
}

int CAboutDlg::DoModal()
{
    if (!Create())
        return -1;
    return exec();
}

} // namespace status
