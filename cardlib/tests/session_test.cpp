// The device session: the session text of a successful open in each
// program's form, every failure row, and a close that releases only what
// exists.
#include "cardlib/tests/cardfixture.h"

#include "cardlib/session.h"
#include "platform/event.h"
#include "platform/lasterror.h"

#include <cstring>
#include <set>

namespace cardlibtest {
namespace {

// The simulated card with a configuration record of our choosing (the
// session text is read from it; no register is touched by OpenDevice).
class CFixedConfigCard : public cardsim::CSimCard {
public:
    drv::CardConfiguration Configuration() const override
    {
        drv::CardConfiguration config;
        config.version1 = 3;
        config.version2 = 7;
        config.portStart[0] = 0xD000;
        config.portLength[0] = 0x40;
        config.portStart[1] = 0xD400;
        config.portLength[1] = 0x80;
        config.memStart[0] = 0xF7000000;
        config.memLength[0] = 0x1000;
        return config;
    }
};

const char kRangeLines[] =
    "Port Range 0 D000 - D040\r\n"
    "Port Range 1 D400 - D480\r\n"
    "Port Range 2 0 - 0\r\n"
    "Port Range 3 0 - 0\r\n"
    "Port Range 4 0 - 0\r\n"
    "Port Range 5 0 - 0\r\n"
    "Memo Range 0 F7000000 - F7001000\r\n"
    "Memo Range 1 0 - 0\r\n"
    "Memo Range 2 0 - 0\r\n"
    "Memo Range 3 0 - 0\r\n"
    "Memo Range 4 0 - 0\r\n"
    "Memo Range 5 0 - 0\r\n";

class SessionTest : public CCardTest {
protected:
    void SetUp() override
    {
        CCardTest::SetUp();
        m_fixedCard = std::make_shared<CFixedConfigCard>();
        InstallCard(m_fixedCard);
    }

    // Refuses requests of one code with error, accepts all others.
    void RefuseCode(uint32_t code, uint32_t error)
    {
        OnRequest([this, code, error](const CapturedRequest& request) {
            m_fixedCard->SetRefusedRequestError(request.code == code ? error : 0);
        });
    }

    std::shared_ptr<CFixedConfigCard> m_fixedCard;
};

struct ProfileCase {
    const char* name;
    cardlib::CardLibProfile profile;
    bool textAfterVersion;
    const char* bufferLineEnd;
};

class SessionTextTest : public SessionTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(SessionTextTest, SuccessfulOpenShowsTheWholeSessionText)
{
    const ProfileCase& c = GetParam();
    cardlib::g_cardLibProfile = c.profile;
    ASSERT_EQ(OpenDevice(), 0u);

    ASSERT_GE(g_DmaBuffer.size, 0x10000u);
    const std::string full = std::string("Version 3 - 7\r\n") + kRangeLines + "Buffer Size " +
                             std::to_string(g_DmaBuffer.size) + c.bufferLineEnd;
    std::vector<std::string> expected;
    if (c.textAfterVersion)
        expected.push_back("Version 3 - 7\r\n");
    expected.push_back(full);
    EXPECT_EQ(m_dlg.Texts(IDC_SESSIONINFO), expected);
    EXPECT_TRUE(m_dlg.Texts(IDC_ERRORLINE).empty());

