#include "platform/beepplayer.h"

namespace plat {

CBeepPlayer::CBeepPlayer(std::unique_ptr<CToneOutput> output, size_t queueLength,
                         std::chrono::milliseconds retryInterval)
    : m_pOutput(std::move(output)),
      m_nQueueLength(queueLength),
      m_retryInterval(retryInterval),
      m_thread([this] { Run(); })
{
}

CBeepPlayer::~CBeepPlayer()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bStop = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

bool CBeepPlayer::Enqueue(const BeepRecord& beep)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const bool bSilent = m_bSilent && std::chrono::steady_clock::now() < m_silentUntil;
        if (m_bStop || bSilent || m_queue.size() >= m_nQueueLength) {
            ++m_nDropped;
            return false;
        }
        m_bSilent = false;
        m_queue.push_back(beep);
    }
    m_wake.notify_one();
    return true;
}

size_t CBeepPlayer::Dropped() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nDropped;
}

bool CBeepPlayer::WaitIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_idle.wait_for(lock, timeout, [this] { return m_queue.empty() && !m_bPlaying; });
}

void CBeepPlayer::Run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_bStop || !m_queue.empty(); });
        if (m_bStop)
            break;
        const BeepRecord beep = m_queue.front();
        m_queue.pop_front();
        m_bPlaying = true;
        lock.unlock();
        const bool bPlayed = m_pOutput->Play(beep.frequency, beep.durationMs);
        lock.lock();
        m_bPlaying = false;
        if (!bPlayed) {
            // No device: what is still queued would fail the same way.
            m_nDropped += m_queue.size();
            m_queue.clear();
            m_bSilent = true;
            m_silentUntil = std::chrono::steady_clock::now() + m_retryInterval;
        }
        if (m_queue.empty())
            m_idle.notify_all();
    }
    m_idle.notify_all();
}

} // namespace plat
