// The interrupt service list: its 74 items word for word, and what it does
// inside the driver: acknowledge, collect and map ICSR status bits to the
// five interrupt events, and ignore an interrupt that is not the card's.
#include "cardlib/tests/cardfixture.h"

#include "cardlib/amcc.h"
#include "cardlib/isr.h"
#include "cardlib/session.h"
#include "platform/event.h"
#include "platform/testing/tracecapture.h"

#include <chrono>
#include <condition_variable>
#include <set>
#include <thread>

namespace cardlibtest {
namespace {


// The simulated card behind a wrapper that can add ICSR status bits of its
// own (cleared by writing 1, raising the line while pending, as the
// controller does) and assert the shared interrupt line for another device.
class CInjectingCard : public drv::ICardBackend, private drv::IHostBus {
public:
    explicit CInjectingCard(std::shared_ptr<cardsim::CSimCard> card) : m_card(std::move(card)) {}

    drv::CardConfiguration Configuration() const override { return m_card->Configuration(); }
    uint32_t ReadPort(uint32_t ioAddress) override
    {
        // The card is read before m_lock is taken, because the card can call back into
        // SetInterruptLine, which takes the same non-recursive mutex.
        uint32_t value = m_card->ReadPort(ioAddress);
        if (ioAddress == IcsrAddress()) {
            std::lock_guard<std::mutex> lock(m_lock);
            value |= m_injected;
        }
        return value;
    }
    void WritePort(uint32_t ioAddress, uint32_t value) override
    {
        if (ioAddress == IcsrAddress()) {
            {
                std::lock_guard<std::mutex> lock(m_lock);
                // Writing 1 clears a status bit: 0x00045F00 removes an injected 0x00040000, while
                // the mask keeps the enable bits 0x5F00 out of it.
                m_injected &= ~(value & amcc::kIcsrStatusMask);
                m_icsrWrites.push_back(value);
            }
            // Called after the inner block has released m_lock, since UpdateLine takes it again.
            // The whole value still goes on to the card below, so that the card's own status bits
            // are acknowledged by the same write.
            UpdateLine();
        }
        m_card->WritePort(ioAddress, value);
    }
    void AttachHost(drv::IHostBus* host) override
    {
        {
            // m_lineLock guards m_host against a line change under way. It is released before the
            // card is attached, as the card may report its line at once and UpdateLine needs this
            // lock.
            std::lock_guard<std::mutex> lock(m_lineLock);
            m_host = host;
        }
        // The card gets this wrapper as its host, so its line changes and bus transfers pass
        // through here; a null host is passed on as null to detach.
        m_card->AttachHost(host ? this : nullptr);
    }
    uint32_t RefusedRequestError() const override { return m_card->RefusedRequestError(); }

    void Inject(uint32_t statusBits)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // The bits stay pending, and hold the line up, until a write to the status register
            // clears them. Enable bits play no part.
            m_injected |= statusBits;
        }
        UpdateLine();
    }
    void SetForeignLine(bool asserted)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Raises the line without any status bit, so the service list finds nothing of its own
            // and has nothing to clear.
            m_bForeign = asserted;
        }
        UpdateLine();
    }
    uint32_t Injected() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_injected;
    }
    std::vector<uint32_t> IcsrWrites() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_icsrWrites;
    }
    void ClearIcsrWrites()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_icsrWrites.clear();
    }

private:
    uint32_t IcsrAddress() const { return m_card->RegisterBase() + amcc::InterruptControlStatus; }

    // drv::IHostBus, as the card sees it.
    void SetInterruptLine(bool asserted) override
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_bCardLine = asserted;
        }
        UpdateLine();
    }
    bool BusRead(uint32_t busAddress, void* data, uint32_t length) override
    {
        return m_host && m_host->BusRead(busAddress, data, length);
    }
    bool BusWrite(uint32_t busAddress, const void* data, uint32_t length) override
    {
        return m_host && m_host->BusWrite(busAddress, data, length);
    }

    // The line is computed and passed on under one lock, so that two
    // changes never reach the driver in the wrong order.
    void UpdateLine()
    {
        // Locks are taken in the order m_lineLock, then m_lock. m_lineLock is still held during
        // the call to the host, so the host must not run the service list inside that call: its
        // status write would come back here and block.
        std::lock_guard<std::mutex> lineLock(m_lineLock);
        bool level;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // The sources share one line, so acknowledging the injected bits does not drop it
            // while the card or the other device still asserts it.
            level = m_bCardLine || m_bForeign || m_injected != 0;
        }
        if (m_host)
            m_host->SetInterruptLine(level);
    }

    std::shared_ptr<cardsim::CSimCard> m_card;
    std::mutex m_lineLock;
    drv::IHostBus* m_host = nullptr;
    // Mutable so that the const getters can lock it.
    mutable std::mutex m_lock;
    uint32_t m_injected = 0;
    bool m_bCardLine = false;
    bool m_bForeign = false;
    std::vector<uint32_t> m_icsrWrites;
};