    EXPECT_EQ(g_dwRegisterBase, 0xD000u);
    EXPECT_TRUE(g_bDmaBufferAllocated);
    EXPECT_TRUE(g_bIsrInstalled);
    const std::set<drv::DeviceHandle> handles{g_hDevice, g_hStatusDevice, g_hIntDevice, g_hDmaDevice};
    EXPECT_EQ(handles.size(), 4u) << "four independent handles";
    EXPECT_EQ(handles.count(drv::kInvalidDeviceHandle), 0u);
    EXPECT_EQ(handles.count(0), 0u);
    for (plat::EventHandle event : g_hIntEvents) {
        ASSERT_TRUE(plat::IsEvent(event));
        EXPECT_EQ(plat::WaitForEvent(event, 0), plat::kWaitTimeout) << "not signalled after open";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, SessionTextTest,
    ::testing::Values(ProfileCase{"Record", cardlib::kRecordingProfile, true, "\r\n"},
                      ProfileCase{"Replay", cardlib::kReplayProfile, false, "\r\n"},
                      ProfileCase{"InterruptAndCommand", cardlib::kTestAndCommandProfile, false, ""}),
    [](const ::testing::TestParamInfo<ProfileCase>& info) { return info.param.name; });

TEST_F(SessionTest, AutoResetInterruptEventsReleaseOneWaitPerSignal)
{
    OpenSession();
    plat::SetEvent(g_hIntEvents[IntEventMailboxIn]);
    EXPECT_EQ(plat::WaitForEvent(g_hIntEvents[IntEventMailboxIn], 0), 0u);
    EXPECT_EQ(plat::WaitForEvent(g_hIntEvents[IntEventMailboxIn], 0), plat::kWaitTimeout);
}

TEST_F(SessionTest, NoCardReportsErrorTwoAndCloseStillRunsEveryStep)
{
    InstallCard(nullptr);
    EXPECT_EQ(OpenDevice(), 2u);
    EXPECT_EQ(m_dlg.Texts(IDC_SESSIONINFO),
              std::vector<std::string>{"Could not open DAVUR1 Device 2\r\n"});
    for (plat::EventHandle event : g_hIntEvents)
        EXPECT_EQ(event, 0u);
    EXPECT_FALSE(g_bDmaBufferAllocated);
    EXPECT_FALSE(g_bIsrInstalled);

    ClearRequests();
    EXPECT_EQ(CloseDevice(), 0u);
    EXPECT_EQ(StdOutText().rfind("DisableAmccInterrupts() failed 0x", 0), 0u) << StdOutText();
    EXPECT_TRUE(Requests(drv::kIoctlFreeDma).empty());
    EXPECT_TRUE(Requests(drv::kIoctlSingleItem).empty());
    EXPECT_EQ(g_hDevice, 0);
    EXPECT_EQ(g_hStatusDevice, 0);
    EXPECT_EQ(g_hIntDevice, 0);
    EXPECT_EQ(g_hDmaDevice, 0);
}

TEST_F(SessionTest, OpenDeviceHandleNamesUnitZero)
{
    const drv::DeviceHandle handle = OpenDeviceHandle("VORN", 0, true);
    EXPECT_NE(handle, drv::kInvalidDeviceHandle);
    drv::CloseDeviceHandle(handle);
    EXPECT_EQ(OpenDeviceHandle("VORN", 1, true), drv::kInvalidDeviceHandle) << "no card at unit 1";
    EXPECT_EQ(plat::GetLastError(), 2u);
}

struct FailureCase {
    const char* name;
    uint32_t refusedCode;
    uint32_t error;
    cardlib::CardLibProfile profile;
    uint32_t result;
    std::vector<std::string> sessionInfo;
    std::vector<std::string> errorLine;
    bool eventsExist;
    bool bufferAllocated;
};

class SessionFailureTest : public SessionTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SessionFailureTest, FailedStepIsReportedAndCloseReleasesOnlyWhatExists)
{
    const FailureCase& c = GetParam();
    cardlib::g_cardLibProfile = c.profile;
    RefuseCode(c.refusedCode, c.error);
    EXPECT_EQ(OpenDevice(), c.result);
    std::vector<std::string> sessionInfo = c.sessionInfo;
    for (std::string& text : sessionInfo)
        if (const size_t at = text.find("%BUF%"); at != std::string::npos)
            text.replace(at, 5, std::to_string(g_DmaBuffer.size));
    EXPECT_EQ(m_dlg.Texts(IDC_SESSIONINFO), sessionInfo);
    EXPECT_EQ(m_dlg.Texts(IDC_ERRORLINE), c.errorLine);
    EXPECT_EQ(g_bDmaBufferAllocated, c.bufferAllocated);
    EXPECT_FALSE(g_bIsrInstalled);
    plat::EventHandle events[kIntEventCount];
    for (int i = 0; i < kIntEventCount; ++i) {
        events[i] = g_hIntEvents[i];
        EXPECT_EQ(plat::IsEvent(events[i]), c.eventsExist) << "event " << i;
    }

