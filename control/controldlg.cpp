/*
 * Turns clicks and trackbar releases into changes of control words 2 and 4. OnInitDialog ties
 * every group and trackbar to a handler; the handler reads the controls as they stand when it runs
 * and hands clear and set masks, or positions, to the senders in controlwords. A two-way choice
 * maps to fixed bits, while a frame code takes several sends whose order matters, because a reset
 * pulse exists only as successive values of the word.
 */
#include "control/controldlg.h"

#include "cardlib/maindlg.h"
#include "control/controlbits.h"
#include "control/controlform.h"
#include "control/controlids.h"
#include "control/controlwords.h"
#include "control/framecode.h"

#include <algorithm>
#include <initializer_list>

namespace control {

namespace {

// Each id listed must be one that FrameCodeOfButton maps for stream A: ApplyFrameCodeA
// dereferences the result without testing it.
constexpr int kFrameCodeButtonsA[] = {IDC_A_ETI_NA, IDC_A_STI_NA, IDC_A_ETI_NI,
                                      IDC_A_STI_NI, IDC_A_UNFRAMED, IDC_A_G704};
constexpr int kFrameCodeButtonsB[] = {IDC_B_ETI_NA, IDC_B_STI_NA, IDC_B_ETI_NI,
                                      IDC_B_STI_NI, IDC_B_UNFRAMED, IDC_B_G704};

} // namespace

CControlDlg::CControlDlg(QWidget* parent)
    : ui::CDialog(ControlForm(), parent)
{
    SetHideOnClose(true);
}

bool CControlDlg::OnInitDialog()
{
    ui::CDialog::OnInitDialog();
    SetProgramIcon(ui::ProgramIcon());

    // Handlers get no argument, so each must ask the controls which button of its group is
    // selected.
    OnGroupClicked(IDC_FRAMING_AUTO, [this] { OnFraming(); });
    OnGroupClicked(IDC_IMPEDANCE_HIGH, [this] { OnImpedance(); });
    OnGroupClicked(IDC_A_CLOCK_EXTERNAL, [this] { OnClockA(); });
    OnGroupClicked(IDC_A_OUTPUT_NORMAL, [this] { OnOutputA(); });
    OnGroupClicked(IDC_A_BYPASS_ON, [this] { OnBypassA(); });
    OnGroupClicked(IDC_B_CLOCK_EXTERNAL, [this] { OnClockB(); });
    OnGroupClicked(IDC_B_OUTPUT_NORMAL, [this] { OnOutputB(); });
    OnGroupClicked(IDC_B_BYPASS_ON, [this] { OnBypassB(); });
    OnGroupClicked(IDC_A_ETI_NA, [this] { ApplyFrameCodeA(); });
    OnGroupClicked(IDC_B_ETI_NA, [this] { ApplyFrameCodeB(); });
    // id is captured by value because the handler runs after the loop variable is gone.
    for (int id : {IDC_A_LOWER, IDC_A_UPPER, IDC_B_LOWER, IDC_B_UPPER})
        OnTrackbarReleased(id, [this, id] { ApplyThresholds(id); });
    return true;
}

void CControlDlg::OnFraming()
{
    SendFraming(IsChecked(IDC_FRAMING_AUTO));
}

void CControlDlg::OnImpedance()
{
    // The bit means terminated, hence the negation: with "high" selected, 0x01000000 goes into the
    // clear mask.
    SendImpedance(!IsChecked(IDC_IMPEDANCE_HIGH));
}

void CControlDlg::OnClockA()
{
    SendControl2Bits(CW2_A_INTCLK, !IsChecked(IDC_A_CLOCK_EXTERNAL));
}

void CControlDlg::OnOutputA()
{
    SendControl2Bits(CW2_A_INHIBIT, !IsChecked(IDC_A_OUTPUT_NORMAL));
}

void CControlDlg::OnBypassA()
{
    // Both bits (0x1400 together) change in one send, so this handler puts out no word with only
    // one of them changed.
    SendControl2Bits(CW2_A_BYPASS | CW2_A_RECORD, IsChecked(IDC_A_BYPASS_ON));
}

void CControlDlg::OnClockB()
{
    SendControl2Bits(CW2_B_INTCLK, !IsChecked(IDC_B_CLOCK_EXTERNAL));
}

void CControlDlg::OnOutputB()
{
    SendControl2Bits(CW2_B_INHIBIT, !IsChecked(IDC_B_OUTPUT_NORMAL));
}

void CControlDlg::OnBypassB()
{
    SendControl2Bits(CW2_B_BYPASS | CW2_B_RECORD, IsChecked(IDC_B_BYPASS_ON));
}

void CControlDlg::ApplyFrameCodeA()
{
    // New code (unchanged when no button is selected), then a reset pulse
    // that restarts stream A.
    uint32_t clear = 0, set = 0;
    for (int id : kFrameCodeButtonsA) {
        if (IsChecked(id)) {
            // The whole mask (0x0080C000 for stream A) is cleared, or bits of the previous code
            // would mix with the new one.
            clear = FrameCodeMask(Stream::A);
            set = FrameCodeBits(Stream::A, *FrameCodeOfButton(Stream::A, id));
            break;
        }
    }
    ChangeControl2(clear, set);
    // This must be a send of its own: merged with the next one, no word would carry the reset bit.
    ChangeControl2(CW2_A_ACTIVE, CW2_A_RESET);
    ChangeControl2(CW2_A_RESET, CW2_A_ACTIVE);
}

void CControlDlg::ApplyFrameCodeB()
{
    // Stream B leaves the reset pulse stopped: its active bit stays clear.
    uint32_t clear = 0, set = 0;
    for (int id : kFrameCodeButtonsB) {
        if (IsChecked(id)) {
            clear = FrameCodeMask(Stream::B);
            set = FrameCodeBits(Stream::B, *FrameCodeOfButton(Stream::B, id));
            break;
        }
    }
    ChangeControl2(clear, set);
    ChangeControl2(CW2_B_ACTIVE, CW2_B_RESET);
    ChangeControl2(CW2_B_RESET, 0);
}

int CControlDlg::ApplyThresholds(int trackbarId)
{
    const bool streamA = trackbarId == IDC_A_LOWER || trackbarId == IDC_A_UPPER;
    const bool streamB = trackbarId == IDC_B_LOWER || trackbarId == IDC_B_UPPER;
    if (!streamA && !streamB)
        return 0;
    const int lowerId = streamA ? IDC_A_LOWER : IDC_B_LOWER;
    const int upperId = streamA ? IDC_A_UPPER : IDC_B_UPPER;

    int lower = TrackbarPos(lowerId);
    int upper = TrackbarPos(upperId);
    // Equal positions pass. If the lower trackbar is released at 40 while the upper is at 32, the
    // upper moves to 40 and 40/40 is sent.
    if (upper < lower) {
        // The released trackbar wins: the other one follows it.
        if (trackbarId == lowerId) {
            SetTrackbarPos(upperId, lower);
            upper = lower;
        } else {
            SetTrackbarPos(lowerId, upper);
            lower = upper;
        }
    }

    // Control word 4 has one pair of fields for both streams, so the last release decides,
    // whichever stream it belongs to. Positions 31 and 32 go out as 31 | 32 << 6 = 0x81F.
    SendThresholds(lower, upper);
    return 0;
}

} // namespace control
