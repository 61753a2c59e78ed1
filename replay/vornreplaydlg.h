#pragma once
// VORNReplay's main dialog: the frame's main dialog on form 102 with menu
// 129 (Status, Control, About, Read and the File popup with Stream A and
// Stream B), plus the replay flag that the Read command toggles. The message
// line (1004) is never written in this program.
#include "frame/maindlg.h"

class CVORNReplayDlg : public frame::CMainDlg {
public:
    CVORNReplayDlg(frame::CProgramApp& app, const frame::ProgramProfile& profile);

    // Replay is on. Changed only by the Read command: a Close during a
    // replay stops the player but leaves the flag set, so the next Read
    // runs the stop sequence.
    bool m_bRunning = false;
};
