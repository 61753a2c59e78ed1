// The AMCC register operations: their lists word for word, the mailbox
// range checks, ICSR read-modify-writes that keep bits 24-31, every
// failure message, and change-and-send of the control-word shadows.
#include "cardlib/tests/cardfixture.h"

#include "cardlib/amcc.h"
#include "cardlib/maindlg.h"
#include "cardlib/reglist.h"
#include "cardlib/session.h"

#include <functional>
#include <thread>

namespace cardlibtest {
namespace {


std::vector<drv::ControlItem> Concat(std::vector<drv::ControlItem> head,
                                     const std::vector<drv::ControlItem>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

const std::vector<drv::ControlItem> kDisableList = {
    {kDeclare, kDeclAddr, 0xFF000000},
    {kDeclare, kDeclAddr, 0},
    {kDeclare, kDeclAddr, 0},
    {3, 0x38, 0},
    {kArith, 0x000D0001, 0x00014000},
    {kArith, 0x00080002, 0x00010000},
    {kArith, 0x000D0002, 0x00022000},
    {6, 0x38, 0},
};

class AmccTest : public CCardTest {
protected:
    void SetUp() override
    {
        CCardTest::SetUp();
        OpenSession();
        ClearRequests();
    }

    // The lists sent since the last ClearRequests, all on g_hDevice.
    std::vector<std::vector<drv::ControlItem>> Lists()
    {
        std::vector<std::vector<drv::ControlItem>> lists;
        for (const CapturedRequest& request : Requests(drv::kIoctlProcessList)) {
            EXPECT_EQ(request.device, g_hDevice);
            lists.push_back(ItemsOf(request.out));
        }
        return lists;
    }

    // Writes ICSR directly with one register list.
    void WriteIcsr(uint32_t value)
    {
        cardlib::CRegList list;
        list.Write(amcc::InterruptControlStatus, value);
        ASSERT_TRUE(cardlib::SendList(g_hDevice, list.Items()));
    }
};

TEST_F(AmccTest, ResetAmccWritesSixRegistersThenDisablesInterrupts)
{
    EXPECT_EQ(ResetAmcc(), 0u);
    const auto lists = Lists();
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_TRUE(SameList({{6, 0x3C, 0x0F000000},
                          {6, 0x3C, 0},
                          {6, 0x24, 0},
                          {6, 0x28, 0},
                          {6, 0x2C, 0},
                          {6, 0x30, 0}},
                         lists[0]));
    EXPECT_TRUE(SameList(kDisableList, lists[1]));
}

TEST_F(AmccTest, ResetAmccFifoResetsOnlyTheFifosAndLeavesInterrupts)
{
    EXPECT_EQ(ResetAmccFifo(), 0u);
    const auto lists = Lists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_TRUE(SameList({{6, 0x3C, 0x06000000},
                          {6, 0x3C, 0},
                          {6, 0x24, 0},
                          {6, 0x28, 0},
                          {6, 0x2C, 0},
                          {6, 0x30, 0}},
                         lists[0]));
}

TEST_F(AmccTest, DisableAmccInterruptsList)
{
    EXPECT_EQ(DisableAmccInterrupts(), 0u);
    const auto lists = Lists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_TRUE(SameList(kDisableList, lists[0]));
}

TEST_F(AmccTest, EnableAmccInterruptsListHasNineteenItems)
{
    EXPECT_EQ(EnableAmccInterrupts(0x5F00), 0u);
    const auto lists = Lists();
    ASSERT_EQ(lists.size(), 1u);
    const std::vector<drv::ControlItem> expected = Concat(
        {
            {kDeclare, kDeclAddr, 0xFF000000},
            {kDeclare, kDeclAddr, 0x5F00},
            {kDeclare, kDeclAddr, 0},
            {kDeclare, kDeclAddr, 0},
            {3, 0x38, 0},
            {kArith, 0x000D0002, 0x00024000},
            {kArith, 0x00080003, 0x00020000},
            {kArith, 0x00090002, 0x00030001},
            {kArith, 0x000D0002, 0x00022000},
            {6, 0x38, 0},
            {kArith, 0x000D0002, 0x00021000},
            {kTrace, 0, 0x00040049},
        },
        TextItems("EnableAmccInterrupts(): Wrote ICSR with 0x%X\n", 7));
    EXPECT_EQ(expected.size(), 19u);
    EXPECT_TRUE(SameList(expected, lists[0]));
    EXPECT_EQ(Icsr() & 0xDF1F, 0x5F00u);
}

TEST_F(AmccTest, ReadMailBoxListReadsTheIncomingMailbox)
{
    m_card->CardWriteIncomingMailbox(4, 0x00ABCDEF);
    uint32_t value = 0;
    EXPECT_EQ(ReadMailBox(4, &value), 0u);
    EXPECT_EQ(value, 0x00ABCDEFu);
    const uint32_t address = g_dwRegisterBase + 0x1C;
    const auto lists = Lists();
    ASSERT_EQ(lists.size(), 1u);
    std::vector<drv::ControlItem> expected = {
        {kDeclare, kDeclAddr, 0},
        {9, address, 0},
        {kArith, 0x000D0000, 0x00004000},
        {kTrace, address, 0x0000001C},
        {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
        {kArith, 0x000D0000, 0x00001000},
        {kTrace, 0, 0x00000010},
        {0, 0, 0}, {0, 0, 0},
    };
    // As sent, before the driver stored its results.
    EXPECT_TRUE(SameList(expected, lists[0]));
}

TEST_F(AmccTest, WriteMailBoxListWritesTheOutgoingMailbox)
{
    EXPECT_EQ(WriteMailBox(1, 0x12345678), 0u);
    const uint32_t address = g_dwRegisterBase;
    const auto lists = Lists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_TRUE(SameList({
                             {12, address, 0x12345678},
                             {kTrace, address, 0x0000002D},
                             {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
                             {kTrace, 0, 0x0000002E},
                             {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
                         },
                         lists[0]));
    ASSERT_FALSE(m_card->MailboxWrites(1).empty());
    EXPECT_EQ(m_card->MailboxWrites(1).back(), 0x12345678u);
}

TEST_F(AmccTest, EachMailboxNumberReachesItsOwnMailbox)
{
    for (int mailbox = 1; mailbox <= 4; ++mailbox) {
        SCOPED_TRACE(mailbox);
        const uint32_t word = 0x00C0FFE0u + static_cast<uint32_t>(mailbox);
        m_card->CardWriteIncomingMailbox(mailbox, word);
        uint32_t value = 0;
        EXPECT_EQ(ReadMailBox(mailbox, &value), 0u);
        EXPECT_EQ(value, word);
        ASSERT_EQ(WriteMailBox(mailbox, word << 4), 0u);
        const std::vector<uint32_t> writes = m_card->MailboxWrites(mailbox);
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.back(), word << 4);
    }
}

struct RangeCase {
    const char* name;
    bool read;
    int mailbox;
    const char* message;
};

class MailboxRangeTest : public AmccTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(MailboxRangeTest, OutOfRangeMailboxSendsNothing)
{
    const RangeCase& c = GetParam();
    uint32_t value = 0x5A5A5A5A;
    const uint32_t result = c.read ? ReadMailBox(c.mailbox, &value) : WriteMailBox(c.mailbox, 1);
    EXPECT_EQ(result, 13u);
    EXPECT_EQ(m_dlg.Last(IDC_ERRORLINE), c.message);
    EXPECT_EQ(value, 0x5A5A5A5Au);
    EXPECT_TRUE(Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Mailboxes, MailboxRangeTest,
    ::testing::Values(
        RangeCase{"Read0", true, 0, "ReadMailBox(): Invalid MailBox 0 valid range 1 - 4"},
        RangeCase{"Read5", true, 5, "ReadMailBox(): Invalid MailBox 5 valid range 1 - 4"},
        RangeCase{"Write0", false, 0, "WriteMailBox(): Invalid MailBox 0 valid range 1 - 4"},
        RangeCase{"Write5", false, 5, "WriteMailBox(): Invalid MailBox 5 valid range 1 - 4"}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

TEST_F(AmccTest, IcsrWritesKeepBitsTwentyFourToThirtyOne)
{
    WriteIcsr(0xA5000000);
    ASSERT_EQ(Icsr() & 0xFF000000, 0xA5000000u);

    EnableAmccInterrupts(0x5F00);
    EXPECT_EQ(Icsr() & 0xFF00DF1F, 0xA5005F00u);
    EnableAmccInterrupts(0x4F00);
    EXPECT_EQ(Icsr() & 0xFF00DF1F, 0xA5004F00u);
    DisableAmccInterrupts();
    EXPECT_EQ(Icsr() & 0xFF00DF1F, 0xA5000000u);
    ResetAmcc();
    EXPECT_EQ(Icsr() & 0xFF00DF1F, 0xA5000000u);
}

TEST_F(AmccTest, EnableWithZeroLeavesAPendingStatusBitPending)
{
    // Without the interrupt service list nobody acknowledges the bit.
    StopInterrupts();
    WriteIcsr(0x3C000000);
    EnableAmccInterrupts(0x1F00);
    m_card->CardWriteIncomingMailboxByte(4, 3, 0x14);
    ASSERT_NE(Icsr() & 0x00020000, 0u) << "incoming-mailbox status pending";

    EnableAmccInterrupts(0);
    EXPECT_EQ(Icsr() & 0xFF3FDF1F, 0x3C020000u);
    DisableAmccInterrupts();
    EXPECT_EQ(Icsr() & 0xFF3FDF1F, 0x3C020000u);
}

struct FailCase {
    const char* name;
    std::function<uint32_t()> operation;
    uint32_t result;
    const char* errorLine;  // nullptr: nothing in the error line
    const char* stdOut;     // "" : nothing on the standard output
    size_t requests;
};

class AmccFailureTest : public AmccTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(AmccFailureTest, RefusedRequestIsReportedOnce)
{
    const FailCase& c = GetParam();
    m_dlg.Clear();
    m_card->SetRefusedRequestError(31);
    EXPECT_EQ(c.operation(), c.result);
    m_card->SetRefusedRequestError(0);
    if (c.errorLine)
        EXPECT_EQ(m_dlg.Texts(IDC_ERRORLINE), std::vector<std::string>{c.errorLine});
    else
        EXPECT_TRUE(m_dlg.Texts(IDC_ERRORLINE).empty());
    EXPECT_EQ(StdOutText(), c.stdOut);
    EXPECT_EQ(Requests().size(), c.requests) << "no retry";
}

uint32_t g_dwUntouched = 0;

INSTANTIATE_TEST_SUITE_P(
    Operations, AmccFailureTest,
    ::testing::Values(
        FailCase{"ResetAmcc", [] { return ResetAmcc(); }, 31, "ResetAmcc() failed 31", "", 1},
        FailCase{"ResetAmccFifo", [] { return ResetAmccFifo(); }, 31, "ResetAmccFifo() failed 31",
                 "", 1},
        FailCase{"DisableAmccInterrupts", [] { return DisableAmccInterrupts(); }, 31, nullptr,
                 "DisableAmccInterrupts() failed 0x1F\n", 1},
        FailCase{"EnableAmccInterrupts", [] { return EnableAmccInterrupts(0x1000); }, 31,
                 "enableAmccInterruptsError() failed ", "", 1},
        FailCase{"StopInterrupts", [] { StopInterrupts(); return 0u; }, 0, nullptr,
                 "StopInterrupts() failed, error code 31.\n", 1},
        FailCase{"ReadMailBox",
                 [] {
                     g_dwUntouched = 0x77;
                     const uint32_t r = ReadMailBox(2, &g_dwUntouched);
                     return g_dwUntouched == 0x77 ? r : 0xBADu;
                 },
                 31, "ReadMailBox1() failed 31", "", 1},
        FailCase{"WriteMailBox", [] { return WriteMailBox(2, 1); }, 31, "WriteMailBox()failed 31",
                 "", 1}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return info.param.name; });

TEST_F(AmccTest, ChangeAndSendSendsEachShadowWhole)
{
    m_dlg.m_dwControl2 = 0x1000283;
    EXPECT_EQ(m_dlg.ChangeAndSend(ControlWord::Control2, 0x1, 0x24), 0x10002A6u);
    EXPECT_EQ(m_card->MailboxWrites(2).back(), 0x10002A6u);
    EXPECT_EQ(m_dlg.AssignAndSend(ControlWord::Control1, 0x01340000), 0x01340000u);
    EXPECT_EQ(m_card->MailboxWrites(1).back(), 0x01340000u);
    m_dlg.ChangeAndSend(ControlWord::Control4, 0xFFF, 0x20 | (0x30 << 6));
    EXPECT_EQ(m_card->MailboxWrites(4).back(), 0xC20u);
    m_dlg.ChangeAndSend(ControlWord::IntCsr, 0, 0x5F00);
    EXPECT_EQ(Icsr() & 0xDF1F, 0x5F00u);
    EXPECT_EQ(m_dlg.Shadow(ControlWord::IntCsr), 0x5F00u);
}

TEST_F(AmccTest, ConcurrentChangesOfOneShadowAreNeitherLostNorReordered)
{
    m_dlg.m_dwControl2 = 0;
    auto toggler = [this](uint32_t bit) {
        for (int i = 0; i < 100; ++i) {
            m_dlg.ChangeAndSend(ControlWord::Control2, 0, bit);
            m_dlg.ChangeAndSend(ControlWord::Control2, bit, 0);
        }
        m_dlg.ChangeAndSend(ControlWord::Control2, 0, bit);
    };
    std::thread a(toggler, 0x4u);
    std::thread b(toggler, 0x400u);
    a.join();
    b.join();
    EXPECT_EQ(m_dlg.Shadow(ControlWord::Control2), 0x404u);
    EXPECT_EQ(m_card->MailboxWrites(2).back(), 0x404u) << "the card got the last change last";
}

} // namespace
} // namespace cardlibtest
