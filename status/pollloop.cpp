#include "status/pollloop.h"

#include "cardlib/cardstatus.h"
#include "cardlib/regdump.h"
#include "cardlib/session.h"
#include "platform/event.h"
#include "status/displaypost.h"
#include "status/statusword.h"

#include <chrono>

namespace status {

std::atomic<bool> g_bPollStop{false};

namespace {

constexpr uint32_t kPollPeriodMs = 400;

void SleepPollPeriod()
{
    for (uint32_t slept = 0; slept < kPollPeriodMs && !g_bPollStop; slept += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

CPollLoop::~CPollLoop()
{
    if (Running()) {
        Stop();
        Join();
    }
}

bool CPollLoop::Start(const PollTargets& targets, const PollerProfile& profile)
{
    if (m_loop.Running())
        return false;
    m_targets = targets;
    m_profile = profile;
    m_bTick = false;
    g_bPollStop = false;
    return m_loop.Start([this] { return Loop(); }, m_profile.loopPriority);
}

void CPollLoop::Stop()
{
    g_bPollStop = true;
}

void CPollLoop::Join()
{
    m_loop.Join();
}

bool CPollLoop::Running() const
{
    return m_loop.Running();
}

uint32_t CPollLoop::Loop()
{
    while (!g_bPollStop) {
        if (plat::WaitForEvent(g_hStatusEvent, kPollPeriodMs) == plat::kWaitFailed)
            SleepPollPeriod();
        if (g_bPollStop)
            break;
        // The previous poll's tasks end before this poll's start.
        m_taskA.Join();
        m_taskB.Join();
        m_taskA.Run([this] { StreamATask(); }, plat::ThreadPriority::Normal);
        m_taskB.Run([this] { StreamBTask(); }, plat::ThreadPriority::Normal);
        plat::ResetEvent(g_hStatusEvent);
    }
    m_taskA.Join();
    m_taskB.Join();
    return 1;
}

void CPollLoop::StreamATask()
{
    StepHeartbeat(m_bTick);
    for (int i = 0; i < kStatusWordCount; ++i) {
        if (m_profile.stopCheckBeforeRead && g_bPollStop)
            return;
        StoreCardStatus(i, ReadStatusWord(i));
    }
    // A failed snapshot beeps and leaves the dump; the passes still run.
    SnapshotRegisters();
    uint32_t words[kStatusWordCount];
    for (int i = 0; i < kStatusWordCount; ++i)
        words[i] = LoadCardStatus(i);
    PostStreamDisplay(m_targets, DecodeStreamA(words, m_profile));
}

void CPollLoop::StreamBTask()
{
    const int count = m_profile.streamBWordCount < kStatusWordCount ? m_profile.streamBWordCount
                                                                    : kStatusWordCount;
    for (int i = 0; i < count; ++i) {
        if (m_profile.stopCheckBeforeRead && g_bPollStop)
            return;
        StoreCardStatus(i, ReadStatusWord(i));
    }
    uint32_t words[kStatusWordCount];
    for (int i = 0; i < kStatusWordCount; ++i)
        words[i] = LoadCardStatus(i);
    PostStreamDisplay(m_targets, DecodeStreamB(words, m_profile));
}

} // namespace status
