// The interrupt service list of the card access library (74 items) on the
// fake card: acknowledgement, the bit-to-event mapping, interrupts that are
// not the card's, merging into one deferred run, masking of a line nobody
// acknowledges, the stop item and the handle that installed the list.
#include "driver/interruptservice.h"
#include "driver/tests/driverfixture.h"
#include "driver/tests/listbuilder.h"
#include "platform/testing/tracecapture.h"
#include "platform/event.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

namespace drvtest {
namespace {

using namespace drv;
using plat::testing::CTraceCapture;

constexpr uint32_t kWait = 5000;   // ms; only reached when the driver is broken
constexpr uint32_t kEnables = 0x0F001000;   // bits 24-31 and the incoming-mailbox enable

class InterruptListTest : public CDriverFixture {
protected:
    void SetUp() override
    {
        CDriverFixture::SetUp();
        for (plat::EventHandle& event : m_events) {
            event = plat::CreateEvent(false);
            ASSERT_NE(event, 0u);
        }
        m_list = BuildInterruptServiceList(m_events);
        m_card->SetRegister(kIcsr, kEnables);
    }

    void TearDown() override
    {
        CDriverFixture::TearDown();
        for (plat::EventHandle event : m_events)
            plat::CloseEvent(event);
    }

    uint32_t Install() { return InstallInterruptList(m_list); }

    // Which of the five events are signalled now (consumes them).
    std::vector<int> SignalledEvents()
    {
        std::vector<int> signalled;
        for (int i = 0; i < 5; ++i) {
            if (plat::WaitForEvent(m_events[i], 0) == 0)
                signalled.push_back(i);
        }
        return signalled;
    }

