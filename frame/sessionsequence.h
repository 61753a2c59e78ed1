#pragma once
// The Open and Close sequences of a program, run step by step from its
// profile on the user-interface thread. The sequence owns the workers it
// starts (status poller or poll loop, interrupt monitor) and the session
// events it creates. Every stop step wakes its worker and then waits for it
// to end, so that no worker still uses a device handle or an event when a
// later step closes it.
#include "frame/programprofile.h"
#include "status/polltargets.h"
#include "ui/menu.h"

#include <memory>

namespace status { class CPollLoop; class CStatusPoller; }

// The running CStatusPoller of VORNRecord and VORNReplay (null while closed).
extern status::CStatusPoller* g_pStatusPoller;

namespace frame {

class CProgramApp;

class CSessionSequence {
public:
    explicit CSessionSequence(CProgramApp& app);
    ~CSessionSequence();
    CSessionSequence(const CSessionSequence&) = delete;
    CSessionSequence& operator=(const CSessionSequence&) = delete;

    // menu is the fresh copy of menu 129 that OnOpenClose loaded.
    void Open(ui::CMenu& menu);
    void Close(ui::CMenu& menu);

    void RunOpenStep(OpenStep step, ui::CMenu& menu);
    void RunCloseStep(CloseStep step, ui::CMenu& menu);

    // Stops and waits for the poller and the monitor (the process is ending).
    void StopWorkers();

    // Whether the session's workers run (for tests and the exit path).
    bool PollerRunning() const;
    bool MonitorRunning() const;

private:
    status::PollTargets Targets() const;
    void StopStatusPoller();
    void StopPollLoop();

    CProgramApp& m_app;
    std::unique_ptr<status::CPollLoop> m_pPollLoop;
};

} // namespace frame
