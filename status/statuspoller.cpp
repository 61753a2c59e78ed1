#include "status/statuspoller.h"

#include "cardlib/cardstatus.h"
#include "cardlib/regdump.h"
#include "cardlib/session.h"
#include "platform/event.h"
#include "status/displaypost.h"
#include "status/statusword.h"

#include <chrono>

namespace status {

namespace {

constexpr uint32_t kPollPeriodMs = 400;

// The poll period when the status event cannot be waited on: the same 400 ms,
// slept in short steps so that a stop request still ends the wait at once.
void SleepPollPeriod(const std::atomic<bool>& stop)
{
    for (uint32_t slept = 0; slept < kPollPeriodMs && !stop; slept += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void CopyStatusWords(uint32_t* words)
{
    for (int i = 0; i < kStatusWordCount; ++i)
        words[i] = LoadCardStatus(i);
}

} // namespace

CStatusPoller::CStatusPoller(const PollTargets& targets, const PollerProfile& profile)
    : m_targets(targets)
    , m_profile(profile)
{
    m_bStop = false;
    m_bTick = false;
    m_bStarted = m_thread.Start([this] { return Run(); }, plat::ThreadPriority::Lowest, "vorn poller");
}

CStatusPoller::~CStatusPoller()
{
    Stop();
    Join();
}

void CStatusPoller::Stop()
{
    m_bStop = true;
}

void CStatusPoller::Join()
{
    m_thread.Join();
}

uint32_t CStatusPoller::Run()
{
    while (!m_bStop) {
        if (plat::WaitForEvent(g_hStatusEvent, kPollPeriodMs) == plat::kWaitFailed)
            SleepPollPeriod(m_bStop);
        if (m_bStop)
            break;
        for (int i = 0; i < kStatusWordCount; ++i)
            StoreCardStatus(i, ReadStatusWord(i));
        UpdateStreamA();
        UpdateStreamB();
        plat::ResetEvent(g_hStatusEvent);
    }
    return 0;
}

uint32_t CStatusPoller::ReadStatusWord(int index)
{
    return status::ReadStatusWord(index);
}

void CStatusPoller::UpdateStreamA()
{
    StepHeartbeat(m_bTick);
    // A failed snapshot beeps and leaves the dump; the passes still run.
    SnapshotRegisters();
    uint32_t words[kStatusWordCount];
    CopyStatusWords(words);
    PostStreamDisplay(m_targets, DecodeStreamA(words, m_profile));
}

void CStatusPoller::UpdateStreamB()
{
    uint32_t words[kStatusWordCount];
    CopyStatusWords(words);
    PostStreamDisplay(m_targets, DecodeStreamB(words, m_profile));
}

} // namespace status
