// The poller threads: CStatusPoller's heartbeat and stop, and the two-task
// poll loop of VORNInterrupt and VORNCommand with g_bPollStop.
#include "cardlib/maindlg.h"
#include "control/controlbits.h"
#include "control/controlids.h"
#include "driver/device.h"
#include "status/pollloop.h"
#include "status/statusids.h"
#include "status/tests/statusfixture.h"

#include <algorithm>
#include <atomic>
#include <map>

using namespace status;

namespace {

class PollThreadTest : public vorntest::StatusFixture {
protected:
    std::vector<std::string> Heartbeats() { return m_session.MainDlg().Texts(IDC_HEARTBEAT); }

    // Wakes the poller until n heartbeats have been shown.
    bool WaitForHeartbeats(size_t n)
    {
        return WaitFor([&] { return Heartbeats().size() >= n; },
                       [] { plat::SetEvent(g_hStatusEvent); });
    }

    static void ExpectAlternating(const std::vector<std::string>& beats)
    {
        for (size_t i = 0; i < beats.size(); ++i)
            EXPECT_EQ(beats[i], i % 2 == 0 ? "tick" : "tock") << "heartbeat " << i;
    }
};

TEST_F(PollThreadTest, HeartbeatAlternatesAndStartsWithTickAfterEachOpen)
{
    for (int session = 0; session < 2; ++session) {
        m_session.MainDlg().Clear();
        CStatusPoller poller(Targets());
        ASSERT_TRUE(poller.Started());
        ASSERT_TRUE(WaitForHeartbeats(3));
        poller.Stop();
        plat::SetEvent(g_hStatusEvent);
        poller.Join();
        plat::ResetEvent(g_hStatusEvent);
        ExpectAlternating(Heartbeats());
    }
}

TEST_F(PollThreadTest, StoppedPollerSendsNoMoreRequests)
{
    CStatusPoller poller(Targets());
    ASSERT_TRUE(WaitForHeartbeats(1));
    poller.Stop();
    plat::SetEvent(g_hStatusEvent);
    poller.Join();
    const size_t requests = m_session.Card().MailboxWrites(1).size();
    EXPECT_EQ(requests % 12, 0u);   // whole polls only
    const size_t beats = Heartbeats().size();
    FlushUi();
    EXPECT_EQ(m_session.Card().MailboxWrites(1).size(), requests);
    EXPECT_EQ(Heartbeats().size(), beats);
}

TEST_F(PollThreadTest, PollerThreadShowsThePollOnTheDialogs)
{
    m_session.Card().SetStatusWord(1, 0, 1u << 8);
    m_session.Card().SetStatusWord(3, 5, CW2_A_INHIBIT);
    CStatusPoller poller(Targets());
    EXPECT_TRUE(WaitFor([&] { return LedState(IDC_LED_A_HALF) == LedGreen; },
                        [] { plat::SetEvent(g_hStatusEvent); }));
    EXPECT_TRUE(WaitFor([&] { return m_controlDlg.IsChecked(control::IDC_A_OUTPUT_INHIBIT); }));
    poller.Stop();
    plat::SetEvent(g_hStatusEvent);
    poller.Join();
}

// The two-task loop: one poll's requests per profile.
struct LoopCase {
    const char* name;
    const PollerProfile* profile;
    size_t requestsPerPoll;   // stream A task 12, stream B task 10 or 12
};

std::ostream& operator<<(std::ostream& out, const LoopCase& c)
{
    return out << c.name;
}

class PollLoopTest : public PollThreadTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(PollLoopTest, OnePollRunsBothTasksThenStops)
{
    const LoopCase& c = GetParam();
    m_session.Card().SetStatusWord(1, 0, (1u << 8) | (1u << 9));
    CPollLoop loop;
    ASSERT_TRUE(loop.Start(Targets(), *c.profile));
    EXPECT_FALSE(loop.Start(Targets(), *c.profile));   // one loop per session

    plat::SetEvent(g_hStatusEvent);
    // Both tasks' displays arrive; the next poll is 400 ms away.
    const int half = c.profile->halfLedRed ? LedRed : LedGreen;
    EXPECT_TRUE(WaitFor([&] {
        return m_session.Card().MailboxWrites(1).size() >= c.requestsPerPoll &&
               LedState(IDC_LED_A_HALF) == half && LedState(IDC_LED_B_HALF) == half;
    }));
    loop.Stop();
    plat::SetEvent(g_hStatusEvent);
    loop.Join();
    EXPECT_FALSE(loop.Running());
    EXPECT_TRUE(g_bPollStop);

