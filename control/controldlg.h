#pragma once
// The Command dialog: the operator's editor of the card's stream settings.
// Each choice changes bits of control word 2, each threshold trackbar the
// thresholds of control word 4, in the main dialog's shadows (g_pMainDlg),
// and sends the word at once; every change-and-send holds the control-word
// lock. The dialog keeps no state of its own: the status poller selects its
// choices from the card's echo of control word 2 (CheckButton, which runs no
// handler).
//
// Created hidden at program start (Create()); the operator's close only
// hides it. Handlers run on the user-interface thread.
#include "ui/dialog.h"

namespace control {

class CControlDlg : public ui::CDialog {
public:
    explicit CControlDlg(QWidget* parent = nullptr);

    // The toolkit's initialisation, the program icon, the handlers; sets no
    // choice and no trackbar.
    bool OnInitDialog() override;

    // Two-way groups: one mailbox-2 send each. The handler reads which
    // button of its group is selected.
    void OnFraming();        // 1018/1019: three sends (see the framing sequence)
    void OnImpedance();      // 1024/1025: CW2_TERMINATE
    void OnClockA();         // 1020/1021: CW2_A_INTCLK
    void OnOutputA();        // 1022/1023: CW2_A_INHIBIT
    void OnBypassA();        // 1026/1027: CW2_A_BYPASS and CW2_A_RECORD
    void OnClockB();         // 1030/1031: CW2_B_INTCLK
    void OnOutputB();        // 1032/1033: CW2_B_INHIBIT
    void OnBypassB();        // 1036/1037: CW2_B_BYPASS and CW2_B_RECORD

    // Frame Code groups: three mailbox-2 sends each (new code, reset, run).
    void ApplyFrameCodeA();
    void ApplyFrameCodeB();

    // A threshold trackbar released (1038 to 1041): keeps the stream's
    // lower position at or below its upper one, then sends mailbox 4 with
    // both positions. Returns 0 (notification handled).
    int ApplyThresholds(int trackbarId);
};

} // namespace control
