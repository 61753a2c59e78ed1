#include "control/controlwords.h"

#include "control/controlbits.h"

#include <algorithm>
#include <mutex>

namespace control {

namespace {

// Each threshold field of control word 4 is six bits wide; a position above
// 63 would spill into the next field (or beyond bit 11, where no later write
// clears it), so it is sent as 63.
uint32_t ThresholdField(int position)
{
    return static_cast<uint32_t>(std::clamp(position, 0, static_cast<int>(CW4_LOWER)));
}

} // namespace

InitialThresholds InitialThresholdsOf(InitialWordsForm form)
{
    return form == InitialWordsForm::RecordReplay ? InitialThresholds{31, 32} : InitialThresholds{32, 32};
}

void ChangeControl2(uint32_t clear, uint32_t set)
{
    if (g_pMainDlg)
        g_pMainDlg->ChangeAndSend(ControlWord::Control2, clear, set);
}

void SendControl2Bits(uint32_t bits, bool set)
{
    ChangeControl2(set ? 0 : bits, set ? bits : 0);
}

void SendFraming(bool automatic)
{
    SendControl2Bits(CW2_AUTOFRAME, automatic);
    ChangeControl2(CW2_A_ACTIVE | CW2_B_ACTIVE, CW2_A_RESET | CW2_B_RESET);
    // Stream B's reset stays set.
    ChangeControl2(CW2_A_RESET, CW2_A_ACTIVE | CW2_B_ACTIVE);
}

void SendImpedance(bool terminate)
{
    SendControl2Bits(CW2_TERMINATE, terminate);
}

void SendThresholds(int lower, int upper)
{
    if (g_pMainDlg)
        g_pMainDlg->ChangeAndSend(ControlWord::Control4, CW4_LOWER | CW4_UPPER,
                                  ThresholdField(lower) | (ThresholdField(upper) << CW4_UPPER_SHIFT));
}

void SendInitialControlWords(CMainDlgCore& mainDlg, InitialWordsForm form)
{
    {
        std::lock_guard<std::mutex> lock(mainDlg.m_controlLock);
        mainDlg.m_dwControl1 = 0;
        mainDlg.m_dwControl2 = 0;
        mainDlg.m_dwControl4 = 0;
    }
    if (form == InitialWordsForm::RecordReplay) {
        mainDlg.AssignAndSend(ControlWord::Control2, CW2_TERMINATE | CW2_AUTOFRAME | CW2_A_RESET);
        mainDlg.AssignAndSend(ControlWord::Control2, CW2_B_RESET);
    } else {
        mainDlg.AssignAndSend(ControlWord::Control2, CW2_TERMINATE | CW2_A_RESET);
        mainDlg.AssignAndSend(ControlWord::Control2, CW2_AUTOFRAME | CW2_B_RESET);
    }
    // Stream A's thresholds, then stream B's (one word holds them).
    const InitialThresholds thresholds = InitialThresholdsOf(form);
    SendThresholds(thresholds.lower, thresholds.upper);
    SendThresholds(thresholds.lower, thresholds.upper);
    SendImpedance(true);
    SendFraming(true);
}

} // namespace control
