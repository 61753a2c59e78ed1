#pragma once
// The card's own time base. Running, a thread calls the tick about every
// 1 ms, and at once when woken (a DMA start, a new transfer bit), so that
// bulk transfers do not wait for the next tick. Stopped, time stands still
// and advances only when a test steps it.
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
    CCardClock();
    ~CCardClock();
    CCardClock(const CCardClock&) = delete;
    CCardClock& operator=(const CCardClock&) = delete;

    // Starts the tick thread; time is then the real time since construction.
    void Start(std::function<void()> tick);
    void Stop();
    bool Running() const { return m_bRunning.load(); }
    // Asks for a tick now rather than at the next millisecond. Safe under any lock.
    void Wake();

    uint64_t NowNs() const;
    // Steps the stopped clock.
    void AdvanceStopped(uint64_t ns) { m_manualNs.fetch_add(ns); }

private:
    void run();

    std::chrono::steady_clock::time_point m_origin;
    std::atomic<uint64_t> m_manualNs{0};
    std::atomic<bool> m_bRunning{false};
    std::function<void()> m_tick;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bWoken = false;
    bool m_bStop = false;
};

} // namespace cardsim