// Builds the list in two parts: up to item 31 the interrupt routine, from item 32 the masks and
// the deferred part. The numbers at the right are more than a reading aid, because skip items and
// their operands refer to other items by index; inserting an item shifts those references.
std::vector<drv::ControlItem> ExpectedIsrList(const plat::EventHandle e[5])
{
    std::vector<drv::ControlItem> l = {
        {kDeclare, 0x10040001, 0},           // 0
        {kDeclare, kDeclAddr, 0x003F0000},   // 1
        {kDeclare, kDeclAddr, 0xFF3FDF1F},   // 2
        {kDeclare, kDeclAddr, 0},            // 3
        {kDeclare, kDeclAddr, 0},            // 4
        {kDeclare, kDeclAddr, 0},            // 5
        {0x0001000A, 0, 0},                  // 6
        {kArith, 0x000D0005, 0x00000000},    // 7
        {0x0001000B, 0, 0},                  // 8
        {kTrace, 0, 0x0004000B},             // 9
    };
    // The second argument is the number of items the text must fill. "Enter ISR\n" is 11 bytes
    // with its NUL (0x0B in the trace word before it) and fits into one 12-byte item; the 33 bytes
    // of the next text take three.
    auto text = [&l](const char* t, int n) {
        for (const drv::ControlItem& item : TextItems(t, n))
            l.push_back(item);
    };
    text("Enter ISR\n", 1);                                 // 10
    l.push_back({3, 0x38, 0});                              // 11
    l.push_back({kArith, 0x000D0003, 0x00034000});          // 12
    l.push_back({kArith, 0x00080004, 0x00030001});          // 13
    l.push_back({kArith, 0x000D0004, 0x00041000});          // 14
    l.push_back({kTrace, 0, 0x00040021});                   // 15
    text("ISR current Interrupt bits 0x%X\n", 3);           // 16-18
    // The skip count is taken from the skip item itself: 19 + 6 = 25, which passes over the "not
    // our interrupt" branch in items 20 to 24.
    l.push_back({kSkip, 0x00000006, 0x00040000});           // 19
    l.push_back({kTrace, 0, 0x00040019});                   // 20
    text("ISR() not our interrupt\n", 3);                   // 21-23
    l.push_back({0x00010015, 0, 0});                        // 24
    l.push_back({kArith, 0x00090005, 0x00050004});          // 25
    l.push_back({kArith, 0x00080004, 0x00030002});          // 26
    l.push_back({kArith, 0x000D0004, 0x00042000});          // 27
    l.push_back({6, 0x38, 0});                              // 28
    l.push_back({kTrace, 0, 0x0004000A});                   // 29
    text("Exit ISR\n", 1);                                  // 30
    l.push_back({0x00010014, 0, 0});                        // 31
    // The masks the deferred part tests against, referred to below in hexadecimal: item 32 is
    // 0x20, item 36 is 0x24. The last two combine bits, 0x00300000 for both aborts and 0x000C0000
    // for both transfer directions.
    l.push_back({kDeclare, kDeclAddr, 0x00080000});         // 32
    l.push_back({kDeclare, kDeclAddr, 0x00040000});         // 33
    l.push_back({kDeclare, kDeclAddr, 0x00020000});         // 34
    l.push_back({kDeclare, kDeclAddr, 0x00010000});         // 35
    l.push_back({kDeclare, kDeclAddr, 0x00300000});         // 36
    l.push_back({kDeclare, kDeclAddr, 0x000C0000});         // 37
    l.push_back({kDeclare, kDeclAddr, 0});                  // 38
    l.push_back({0x0001000C, 0, 0});                        // 39
    l.push_back({kTrace, 0, 0x0004001B});                   // 40
    text("Enter Deferred Processing\n", 3);                 // 41-43
    l.push_back({0x0001000D, 0, 0});                        // 44
    l.push_back({kArith, 0x000D0026, 0x00050000});          // 45
    l.push_back({kArith, 0x000D0005, 0x00000000});          // 46
    l.push_back({0x0001000E, 0, 0});                        // 47
    l.push_back({kArith, 0x000D0026, 0x00261000});          // 48
    l.push_back({kTrace, 0, 0x00040020});                   // 49
    text("Processing Interrupt bits 0x%X\n", 3);            // 50-52
    // Tests the collected bits in item 38 (0x26) against the abort mask in item 36 (0x24). With no
    // abort bit it goes on at 53 + 8 = 61, past the error trace and its event.
    l.push_back({kSkip, 0x00080008, 0x00260024});           // 53
    l.push_back({kArith, 0x00080004, 0x00260024});          // 54
    l.push_back({kArith, 0x000D0004, 0x00041000});          // 55
    l.push_back({kTrace, 0, 0x00010019});                   // 56
    text("Got DMA error, error 0x%X", 3);                   // 57-59
    l.push_back({kSignal, e[0], 0});                        // 60
    // A shortcut: with neither transfer bit set, 61 + 6 = 67 passes over both done events and goes
    // straight to the mailbox tests.
    l.push_back({kSkip, 0x00080006, 0x00260025});           // 61
    l.push_back({0x00010010, 0, 0});                        // 62
    // The masks and the events do not run in the same order: item 33 (0x21), 0x00040000, leads to
    // e[1], and item 32 (0x20), 0x00080000, to e[2]. Swapping either would report the wrong
    // direction as done.
    l.push_back({kSkip, 0x00080002, 0x00260021});           // 63
    l.push_back({kSignal, e[1], 0});                        // 64
    l.push_back({kSkip, 0x00080002, 0x00260020});           // 65
    l.push_back({kSignal, e[2], 0});                        // 66
    l.push_back({kSkip, 0x00080002, 0x00260022});           // 67
    l.push_back({kSignal, e[3], 0});                        // 68
    l.push_back({kSkip, 0x00080002, 0x00260023});           // 69
    l.push_back({kSignal, e[4], 0});                        // 70
    l.push_back({kTrace, 0, 0x00040018});                   // 71
    text("Exit Deferred Processing", 2);                    // 72-73
    return l;
}

