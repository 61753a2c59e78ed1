#pragma once
// The status poller of VORNRecord and VORNReplay: one thread at the lowest
// priority that, about every 400 ms (a wait on g_hStatusEvent), reads the
// card's twelve status words into g_adwCardStatus and shows them: heartbeat
// and register dump in the main dialog, LEDs and texts of the Stream Status
// dialog, choices of the Command dialog. The thread never touches a widget:
// each pass's results are posted to the user-interface thread.
//
// Close: Stop(), plat::SetEvent(g_hStatusEvent), Join(); only then reset or
// close g_hStatusEvent and close the card.
#include <atomic>
#include <cstdint>

#include "platform/thread.h"
#include "status/pollerprofile.h"
#include "status/polltargets.h"

namespace status {

class CStatusPoller {
public:
    // Clears m_bStop and m_bTick and starts the thread; returns at once.
    explicit CStatusPoller(const PollTargets& targets,
                           const PollerProfile& profile = kRecordPollerProfile);
    // Stops and joins a thread that is still running.
    ~CStatusPoller();
    CStatusPoller(const CStatusPoller&) = delete;
    CStatusPoller& operator=(const CStatusPoller&) = delete;

    bool Started() const { return m_bStarted; }   // the thread could be created
    void Stop();                                   // sets m_bStop; does not wait
    void Join();                                   // waits for the thread's end

    uint32_t Run();                                // the thread body
    uint32_t ReadStatusWord(int index);
    void UpdateStreamA();
    void UpdateStreamB();

    std::atomic<bool> m_bStop{false};
    bool m_bTick = false;                          // poller thread only

private:
    PollTargets m_targets;
    PollerProfile m_profile;
    bool m_bStarted = false;
    plat::CThread m_thread;
};

} // namespace status
