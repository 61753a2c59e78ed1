#pragma once
// The status poller of a program without a display: one thread at the
// lowest priority that reads the card's twelve status words into
// g_adwCardStatus with the poller's requests (status/statusword.h), at once
// when it starts and then about every 400 ms (a wait on g_hStatusEvent),
// and counts its polls. It shows nothing; its owner reads the words and
// decodes them as the Stream Status dialog does (status/streamdecode.h).
//
// Stop: Stop(), which signals g_hStatusEvent and waits for the thread; only
// then may the event and the card be closed.
#include "platform/thread.h"
#include "status/statusword.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace session {

class CStatusReader {
public:
    static constexpr uint32_t kPollPeriodMs = 400;

    CStatusReader() = default;
    ~CStatusReader();
    CStatusReader(const CStatusReader&) = delete;
    CStatusReader& operator=(const CStatusReader&) = delete;

    bool Start();
    void Stop();
    bool Running() const { return m_thread.Running(); }

    // Polls done so far.
    uint64_t Polls() const;
    // Waits until more than polls polls are done, at most timeoutMs; true
    // when they are.
    bool WaitForPollAfter(uint64_t polls, uint32_t timeoutMs) const;
    // The twelve words of the last poll (g_adwCardStatus).
    void Words(uint32_t* words) const;

private:
    uint32_t Run();

    plat::CThread m_thread;
    std::atomic<bool> m_bStop{false};
    mutable std::mutex m_lock;
    mutable std::condition_variable m_polled;
    uint64_t m_nPolls = 0;
};

} // namespace session
