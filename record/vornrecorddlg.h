#pragma once
// VORNRecord's main dialog: the frame's main dialog on form 135 with menu
// 129 (Status, Control, About, Write), plus the recording flag that the
// Write command toggles.
#include "frame/maindlg.h"

class CVORNRecordDlg : public frame::CMainDlg {
public:
    CVORNRecordDlg(frame::CProgramApp& app, const frame::ProgramProfile& profile);

    // Recording is on. Changed only by the Write command: a Close during a
    // recording stops the recorder but leaves the flag set, so the next
    // Write after an Open runs the stop sequence.
    bool m_bRunning = false;
};