    // Waits until the ICSR status bits read clear on the card.
    bool WaitStatusClear()
    {
        for (int i = 0; i < 5000; ++i) {
            if ((m_card->Register(kIcsr) & kIcsrStatusBits) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    std::vector<PortAccess> IcsrWrites() const
    {
        std::vector<PortAccess> writes;
        for (const PortAccess& access : m_card->Accesses()) {
            if (access.write && access.address == kPortBase + kIcsr)
                writes.push_back(access);
        }
        return writes;
    }

    plat::EventHandle m_events[5] = {};
    std::vector<ControlItem> m_list;
};

TEST_F(InterruptListTest, IsTheLibrarySizeAndInstallationRunsItsFirstPartOnce)
{
    ASSERT_EQ(m_list.size(), 74u);
    m_list[5].value = 0x00123456;   // variable 5: cleared by items 6 to 8 at installation
    ASSERT_EQ(Install(), 0u);
    EXPECT_EQ(m_list[5].value, 0u) << "the list is written back after its installation part";
    EXPECT_EQ(m_card->AccessCount(), 0u) << "installation reads no register";
}

TEST_F(InterruptListTest, AcknowledgesTheStatusBitsAndSignalsTheirEvent)
{
    ASSERT_EQ(Install(), 0u);
    m_card->RaiseStatus(0x00020000);   // incoming mailbox
    ASSERT_EQ(plat::WaitForEvent(m_events[3], kWait), 0u);
    EXPECT_EQ(m_card->Register(kIcsr), kEnables) << "status cleared, enables and bits 24-31 kept";
    const std::vector<PortAccess> writes = IcsrWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].value, (kEnables | 0x00020000) & 0xFF3FDF1F);
    EXPECT_FALSE(m_card->Line());
    EXPECT_TRUE(SignalledEvents().empty());
}

struct BitsCase {
    const char* name;
    uint32_t bits;
    std::vector<int> events;
};

void PrintTo(const BitsCase& c, std::ostream* os) { *os << c.name; }

class InterruptBitsTest : public InterruptListTest, public ::testing::WithParamInterface<BitsCase> {};

TEST_P(InterruptBitsTest, SignalsTheEventsOfItsBits)
{
    const BitsCase& c = GetParam();
    SetTraceLevel(0);   // keep the DMA error line out of the output
    ASSERT_EQ(Install(), 0u);
    m_card->RaiseStatus(c.bits);
    // The deferred part ends with the highest event it signals; wait for it,
    // then look at all five.
    ASSERT_EQ(plat::WaitForEvent(m_events[c.events.back()], kWait), 0u);
    ASSERT_TRUE(WaitStatusClear());
    std::vector<int> signalled = SignalledEvents();
    signalled.push_back(c.events.back());
    std::sort(signalled.begin(), signalled.end());
    EXPECT_EQ(signalled, c.events);
}

INSTANTIATE_TEST_SUITE_P(
    Interrupts, InterruptBitsTest,
    ::testing::Values(BitsCase{"OutgoingMailbox", 0x00010000, {4}},
                      BitsCase{"IncomingMailbox", 0x00020000, {3}},
                      BitsCase{"ReadTransferDone", 0x00040000, {1}},
                      BitsCase{"WriteTransferDone", 0x00080000, {2}},
                      BitsCase{"BothTransfersDone", 0x000C0000, {1, 2}},
                      BitsCase{"AbortBit20", 0x00100000, {0}},
                      BitsCase{"AbortBit21", 0x00200000, {0}},
                      BitsCase{"AbortAndCompletion", 0x00240000, {0, 1}},
                      BitsCase{"Everything", 0x003F0000, {0, 1, 2, 3, 4}}),
    [](const ::testing::TestParamInfo<BitsCase>& info) { return std::string(info.param.name); });

TEST_F(InterruptListTest, DmaErrorLineAtLevelOne)
{
    CTraceCapture trace;
    ASSERT_EQ(Install(), 0u);
    m_card->RaiseStatus(0x00200000);
    ASSERT_EQ(plat::WaitForEvent(m_events[0], kWait), 0u);
    EXPECT_EQ(trace.Count("VORN0: [1] Got DMA error, error 0x200000"), 1u);
    EXPECT_EQ(trace.Count("Enter ISR"), 0u) << "level 4 is not shown at the default level";
}

TEST_F(InterruptListTest, NotOursWritesNothingSignalsNothingAndMasksTheLine)
{
    CTraceCapture trace;
    ASSERT_EQ(Install(), 0u);
    m_card->ForceLine(true);   // another device holds the shared line
    ASSERT_TRUE(trace.WaitFor("interrupt line masked"));
    // Masked: however long the line stays asserted, the routine ran once.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(m_card->IcsrReadCount(), 1u);
    EXPECT_TRUE(IcsrWrites().empty());
    EXPECT_TRUE(SignalledEvents().empty());
    EXPECT_EQ(trace.Count("interrupt line masked"), 1u);

    // Seen low, then asserted again: serviced again, and masked again.
    m_card->ForceLine(false);
    m_card->ForceLine(true);
    for (int i = 0; i < 5000 && trace.Count("interrupt line masked") < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(trace.Count("interrupt line masked"), 2u);
    EXPECT_EQ(m_card->IcsrReadCount(), 2u);

    // A real interrupt after the other device let go is the card's again.
    m_card->ForceLine(false);
    m_card->RaiseStatus(0x00010000);
    EXPECT_EQ(plat::WaitForEvent(m_events[4], kWait), 0u);
}

TEST_F(InterruptListTest, RoutineThatNeverAcknowledgesIsMaskedWithoutSpinning)
{
    // A routine that says "ours" but never clears the status bit.
    CListBuilder list;
    list.Mark(kCmdMarkIsrBody);
    list.Read(kIcsr);
    list.Mark(kCmdMarkIsrAccept);
    list.Mark(kCmdMarkDpcStart);
    CTraceCapture trace;
    ASSERT_EQ(InstallInterruptList(list.Items()), 0u);
    m_card->RaiseStatus(0x00020000);
    ASSERT_TRUE(trace.WaitFor("interrupt line masked"));
    const size_t reads = m_card->IcsrReadCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(m_card->IcsrReadCount(), reads);
    EXPECT_LE(reads, static_cast<size_t>(CInterruptService::kMaxUnacknowledged));
}

TEST_F(InterruptListTest, LineWithNoListInstalledIsMaskedUntilAListComes)
{
    CTraceCapture trace;
    m_card->RaiseStatus(0x00020000);
    ASSERT_TRUE(trace.WaitFor("no interrupt service list is installed"));
    EXPECT_EQ(m_card->AccessCount(), 0u);
    ASSERT_EQ(Install(), 0u);
    EXPECT_EQ(plat::WaitForEvent(m_events[3], kWait), 0u);
    EXPECT_TRUE(WaitStatusClear());
}

TEST_F(InterruptListTest, InterruptsAcceptedBeforeADeferredRunMergeIntoIt)
{
    // Show the deferred part's first and second trace lines at level 1 and
    // hold the first run inside its first line while two more interrupts come.
    m_list[40].value = (1u << 16) | (m_list[40].value & 0xFFFF);
    m_list[49].value = (1u << 16) | (m_list[49].value & 0xFFFF);
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool entered = false, released = false;
    CTraceCapture trace;
    trace.SetHook([&](const std::string& line) {
        if (line.find("Enter Deferred Processing") == std::string::npos)
            return;
        std::unique_lock<std::mutex> lock(gateLock);
        if (entered)
            return;
        entered = true;
        gateChanged.notify_all();
        gateChanged.wait(lock, [&] { return released; });
    });
    ASSERT_EQ(Install(), 0u);

    m_card->RaiseStatus(0x00020000);
    {
        std::unique_lock<std::mutex> lock(gateLock);
        ASSERT_TRUE(gateChanged.wait_for(lock, std::chrono::seconds(5), [&] { return entered; }));
    }
    m_card->RaiseStatus(0x00040000);
    ASSERT_TRUE(WaitStatusClear());
    m_card->RaiseStatus(0x00080000);
    ASSERT_TRUE(WaitStatusClear());
    {
        std::lock_guard<std::mutex> lock(gateLock);
        released = true;
    }
    gateChanged.notify_all();

    ASSERT_TRUE(trace.WaitFor("Processing Interrupt bits 0x0"));
    EXPECT_EQ(IcsrWrites().size(), 3u) << "each interrupt was acknowledged by the routine";
    std::vector<std::string> runs;
    for (const std::string& line : trace.Lines()) {
        if (line.find("Processing Interrupt bits") != std::string::npos)
            runs.push_back(line);
    }
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_NE(runs[0].find("bits 0xE0000"), std::string::npos) << runs[0];
    trace.SetHook({});
    std::vector<int> signalled = SignalledEvents();
    EXPECT_EQ(signalled, (std::vector<int>{1, 2, 3}));
}

TEST_F(InterruptListTest, StopItemEndsTheList)
{
    CTraceCapture trace;
    ASSERT_EQ(Install(), 0u);
    ASSERT_EQ(StopInterrupts(), 0u);
    m_card->RaiseStatus(0x00020000);
    ASSERT_TRUE(trace.WaitFor("no interrupt service list is installed"));
    EXPECT_EQ(m_card->AccessCount(), 0u);
    EXPECT_TRUE(SignalledEvents().empty());
    EXPECT_EQ(StopInterrupts(), 0u) << "stopping with no list in force is no error";
}

TEST_F(InterruptListTest, ClosingTheInstallingHandleStopsIt)
{
    const DeviceHandle other = OpenDevicePath(kUnit0, true);
    const DeviceHandle installer = OpenDevicePath(kUnit0, true);
    ASSERT_EQ(InstallInterruptList(m_list, installer), 0u);

    ASSERT_TRUE(CloseDeviceHandle(other));   // not the installer: the list stays
    m_card->RaiseStatus(0x00020000);
    ASSERT_EQ(plat::WaitForEvent(m_events[3], kWait), 0u);

    CTraceCapture trace;
    ASSERT_TRUE(CloseDeviceHandle(installer));
    m_card->ClearAccesses();
    m_card->RaiseStatus(0x00020000);
    ASSERT_TRUE(trace.WaitFor("no interrupt service list is installed"));
    EXPECT_EQ(m_card->AccessCount(), 0u);
    EXPECT_TRUE(SignalledEvents().empty());
}

TEST_F(InterruptListTest, NewListReplacesTheOld)
{
    ASSERT_EQ(Install(), 0u);
    plat::EventHandle others[5];
    for (plat::EventHandle& event : others)
        event = plat::CreateEvent(false);
    std::vector<ControlItem> second = BuildInterruptServiceList(others);
    ASSERT_EQ(InstallInterruptList(second), 0u);
    m_card->RaiseStatus(0x00020000);
    EXPECT_EQ(plat::WaitForEvent(others[3], kWait), 0u);
    EXPECT_TRUE(SignalledEvents().empty());
    for (plat::EventHandle event : others)
        plat::CloseEvent(event);
}

TEST_F(InterruptListTest, ListReadModifyWriteIsNotSplitByTheRoutine)
{
    ASSERT_EQ(Install(), 0u);
    // The card raises an interrupt right after the list's first ICSR read;
    // the routine must wait until the list is done, so the list's second
    // read still sees the status bit pending.
    m_card->RaiseStatusOnRead(kIcsr, 0x00020000);
    m_card->SetReadDelayMicroseconds(2000);
    CListBuilder list;
    list.Read(kIcsr);
    list.Read(0x00);
    list.Read(0x04);
    list.Read(kIcsr);
    ASSERT_EQ(RunList(list.Items()), 0u);
    m_card->SetReadDelayMicroseconds(0);
    EXPECT_EQ(list.Items()[0].value & kIcsrStatusBits, 0u);
    EXPECT_EQ(list.Items()[3].value & kIcsrStatusBits, 0x00020000u);
    EXPECT_EQ(plat::WaitForEvent(m_events[3], kWait), 0u);
}

} // namespace
} // namespace drvtest
