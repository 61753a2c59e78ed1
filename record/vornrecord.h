#pragma once
// VORNRecord: opens the card, shows its stream status, sets its stream
// options and records streams A and B into StreamA.vrn and StreamB.vrn in
// the working directory. The frame runs the Open and Close sequences of the
// recording profile; this object adds the Write command (32777) and the
// recording engine, which Close stops (waiting for its worker) before the
// status poller and the interrupt monitor.
#include "frame/programapp.h"
#include "record/recordingengine.h"

class CVORNRecordDlg;

class CVORNRecordApp : public frame::CProgramApp {
public:
    CVORNRecordApp();
    // Stops the recording worker (it writes the closing fields) before the
    // frame stops the session's other workers; the files close last.
    ~CVORNRecordApp() override;

    // Menu command 32777 "Write": starts or stops recording.
    void OnWrite();

    CVORNRecordDlg& RecordDlg();
    record::CRecordingEngine& Engine() { return m_engine; }

protected:
    std::unique_ptr<frame::CMainDlg> CreateMainDialog() override;
    void RegisterCommands() override;
    void StopEngine() override;

private:
    // Installs a fresh copy of menu 129 with Status, Control and About
    // enabled, and Write too when writeEnabled.
    void InstallMenu(bool writeEnabled);

    record::CRecordingEngine m_engine;
};
