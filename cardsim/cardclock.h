#pragma once
// The card's own time base. Running, a thread steps the card whenever its
// next work is due, as the step itself tells (the next input or output word
// of a stream that records or plays, a report repeat, an engine that can
// move words), at most about every 1 ms, and at once when woken (a DMA
// start, a new transfer bit), so that bulk transfers do not wait for the
// next tick. With nothing due the thread sleeps until a host write makes
// something due: an idle card costs no processor time. Stopped, time stands
// still and advances only when a test steps it.
#include "cardsim/pacer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace cardsim {

class CCardClock {
public:
    static constexpr uint64_t kNever = kNeverDue;
    static constexpr uint64_t kTickPeriodNs = 1000000;

    CCardClock();
    ~CCardClock();
    CCardClock(const CCardClock&) = delete;
    CCardClock& operator=(const CCardClock&) = delete;

    // Starts the tick thread; time is then the real time since construction.
    // The tick returns the card time at which its next work is due (kNever:
    // none); the first tick comes at once.
    void Start(std::function<uint64_t()> tick);
    void Stop();
    bool Running() const { return m_bRunning.load(); }
    // Asks for a tick now rather than when the last one planned. Safe under any lock.
    void Wake();
    // Work is due at card time dueNs: the next tick comes no later than then
    // (and no earlier than a period after the last). Cheap when the clock
    // already means to tick by then.
    void WakeBy(uint64_t dueNs);

    uint64_t NowNs() const;
    // Steps the stopped clock.
    void AdvanceStopped(uint64_t ns) { m_manualNs.fetch_add(ns); }

    // Ticks so far, for tests of an idle card.
    uint64_t Ticks() const { return m_qwTicks.load(); }

private:
    void run();

    std::chrono::steady_clock::time_point m_origin;
    std::atomic<uint64_t> m_manualNs{0};
    std::atomic<bool> m_bRunning{false};
    // The card time of the next planned tick; kNever while asleep until
    // woken or while ticking, when every WakeBy is recorded.
    std::atomic<uint64_t> m_plannedNs{0};
    std::atomic<uint64_t> m_qwTicks{0};
    std::function<uint64_t()> m_tick;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bWoken = false;
    uint64_t m_requestedNs = kNever;   // earliest WakeBy since the last tick
    bool m_bStop = false;
};

} // namespace cardsim