    // Each status word's request appears once per task that reads it.
    std::map<uint32_t, int> perRequest;
    for (uint32_t request : m_session.Card().MailboxWrites(1))
        ++perRequest[request];
    EXPECT_EQ(m_session.Card().MailboxWrites(1).size(), c.requestsPerPoll);
    for (int index = 0; index < kStatusWordCount; ++index) {
        const int expected = index < static_cast<int>(c.requestsPerPoll) - 12 ? 2 : 1;
        EXPECT_EQ(perRequest[StatusWordAt(index).request], expected) << "status word " << index;
    }
    EXPECT_EQ(Heartbeats(), (std::vector<std::string>{"tick"}));

    // Open, Close, Open: a new loop starts, its heartbeat with "tick" again.
    m_session.MainDlg().Clear();
    ASSERT_TRUE(loop.Start(Targets(), *c.profile));
    EXPECT_FALSE(g_bPollStop);
    ASSERT_TRUE(WaitForHeartbeats(2));
    loop.Stop();
    plat::SetEvent(g_hStatusEvent);
    loop.Join();
    ExpectAlternating(Heartbeats());
}

const LoopCase kLoopCases[] = {
    {"Interrupt", &kInterruptPollerProfile, 24},
    {"Command", &kCommandPollerProfile, 22},
};

INSTANTIATE_TEST_SUITE_P(PollLoop, PollLoopTest, ::testing::ValuesIn(kLoopCases),
                         [](const auto& info) { return std::string(info.param.name); });

// g_bPollStop set while the poll's tasks read: VORNInterrupt's tasks end
// before their next read and show nothing; VORNCommand's finish the poll.
struct StopCase {
    const char* name;
    const PollerProfile* profile;
    int fifoLedsAfter;   // the "Full" LEDs: untouched (red) or shown (white)
};

std::ostream& operator<<(std::ostream& out, const StopCase& c)
{
    return out << c.name;
}

class PollStopTest : public PollThreadTest, public ::testing::WithParamInterface<StopCase> {
protected:
    void TearDown() override
    {
        drv::SetRequestObserver({});
        PollThreadTest::TearDown();
    }
};

TEST_P(PollStopTest, StopDuringTheReads)
{
    const StopCase& c = GetParam();
    m_session.Card().SetStatusWord(1, 0, 0);
    std::atomic<int> requests{0};
    drv::SetRequestObserver([&](drv::DeviceHandle, uint32_t, const std::vector<uint8_t>&,
                                const std::vector<uint8_t>&) {
        if (++requests == 3)
            g_bPollStop = true;
    });
    CPollLoop loop;
    ASSERT_TRUE(loop.Start(Targets(), *c.profile));
    plat::SetEvent(g_hStatusEvent);
    ASSERT_TRUE(WaitFor([] { return g_bPollStop.load(); }));
    plat::SetEvent(g_hStatusEvent);
    loop.Join();
    drv::SetRequestObserver({});
    FlushUi();

    EXPECT_EQ(LedState(IDC_LED_A_FULL), c.fifoLedsAfter);
    EXPECT_EQ(LedState(IDC_LED_B_FULL), c.fifoLedsAfter);
    EXPECT_EQ(Heartbeats(), (std::vector<std::string>{"tick"}));   // written before the reads
}

const StopCase kStopCases[] = {
    {"Interrupt", &kInterruptPollerProfile, LedRed},
    {"Command", &kCommandPollerProfile, LedOff},
};

INSTANTIATE_TEST_SUITE_P(PollLoop, PollStopTest, ::testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PollThreadTest, StopRequestBeforeTheWakeEndsTheLoopWithoutAPoll)
{
    CPollLoop loop;
    ASSERT_TRUE(loop.Start(Targets(), kInterruptPollerProfile));
    g_bPollStop = true;
    plat::SetEvent(g_hStatusEvent);
    loop.Join();
    EXPECT_TRUE(m_session.Card().MailboxWrites(1).empty());
    EXPECT_TRUE(Heartbeats().empty());
}

} // namespace
