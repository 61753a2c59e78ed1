// The interrupt monitor: report decoding, the actions per interrupt event,
// its stop through IntEventDmaError, a failed wait, and ReadIntMailBox.
#include "cardlib/tests/dmafixture.h"

#include "cardlib/intmonitor.h"
#include "cardlib/session.h"
#include "control/controlbits.h"
#include "platform/beep.h"
#include "platform/event.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace cardlibtest {
namespace {

using namespace std::chrono_literals;

class MonitorTest : public CSessionTest {
protected:
    // Waits until the monitor thread sleeps in its wait.
    void WaitUntilMonitorWaits()
    {
        for (int i = 0; i < 200 && plat::EventWaiterCount(g_hIntEvents[0]) == 0; ++i)
            std::this_thread::sleep_for(5ms);
        ASSERT_GT(plat::EventWaiterCount(g_hIntEvents[0]), 0u);
    }
};

struct ReportCase {
    const char* name;
    uint32_t report;
    bool a;
    bool b;
};

class ReportTest : public MonitorTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ReportTest, ReportSetsTheFlagsAndOnlyAReadyReportActs)
{
    const ReportCase& c = GetParam();
    CInterruptMonitor monitor;
    monitor.m_bStreamAReady = !c.a;
    monitor.m_bStreamBReady = !c.b;
    m_dlg.AssignAndSend(ControlWord::IntCsr, 0x5F00);
    ClearRequests();

    monitor.HandleReport(c.report);
    EXPECT_EQ(monitor.m_bStreamAReady, c.a);
    EXPECT_EQ(monitor.m_bStreamBReady, c.b);
    const bool acts = c.a || c.b;
    EXPECT_EQ(plat::WaitForEvent(g_hDataReady, 0) == 0, acts);
    EXPECT_EQ(m_dlg.Shadow(ControlWord::IntCsr), acts ? 0x4F00u : 0x5F00u);
    EXPECT_EQ(Icsr() & 0xDF1F, acts ? 0x4F00u : 0x5F00u);
    EXPECT_EQ(Requests().size(), acts ? 1u : 0u) << "one ICSR write when it acts, none otherwise";
}

INSTANTIATE_TEST_SUITE_P(
    Reports, ReportTest,
    ::testing::Values(ReportCase{"StreamA", 0x14000000, true, false},
                      ReportCase{"StreamB", 0x24000000, false, true},
                      ReportCase{"BothStreams", 0x34000000, true, true},
                      ReportCase{"WithoutReadyBit", 0x10000000, false, false},
                      ReportCase{"ReadyBitAlone", 0x04000000, false, false},
                      ReportCase{"LowBytesOnly", 0x00FFFFFF, false, false}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return info.param.name; });

TEST_F(MonitorTest, CardReportThroughTheInterruptWakesTheWorkerAndBeeps)
{
    StartMonitor();
    m_dlg.AssignAndSend(ControlWord::IntCsr, 0x5F00);
    m_card->CardWriteIncomingMailboxByte(4, 3, 0x34);
    ASSERT_EQ(plat::WaitForEvent(g_hDataReady, 5000), 0u);
    EXPECT_TRUE(m_monitor->m_bStreamAReady);
    EXPECT_TRUE(m_monitor->m_bStreamBReady);
    // The interrupt is off before g_hDataReady is set.
    EXPECT_EQ(m_dlg.Shadow(ControlWord::IntCsr), 0x4F00u);
    EXPECT_EQ(Icsr() & 0xDF1F, 0x4F00u);
    for (int i = 0; i < 200 && plat::RecordedBeeps().empty(); ++i)
        std::this_thread::sleep_for(5ms);
    const auto beeps = plat::RecordedBeeps();
    ASSERT_EQ(beeps.size(), 1u);
    EXPECT_EQ(beeps[0].frequency, 1500u);
    EXPECT_EQ(beeps[0].durationMs, 100u);
    EXPECT_TRUE(m_dlg.Texts(IDC_ERRORLINE).empty());
}

struct EventCase {
    const char* name;
    int index;
    const char* message;            // nullptr: none
    plat::EventHandle* relayed;     // the session event it sets, or nullptr
};

