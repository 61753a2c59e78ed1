#include "cardsim/cardclock.h"

#include "platform/thread.h"

#include <algorithm>

namespace cardsim {

CCardClock::CCardClock() : m_origin(std::chrono::steady_clock::now()) {}

CCardClock::~CCardClock() { Stop(); }

void CCardClock::Start(std::function<uint64_t()> tick) {
    if (m_bRunning.load())
        return;
    m_tick = std::move(tick);
    m_bStop = false;
    m_bWoken = true;   // the first tick at once
    m_plannedNs = kNever;
    m_bRunning = true;
    m_thread = std::thread([this] { run(); });
}

void CCardClock::Stop() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_bStop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    m_bRunning = false;
}

void CCardClock::Wake() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_bWoken = true;
    }
    m_wake.notify_one();
}

void CCardClock::WakeBy(uint64_t dueNs) {
    if (dueNs >= m_plannedNs.load())
        return;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (dueNs >= m_requestedNs)
            return;
        m_requestedNs = dueNs;
    }
    m_wake.notify_one();
}

uint64_t CCardClock::NowNs() const {
    if (!m_bRunning.load())
        return m_manualNs.load();
    auto elapsed = std::chrono::steady_clock::now() - m_origin;
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

void CCardClock::run() {
    plat::SetCurrentThreadName("card clock");
    uint64_t due = kNever;
    uint64_t lastTickNs = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            for (;;) {
                if (m_bStop)
                    return;
                if (m_bWoken)
                    break;
                // Due work, or work a host write made due, but never sooner
                // than a period after the last tick.
                const uint64_t wanted = std::min(due, m_requestedNs);
                const uint64_t target = wanted == kNever ? kNever
                                                         : std::max(wanted, lastTickNs + kTickPeriodNs);
                m_plannedNs = target;
                if (target == kNever) {
                    m_wake.wait(lock);
                } else {
                    if (NowNs() >= target)
                        break;
                    m_wake.wait_until(lock, m_origin + std::chrono::nanoseconds(target));
                }
            }
            m_bWoken = false;
            m_requestedNs = kNever;
            // Ticking: every WakeBy meanwhile is recorded for the next plan.
            m_plannedNs = kNever;
        }
        lastTickNs = NowNs();
        ++m_qwTicks;
        due = m_tick();
    }
}

} // namespace cardsim
