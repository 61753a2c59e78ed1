#pragma once
// VORNInterrupt's main dialog: the frame's main dialog on form 102 with menu
// 129 (Status, Control, About, Read, Write), plus the two test flags that
// the Read and Write commands toggle. The menu keeps the two from being set
// together: while one test runs, the other's item is grayed (SetTestMenu).
#include "frame/maindlg.h"

#include <atomic>

class CVORNInterruptDlg : public frame::CMainDlg {
public:
    CVORNInterruptDlg(frame::CProgramApp& app, const frame::ProgramProfile& profile);

    // A fresh copy of menu 129 with all five items enabled, then commandId
    // grayed (grayed true) or enabled (false), installed in the dialog.
    void SetTestMenu(int commandId, bool grayed);

    // The Write test (card to host) runs; toggled only by command 32775.
    // Read by the tester's worker.
    std::atomic<bool> m_bWriteTest{false};
    // The Read test (host to card) runs; toggled only by command 32774.
    std::atomic<bool> m_bReadTest{false};
};
