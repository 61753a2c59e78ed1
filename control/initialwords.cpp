#include "control/initialwords.h"

#include "control/controlbits.h"
#include "control/controldlg.h"
#include "control/controlids.h"

#include <mutex>

namespace control {

void InitialControlWords(CMainDlgCore& mainDlg, CControlDlg& controlDlg, InitialWordsForm form)
{
    {
        std::lock_guard<std::mutex> lock(mainDlg.m_controlLock);
        mainDlg.m_dwControl1 = 0;
        mainDlg.m_dwControl2 = 0;
        mainDlg.m_dwControl4 = 0;
    }

    int lower = 0;
    int upper = 32;
    if (form == InitialWordsForm::RecordReplay) {
        mainDlg.AssignAndSend(ControlWord::Control2, CW2_TERMINATE | CW2_AUTOFRAME | CW2_A_RESET);
        mainDlg.AssignAndSend(ControlWord::Control2, CW2_B_RESET);
        lower = 31;
    } else {
        mainDlg.AssignAndSend(ControlWord::Control2, CW2_TERMINATE | CW2_A_RESET);
        mainDlg.AssignAndSend(ControlWord::Control2, CW2_AUTOFRAME | CW2_B_RESET);
        lower = 32;
    }

    controlDlg.SetTrackbarPos(IDC_A_LOWER, lower);
    controlDlg.SetTrackbarPos(IDC_A_UPPER, upper);
    controlDlg.ApplyThresholds(IDC_A_UPPER);
    controlDlg.SetTrackbarPos(IDC_B_LOWER, lower);
    controlDlg.SetTrackbarPos(IDC_B_UPPER, upper);
    controlDlg.ApplyThresholds(IDC_B_UPPER);

    controlDlg.CheckButton(IDC_IMPEDANCE_TERMINATE);
    controlDlg.OnImpedance();
    controlDlg.CheckButton(IDC_FRAMING_AUTO);
    controlDlg.OnFraming();
}

} // namespace control
