#include "control/initialwords.h"

#include "control/controldlg.h"
#include "control/controlids.h"

namespace control {

void InitialControlWords(CMainDlgCore& mainDlg, CControlDlg& controlDlg, InitialWordsForm form)
{
    // The words are those of the dialog's handlers for the choices below.
    SendInitialControlWords(mainDlg, form);
    const InitialThresholds thresholds = InitialThresholdsOf(form);
    for (int id : {IDC_A_LOWER, IDC_B_LOWER})
        controlDlg.SetTrackbarPos(id, thresholds.lower);
    for (int id : {IDC_A_UPPER, IDC_B_UPPER})
        controlDlg.SetTrackbarPos(id, thresholds.upper);
    controlDlg.CheckButton(IDC_IMPEDANCE_TERMINATE);
    controlDlg.CheckButton(IDC_FRAMING_AUTO);
}

} // namespace control
