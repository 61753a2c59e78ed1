#pragma once
// The dialogs a status poller shows its results in. They must live longer
// than the poller; a null pointer skips that dialog. The heartbeat and the
// register dump go to the main dialog through g_pMainDlg.
namespace control { class CControlDlg; }

namespace status {

class CStatusDlg;

struct PollTargets {
    CStatusDlg* statusDlg = nullptr;
    control::CControlDlg* controlDlg = nullptr;
};

} // namespace status
