#pragma once
// The application object every program of the suite is built on. At
// start-up it creates the main dialog from the program's form (shown) and
// the Command, Stream Status and card About dialogs (hidden); all four live
// until the program ends. It handles the menu commands Status, Control and
// About, runs the Open and Close sequences of the program's profile, and
// applies the program's rule for the operator's close of the main window.
//
// A program with a transfer engine derives from it, registers its own
// commands in RegisterCommands() and gives StartEngine/StopEngine (and
// StopCommands, for commands that must be stopped before Close) their
// bodies; the frame runs them where the profile's sequences name them.
#include "frame/maindlg.h"
#include "frame/programprofile.h"
#include "frame/sessionsequence.h"

#include <functional>
#include <memory>

namespace control { class CControlDlg; }
namespace status { class CStatusDlg; class CSDAboutDlg; }

namespace frame {

class CProgramApp {
public:
    explicit CProgramApp(const ProgramProfile& profile);
    // Stops the session's workers that still run, then destroys the dialogs.
    // A derived program stops its engine in its own destructor.
    virtual ~CProgramApp();
    CProgramApp(const CProgramApp&) = delete;
    CProgramApp& operator=(const CProgramApp&) = delete;

    // Creates and shows the main dialog (g_pMainDlg), then creates the three
    // secondary dialogs hidden. Returns true: the program runs its event
    // loop until the main window is destroyed.
    bool InitInstance();

    // Menu commands 32771, 32772, 32773.
    void OnStatus();
    void OnControl();
    void OnAbout();

    // The operator's close request of the main window.
    void OnMainWindowClose();
    // SIGINT, SIGTERM or SIGHUP: nobody is left to stop what still runs, so
    // whatever the window close rule, the program's own commands are
    // stopped (StopCommands) and an open session is closed before the main
    // window goes.
    void OnTerminationSignal();
    bool MainWindowDestroyed() const { return m_bMainWindowDestroyed; }

    // Stops and waits for the engine and every worker of the session without
    // the Close steps (the process is ending). Safe to call more than once.
    void StopWorkersForExit();

    const ProgramProfile& Profile() const { return m_profile; }
    CSessionSequence& Session() { return m_session; }

    std::unique_ptr<CMainDlg> m_pMainDlg;
    std::unique_ptr<control::CControlDlg> m_pControlDlg;
    std::unique_ptr<status::CStatusDlg> m_pStatusDlg;
    std::unique_ptr<status::CSDAboutDlg> m_pCardAboutDlg;

protected:
    friend class CSessionSequence;

    // The main dialog object, before its window is created: a program whose
    // main dialog carries members of its own (VORNRecord's m_bRunning)
    // returns its class here.
    virtual std::unique_ptr<CMainDlg> CreateMainDialog();
    // The program's own menu commands (after Status, Control and About).
    virtual void RegisterCommands() {}
    // OpenStep::StartEngine and CloseStep::StopEngine: the program's
    // transfer engine. StopEngine must leave no worker of the engine
    // running when it returns (wake it, then wait for it), and must do
    // nothing when no engine runs: the exit path calls it again.
    virtual void StartEngine() {}
    virtual void StopEngine() {}
    // CloseStep::StopCommands: stop what the program's own commands run
    // (a test, a recording) before the workers are stopped.
    virtual void StopCommands() {}

private:
    void DestroyMainWindow();

    const ProgramProfile& m_profile;
    CSessionSequence m_session;
    bool m_bMainWindowDestroyed = false;
};

} // namespace frame