class MonitorEventTest : public MonitorTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(MonitorEventTest, EachEventHasItsAction)
{
    const EventCase& c = GetParam();
    StartMonitor();
    WaitUntilMonitorWaits();
    plat::SetEvent(g_hIntEvents[c.index]);
    if (c.relayed) {
        EXPECT_EQ(plat::WaitForEvent(*c.relayed, 5000), 0u);
    } else {
        for (int i = 0; i < 400 && m_dlg.Texts(IDC_ERRORLINE).empty(); ++i)
            std::this_thread::sleep_for(5ms);
    }
    StopMonitor();
    if (c.message)
        EXPECT_EQ(m_dlg.Texts(IDC_ERRORLINE), std::vector<std::string>{c.message});
    else
        EXPECT_TRUE(m_dlg.Texts(IDC_ERRORLINE).empty());
    EXPECT_TRUE(plat::RecordedBeeps().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Events, MonitorEventTest,
    ::testing::Values(
        EventCase{"DmaError", IntEventDmaError, "Interrupt:AMCC Error interrupt received", nullptr},
        EventCase{"FifoReadDone", IntEventFifoReadDone, nullptr, &g_hFifoReadDone},
        EventCase{"FifoWriteDone", IntEventFifoWriteDone, nullptr, &g_hFifoWriteDone},
        EventCase{"MailboxOut", IntEventMailboxOut, "Interrupt:MailboxWrite interrupt received",
                  nullptr}),
    [](const ::testing::TestParamInfo<EventCase>& info) { return info.param.name; });

TEST_F(MonitorTest, StopWakesOnTheDmaErrorEventWithoutItsMessage)
{
    StartMonitor();
    WaitUntilMonitorWaits();
    m_monitor->Stop();
    plat::SetEvent(g_hIntEvents[IntEventDmaError]);
    m_monitor->Join();
    EXPECT_FALSE(m_monitor->Running());
    EXPECT_TRUE(m_dlg.Texts(IDC_ERRORLINE).empty());
}

TEST_F(MonitorTest, FailedMailboxReadIsHandledAsAnEmptyReportAndStillBeeps)
{
    CInterruptMonitor monitor;
    monitor.m_bStreamAReady = true;
    m_card->SetRefusedRequestError(5);
    monitor.HandleEvent(IntEventMailboxIn);
    m_card->SetRefusedRequestError(0);
    EXPECT_EQ(m_dlg.Texts(IDC_ERRORLINE), std::vector<std::string>{"ReadIntMailBox() failed 5"});
    EXPECT_FALSE(monitor.m_bStreamAReady);
    EXPECT_EQ(plat::WaitForEvent(g_hDataReady, 0), plat::kWaitTimeout);
    ASSERT_EQ(plat::RecordedBeeps().size(), 1u);
}

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

TEST_F(MonitorTest, FailedWaitNeitherSpinsNorActsAndEndsOnStop)
{
    // A monitor of a session that never made its interrupt events.
    plat::EventHandle saved[kIntEventCount];
    for (int i = 0; i < kIntEventCount; ++i) {
        saved[i] = g_hIntEvents[i];
        g_hIntEvents[i] = 0;
    }
    CInterruptMonitor monitor;
    const double cpuBefore = ProcessCpuSeconds();
    ASSERT_TRUE(monitor.Start());
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(monitor.Running());
    EXPECT_LT(ProcessCpuSeconds() - cpuBefore, 0.15) << "the failed wait must not spin";
    const auto stopAt = std::chrono::steady_clock::now();
    monitor.Stop();
    monitor.Join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 1s);
    EXPECT_TRUE(m_dlg.All().empty());
    EXPECT_TRUE(plat::RecordedBeeps().empty());
    for (int i = 0; i < kIntEventCount; ++i)
        g_hIntEvents[i] = saved[i];
}

TEST_F(MonitorTest, ReadIntMailBoxListOnTheMonitorsHandle)
{
    m_card->CardWriteIncomingMailbox(4, 0x00123456);
    uint32_t value = 0;
    EXPECT_EQ(ReadIntMailBox(4, &value), 0u);
    EXPECT_EQ(value, 0x00123456u);
    const auto requests = Requests(drv::kIoctlProcessList);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].device, g_hIntDevice);
    const uint32_t address = g_dwRegisterBase + 0x1C;
    std::vector<drv::ControlItem> expected = {
        {0x00010001, 0x00040001, 0},
        {9, address, 0},
        {0x00010003, 0x000D0000, 0x00004000},
        {0x0001001A, address, 0x0004001C},
    };
    for (const drv::ControlItem& item : TextItems("Read MailBox register 0x%X\n", 3))
        expected.push_back(item);
    expected.push_back({0x00010003, 0x000D0000, 0x00001000});
    expected.push_back({0x0001001A, 0, 0x00040010});
    for (const drv::ControlItem& item : TextItems("Read data 0X%X\n", 2))
        expected.push_back(item);
    EXPECT_TRUE(SameList(expected, ItemsOf(requests[0].out)));
}

} // namespace
} // namespace cardlibtest
