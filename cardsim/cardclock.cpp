#include "cardsim/cardclock.h"

namespace cardsim {

namespace {
constexpr std::chrono::microseconds kTickPeriod{1000};
}

CCardClock::CCardClock() : m_origin(std::chrono::steady_clock::now()) {}

CCardClock::~CCardClock() { Stop(); }

void CCardClock::Start(std::function<void()> tick) {
    if (m_bRunning.load())
        return;
    m_tick = std::move(tick);
    m_bStop = false;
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

uint64_t CCardClock::NowNs() const {
    if (!m_bRunning.load())
        return m_manualNs.load();
    auto elapsed = std::chrono::steady_clock::now() - m_origin;
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

void CCardClock::run() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait_for(lock, kTickPeriod, [this] { return m_bWoken || m_bStop; });
            if (m_bStop)
                return;
            m_bWoken = false;
        }
        m_tick();
    }
}

} // namespace cardsim