TEST(IsrListTest, TextThatFillsItsItemsHasNoNul)
{
    const plat::EventHandle events[5] = {11, 12, 13, 14, 15};
    const auto list = cardlib::BuildAmccIsrList(events);
    ASSERT_EQ(list.size(), 74u);
    // Items 72 and 73 hold exactly the 24 bytes of "Exit Deferred Processing".
    EXPECT_EQ(list[73].value >> 24, uint32_t('g'));
}

class IsrTest : public CCardTest {
protected:
    void SetUp() override
    {
        CCardTest::SetUp();
        // A card of its own: the one installed by the fixture is detached
        // from the driver when it is replaced.
        m_card = std::make_shared<cardsim::CSimCard>();
        // The wrapper and the card inside it are both kept, so a test can inject bits through one
        // and work the card's own mailbox through the other.
        m_injecting = std::make_shared<CInjectingCard>(m_card);
        InstallCard(m_injecting);
        // The tests wait for trace texts of the service list, most of which are sent at level 4,
        // so the level must be raised before the session is opened.
        drv::SetTraceLevel(4);
    }
    void TearDown() override
    {
        CCardTest::TearDown();
        // The level does not belong to the fixture, so it is put back for the tests that follow.
        drv::SetTraceLevel(1);
    }

    // Waits until the deferred part has finished `runs` times in all.
    bool WaitForDeferredRuns(size_t runs)
    {
        // The number counts from the start of the test's capture, not from this call: waiting for
        // 1 again after a first run would return at once.
        return m_trace.WaitFor("Exit Deferred Processing", std::chrono::seconds(5), runs);
    }

