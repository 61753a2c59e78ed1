#include "replay/vornreplaydlg.h"

CVORNReplayDlg::CVORNReplayDlg(frame::CProgramApp& app, const frame::ProgramProfile& profile)
    : frame::CMainDlg(app, profile)
{
}