    OnRequest({});
    m_fixedCard->SetRefusedRequestError(0);
    ClearRequests();
    EXPECT_EQ(CloseDevice(), 0u);
    EXPECT_EQ(Requests(drv::kIoctlFreeDma).size(), c.bufferAllocated ? 1u : 0u);
    EXPECT_TRUE(Requests(drv::kIoctlSingleItem).empty()) << "no interrupt list to stop";
    EXPECT_FALSE(g_bDmaBufferAllocated);
    for (int i = 0; i < kIntEventCount; ++i) {
        EXPECT_FALSE(plat::IsEvent(events[i]));
        EXPECT_EQ(g_hIntEvents[i], 0u);
    }
    EXPECT_EQ(g_hDevice, 0);
    EXPECT_EQ(g_hDmaDevice, 0);
}

const std::string kVersionLine = "Version 3 - 7\r\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, SessionFailureTest,
    ::testing::Values(
        FailureCase{"ConfigurationRefused", drv::kIoctlGetConfiguration, 5,
                    cardlib::kRecordingProfile, 5,
                    {"WinRTGetFullConfiguration failed 5\r\n"}, {}, false, false},
        FailureCase{"DmaBufferRefused", drv::kIoctlAllocateDma, 12, cardlib::kRecordingProfile, 12,
                    {kVersionLine}, {"Error allocating DMA buffer "}, true, false},
        FailureCase{"DmaBufferRefusedWithNumber", drv::kIoctlAllocateDma, 12,
                    cardlib::kTestAndCommandProfile, 12, {}, {"Error allocating DMA buffer 12"},
                    true, false},
        FailureCase{"InterruptListRefused", drv::kIoctlSetInterruptList, 5,
                    cardlib::kTestAndCommandProfile, 1119,
                    {"Version 3 - 7\r\n" + std::string(kRangeLines) + "Buffer Size %BUF%"},
                    {"Error with ISR, error code 5", "SetUpAmccIsr failed"}, true, true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(SessionTest, CloseStopsTheListAndFreesTheBufferAsAllocated)
{
    OpenSession();
    const drv::DmaBufferInfo buffer = g_DmaBuffer;
    const drv::DeviceHandle device = g_hDevice;
    ClearRequests();
    EXPECT_EQ(CloseDevice(), 0u);

    const std::vector<CapturedRequest> requests = Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].code, drv::kIoctlProcessList) << "interrupts disabled first";
    EXPECT_EQ(requests[1].code, drv::kIoctlSingleItem);
    EXPECT_TRUE(SameList({{0x00010016, 0, 0}}, ItemsOf(requests[1].in)));
    EXPECT_EQ(requests[2].code, drv::kIoctlFreeDma);
    ASSERT_EQ(requests[2].in.size(), sizeof(buffer));
    EXPECT_EQ(std::memcmp(requests[2].in.data(), &buffer, sizeof(buffer)), 0);
    for (const CapturedRequest& request : requests)
        EXPECT_EQ(request.device, device);
    EXPECT_FALSE(g_bIsrInstalled);
    EXPECT_FALSE(g_bDmaBufferAllocated);
    EXPECT_EQ(DmaBufferBytes(), nullptr);
}

TEST_F(SessionTest, FailedBufferReleaseIsReportedAndCloseGoesOn)
{
    OpenSession();
    const plat::EventHandle event = g_hIntEvents[0];
    RefuseCode(drv::kIoctlFreeDma, 5);
    EXPECT_EQ(CloseDevice(), 0u);
    EXPECT_EQ(m_dlg.Last(IDC_ERRORLINE), "WinRTDMAFreeBuffer() failed 5");
    EXPECT_FALSE(g_bDmaBufferAllocated);
    EXPECT_FALSE(plat::IsEvent(event));
    EXPECT_EQ(g_hIntDevice, 0);
}

} // namespace
} // namespace cardlibtest
