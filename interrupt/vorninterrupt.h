#pragma once
// VORNInterrupt: opens the card, shows its stream status, sets its stream
// options and exercises its interrupt-driven DMA path in both directions
// with fixed byte patterns; it writes no file. The frame runs the Open and
// Close sequences of the interrupt test profile (the session events are
// created after the card is open); this object adds the Read (32774) and
// Write (32775) commands and the transfer tester, which Open starts after
// the poll loop and the interrupt monitor, and which Close stops, after a
// running test, before them.
#include "frame/programapp.h"
#include "interrupt/testengine.h"

class CVORNInterruptDlg;

class CVORNInterruptApp : public frame::CProgramApp {
public:
    CVORNInterruptApp();
    // Ends a Read pre-fill and the tester's worker before the frame stops
    // the session's other workers.
    ~CVORNInterruptApp() override;

    // Menu command 32774 "Read": starts or stops the Read test (host to card).
    void OnRead();
    // Menu command 32775 "Write": starts or stops the Write test (card to host).
    void OnWrite();

    CVORNInterruptDlg& InterruptDlg();
    CTestEngine& Engine() { return m_engine; }

protected:
    std::unique_ptr<frame::CMainDlg> CreateMainDialog() override;
    void RegisterCommands() override;
    void StartEngine() override;
    void StopEngine() override;
    void StopCommands() override;

private:
    CTestEngine::MenuStep MenuStep();

    CTestEngine m_engine;
};
