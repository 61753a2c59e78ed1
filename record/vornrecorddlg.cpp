#include "record/vornrecorddlg.h"

CVORNRecordDlg::CVORNRecordDlg(frame::CProgramApp& app, const frame::ProgramProfile& profile)
    : frame::CMainDlg(app, profile)
{
}