    // The interrupt events now signalled (consuming them).
    std::set<int> SignalledEvents()
    {
        std::set<int> signalled;
        // A zero time-out makes this a poll, and a successful wait resets the event. Call it after
        // the deferred run has finished, or an event still to come is missed.
        for (int i = 0; i < kIntEventCount; ++i)
            if (plat::WaitForEvent(g_hIntEvents[i], 0) == 0)
                signalled.insert(i);
        return signalled;
    }

    std::shared_ptr<CInjectingCard> m_injecting;
    plat::testing::CTraceCapture m_trace;
};

TEST_F(IsrTest, InterruptListIsSentWordForWordAtOpen)
{
    OpenSession();
    const auto requests = Requests(drv::kIoctlSetInterruptList);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].device, g_hDevice);
    // 74 items of 12 bytes each.
    EXPECT_EQ(requests[0].out.size(), 888u);
    // Built after the open, so that it holds the same event handles as the list that was sent.
    const auto expected = ExpectedIsrList(g_hIntEvents);
    ASSERT_EQ(expected.size(), 74u);
    EXPECT_TRUE(SameList(expected, ItemsOf(requests[0].out)));
}

TEST_F(IsrTest, RefusedListIsReported)
{
    m_card->SetRefusedRequestError(0);
    // Refuses the interrupt list alone: the hook sets the error to 6 for that code and back to 0
    // for others, so that the open gets as far as this step.
    OnRequest([this](const CapturedRequest& request) {
        m_card->SetRefusedRequestError(request.code == drv::kIoctlSetInterruptList ? 6 : 0);
    });
    EXPECT_EQ(OpenDevice(), 1119u);
    OnRequest({});
    m_card->SetRefusedRequestError(0);
    // Two messages in this order: first the number the driver gave, then the step of the open that
    // failed.
    EXPECT_EQ(m_dlg.Texts(IDC_ERRORLINE),
              (std::vector<std::string>{"Error with ISR, error code 6", "SetUpAmccIsr failed"}));
}

struct MappingCase {
    const char* name;
    uint32_t bits;
    // Indices into g_hIntEvents, as SignalledEvents returns them.
    std::set<int> events;
};

class IsrMappingTest : public IsrTest, public ::testing::WithParamInterface<MappingCase> {};

TEST_P(IsrMappingTest, StatusBitsAreAcknowledgedAndMappedToEvents)
{
    const MappingCase& c = GetParam();
    OpenSession();
    EnableAmccInterrupts(0x5F00);
    // Enabling the interrupts is itself a write to the status register, so the record is cleared
    // before the acknowledgement is counted.
    m_injecting->ClearIcsrWrites();

    m_injecting->Inject(c.bits);
    ASSERT_TRUE(WaitForDeferredRuns(1));
    EXPECT_EQ(SignalledEvents(), c.events);
    EXPECT_EQ(m_injecting->Injected(), 0u) << "acknowledged by the interrupt routine";
    const auto writes = m_injecting->IcsrWrites();
    ASSERT_EQ(writes.size(), 1u);
    // For CardToHostDone the low 24 bits must be 0x00045F00: the status bit as 1, which clears it,
    // and the enables unchanged, since a write without them would turn the interrupts off.
    EXPECT_EQ(writes[0] & 0x00FFFFFF, 0x5F00u | c.bits) << "written back as read";
}

// The two abort bits share one event, so the six bits of "Everything" give five events.
// "AbortAndDone" shows that an abort does not hide a completion that arrives with it.
INSTANTIATE_TEST_SUITE_P(
    Bits, IsrMappingTest,
    ::testing::Values(MappingCase{"OutgoingMailbox", 0x00010000, {IntEventMailboxOut}},
                      MappingCase{"IncomingMailbox", 0x00020000, {IntEventMailboxIn}},
                      MappingCase{"CardToHostDone", 0x00040000, {IntEventFifoReadDone}},
                      MappingCase{"HostToCardDone", 0x00080000, {IntEventFifoWriteDone}},
                      MappingCase{"Abort20", 0x00100000, {IntEventDmaError}},
                      MappingCase{"Abort21", 0x00200000, {IntEventDmaError}},
                      MappingCase{"BothDone", 0x000C0000,
                                  {IntEventFifoReadDone, IntEventFifoWriteDone}},
                      MappingCase{"AbortAndDone", 0x00140000, {IntEventDmaError, IntEventFifoReadDone}},
                      MappingCase{"Everything", 0x003F0000, {0, 1, 2, 3, 4}}),
    [](const ::testing::TestParamInfo<MappingCase>& info) { return info.param.name; });

