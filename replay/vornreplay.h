#pragma once
// VORNReplay: opens the card, shows its stream status, sets its stream
// options and plays two chosen files back to the card's stream outputs A
// and B. The frame runs the Open and Close sequences of the replay profile;
// this object adds the File commands (32774 "Stream A", 32775 "Stream B"),
// the Read command (32777) and the replay engine, whose player Open creates
// after the interrupt monitor and Close stops (waiting for its worker)
// before the status poller and the interrupt monitor.
//
// The application's stream files (m_hFileA, m_hFileB) and stream choices
// (m_bStreamA, m_bStreamB) are held by its engine.
//
// Closing the main window ends the program at once: the session is not
// closed and a replay is not stopped first; the player's worker and the
// session's workers are still waited for, so none outlives the dialogs.
#include "frame/programapp.h"
#include "replay/replayengine.h"

#include <QString>

#include <functional>
#include <optional>

class CVORNReplayDlg;

class CVORNReplayApp : public frame::CProgramApp {
public:
    // What the File commands ask the operator: a path, or nothing when the
    // dialog was cancelled. The program's own is the file-open dialog
    // (replay::ChooseStreamFile); tests put their own in its place.
    using FileChooser = std::function<std::optional<QString>()>;

    CVORNReplayApp();
    // Stops the player's worker before the frame stops the session's other
    // workers; the files close last.
    ~CVORNReplayApp() override;

    // Menu commands 32774 and 32775: choose the stream's file.
    void OnFileStreamA();
    void OnFileStreamB();
    // Menu command 32777 "Read": starts or stops replay.
    void OnRead();

    void SetFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }

    CVORNReplayDlg& ReplayDlg();
    replay::CReplayEngine& Engine() { return m_engine; }

protected:
    std::unique_ptr<frame::CMainDlg> CreateMainDialog() override;
    void RegisterCommands() override;
    void StartEngine() override;
    void StopEngine() override;
    // A termination signal: a replay that runs on the open card gets its stop
    // sequence (the card's outputs stopped and held in reset). Close itself
    // leaves a replay running, as the window close does.
    void StopCommands() override;

private:
    void OnFileStream(bool streamA);
    // Installs a fresh copy of menu 129 with Status, Control and About
    // enabled, and Read too when readEnabled.
    void InstallMenu(bool readEnabled);

    replay::CReplayEngine m_engine;
    FileChooser m_chooser;
};
