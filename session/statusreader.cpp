#include "session/statusreader.h"

#include "cardlib/cardstatus.h"
#include "cardlib/session.h"
#include "platform/event.h"

#include <chrono>

namespace session {

CStatusReader::~CStatusReader()
{
    Stop();
}

bool CStatusReader::Start()
{
    if (m_thread.Running())
        return true;
    m_bStop = false;
    return m_thread.Start([this] { return Run(); }, plat::ThreadPriority::Lowest);
}

void CStatusReader::Stop()
{
    if (!m_thread.Running())
        return;
    m_bStop = true;
    if (g_hStatusEvent)
        plat::SetEvent(g_hStatusEvent);
    m_thread.Join();
}

uint64_t CStatusReader::Polls() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nPolls;
}

bool CStatusReader::WaitForPollAfter(uint64_t polls, uint32_t timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_polled.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_nPolls > polls; });
}

void CStatusReader::Words(uint32_t* words) const
{
    for (int i = 0; i < status::kStatusWordCount; ++i)
        words[i] = LoadCardStatus(i);
}

uint32_t CStatusReader::Run()
{
    while (!m_bStop) {
        for (int i = 0; i < status::kStatusWordCount; ++i)
            StoreCardStatus(i, status::ReadStatusWord(i));
        {
            std::lock_guard<std::mutex> lock(m_lock);
            ++m_nPolls;
        }
        m_polled.notify_all();
        // The poll period; without the event (it could not be created) a
        // plain sleep in short steps, so that a stop still ends it at once.
        if (plat::WaitForEvent(g_hStatusEvent, kPollPeriodMs) == plat::kWaitFailed) {
            for (uint32_t slept = 0; slept < kPollPeriodMs && !m_bStop; slept += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (g_hStatusEvent)
            plat::ResetEvent(g_hStatusEvent);
    }
    return 0;
}

} // namespace session
