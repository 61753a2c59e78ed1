#pragma once
// The poll loop of VORNInterrupt and VORNCommand: a loop thread (priority
// from the profile) that waits on g_hStatusEvent for at most 400 ms and then
// has the poll run as two tasks at normal priority, concurrently: the stream
// A task (heartbeat, status words 0-11, UpdateStreamA) and the stream B task
// (status words 0-9 or 0-11, UpdateStreamB). A poll never starts its tasks
// while the previous poll's still run. The stop request is g_bPollStop.
//
// Open: Start(). Close: g_bPollStop = true (or Stop()),
// plat::SetEvent(g_hStatusEvent), Join(); then close the card and the event.
#include <atomic>
#include <cstdint>

#include "platform/taskthread.h"
#include "platform/thread.h"
#include "status/pollerprofile.h"
#include "status/polltargets.h"

namespace status {

// The loop's stop request: set by the user-interface thread, read by the
// loop and its tasks.
extern std::atomic<bool> g_bPollStop;

class CPollLoop {
public:
    CPollLoop() = default;
    ~CPollLoop();   // sets g_bPollStop and joins a loop that still runs
    CPollLoop(const CPollLoop&) = delete;
    CPollLoop& operator=(const CPollLoop&) = delete;

    // Clears g_bPollStop and the heartbeat and starts the loop thread.
    // False if a loop already runs or the thread cannot be created.
    bool Start(const PollTargets& targets, const PollerProfile& profile);
    void Stop();            // sets g_bPollStop; does not wait
    void Join();            // waits for the loop and the tasks of its last poll
    bool Running() const;   // started and not yet joined

private:
    uint32_t Loop();
    void StreamATask();
    void StreamBTask();

    PollTargets m_targets;
    PollerProfile m_profile;
    bool m_bTick = false;   // stream A task only; one task at a time
    plat::CThread m_loop;
    // The two tasks' threads, made once with the loop.
    plat::CTaskThread m_taskA;
    plat::CTaskThread m_taskB;
};

} // namespace status