TEST_F(IsrTest, AbortIsTracedAtLevelOneWithItsBits)
{
    OpenSession();
    // No interrupts are enabled here; an injected bit raises the line without them.
    m_injecting->Inject(0x00200000);
    ASSERT_TRUE(WaitForDeferredRuns(1));
    EXPECT_EQ(m_trace.Count("Got DMA error, error 0x200000"), 1u);
}

TEST_F(IsrTest, CardsOwnMailboxReportRaisesOnlyTheMailboxEvent)
{
    OpenSession();
    EnableAmccInterrupts(0x1F00);
    // This time the card itself raises the interrupt, so its own status bit and line are tested
    // instead of the injected ones.
    m_card->CardWriteIncomingMailboxByte(4, 3, 0x14);
    ASSERT_TRUE(WaitForDeferredRuns(1));
    EXPECT_EQ(SignalledEvents(), std::set<int>{IntEventMailboxIn});
    EXPECT_EQ(Icsr() & amcc::kIcsrStatusMask, 0u) << "status bit cleared before the monitor reads";
    EXPECT_EQ(Icsr() & 0xDF1F, 0x1F00u) << "enables unchanged by the acknowledgement";
}

TEST_F(IsrTest, InterruptOfAnotherDeviceWritesNothingAndSignalsNothing)
{
    OpenSession();
    EnableAmccInterrupts(0x5F00);
    m_injecting->ClearIcsrWrites();
    m_injecting->SetForeignLine(true);
    ASSERT_TRUE(m_trace.WaitFor("ISR() not our interrupt"));
    // The list acknowledges nothing here, so the line stays up until the test lowers it.
    m_injecting->SetForeignLine(false);
    EXPECT_TRUE(m_injecting->IcsrWrites().empty());
    EXPECT_EQ(m_trace.Count("Enter Deferred Processing"), 0u);
    EXPECT_TRUE(SignalledEvents().empty());

    // The card's own interrupt is still served afterwards.
    m_injecting->Inject(0x00020000);
    ASSERT_TRUE(WaitForDeferredRuns(1));
    EXPECT_EQ(SignalledEvents(), std::set<int>{IntEventMailboxIn});
}

TEST_F(IsrTest, BitsCollectedBeforeOneDeferredRunSignalEachEventOnce)
{
    OpenSession();
    EnableAmccInterrupts(0x5F00);
    // Two interrupts, one for each direction, before the deferred part has
    // run at all: whether they merge into one run or not, each event is
    // signalled once and both directions arrive.
    m_injecting->Inject(0x00040000);
    m_injecting->Inject(0x00080000);
    ASSERT_TRUE(m_trace.WaitFor("Exit ISR"));
    ASSERT_TRUE(WaitForDeferredRuns(1));
    // Gives a second deferred run time to finish in case the two interrupts were not merged; the
    // wait above covers the first run only.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(SignalledEvents(), (std::set<int>{IntEventFifoReadDone, IntEventFifoWriteDone}));
    EXPECT_EQ(SignalledEvents(), std::set<int>{}) << "auto-reset: consumed once";
}

TEST_F(IsrTest, StoppedListNoLongerSignals)
{
    OpenSession();
    EnableAmccInterrupts(0x5F00);
    StopInterrupts();
    m_injecting->Inject(0x00020000);
    // With the list stopped nobody clears the injected bit and the line stays asserted, so the
    // driver masks it. Waiting for that trace shows that the interrupt did arrive before the
    // events are checked.
    EXPECT_TRUE(m_trace.WaitFor("interrupt line masked"));
    EXPECT_TRUE(SignalledEvents().empty());
}

} // namespace
} // namespace cardlibtest
