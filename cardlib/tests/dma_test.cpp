// DMA FIFO transfers: their lists word for word, the length rules, and the
// block operations through the simulated card, the driver's interrupt
// service list and the interrupt monitor.
#include "cardlib/tests/dmafixture.h"

#include "cardlib/dmafifo.h"
#include "cardlib/session.h"
#include "control/controlbits.h"
#include "platform/event.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace cardlibtest {
namespace {


void Append(std::vector<drv::ControlItem>& list, const std::vector<drv::ControlItem>& items)
{
    list.insert(list.end(), items.begin(), items.end());
}

// A text's size decides how many items it takes, at 12 bytes an item. The length line has 35
// characters and, with its NUL, 36 bytes (0x24 in the trace word before it), so it fills 3 items;
// the address line needs 37 bytes (0x25) and so 4. Register 0x3C is read first and written last,
// with the mask 0xFF00 and the start value 0x400 declared at the top. In total 7 + 3 + 1 + 4 + 6 +
// 5 + 2 = 28 items.
std::vector<drv::ControlItem> ExpectedReadList(uint32_t bus, uint32_t length)
{
    std::vector<drv::ControlItem> l = {
        {kDeclare, kDeclAddr, 0xFF00},  {kDeclare, kDeclAddr, 0x400},
        {kDeclare, kDeclAddr, 0},       {kDeclare, kDeclAddr, 0},
        {6, 0x24, bus},                 {6, 0x28, length},
        {kTrace, length, 0x00040024},
    };
    Append(l, TextItems("Read: Set DMA transfer length 0x%X\n", 3));
    l.push_back({kTrace, bus, 0x00040025});
    Append(l, TextItems("Read: Set DMA transfer address 0x%X\n", 4));
    l.push_back({3, 0x3C, 0});
    l.push_back({kArith, 0x000D0002, 0x00024000});
    l.push_back({kArith, 0x00080003, 0x00020000});
    l.push_back({kArith, 0x00090002, 0x00030001});
    l.push_back({kArith, 0x000D0002, 0x00021000});
    l.push_back({kTrace, 0, 0x00040033});
    Append(l, TextItems("Read: Start DMA transfer, Wrote MCSR 0x%X\n", 5));
    l.push_back({kArith, 0x000D0002, 0x00022000});
    l.push_back({6, 0x3C, 0});
    return l;
}

// Same shape as the read list, with registers 0x2C and 0x30 and the start value 0x4000. "Write:"
// is one character longer than "Read:", which takes the length line from 36 to 37 bytes and so
// from 3 items to 4: that is the one extra item that makes 29.
std::vector<drv::ControlItem> ExpectedWriteList(uint32_t bus, uint32_t length)
{
    std::vector<drv::ControlItem> l = {
        {kDeclare, kDeclAddr, 0xFF00},  {kDeclare, kDeclAddr, 0x4000},
        {kDeclare, kDeclAddr, 0},       {kDeclare, kDeclAddr, 0},
        {6, 0x2C, bus},                 {6, 0x30, length},
        {kTrace, length, 0x00040025},
    };
    Append(l, TextItems("Write: Set DMA transfer length 0x%X\n", 4));
    l.push_back({kTrace, bus, 0x00040026});
    Append(l, TextItems("Write: Set DMA transfer address 0x%X\n", 4));
    l.push_back({3, 0x3C, 0});
    l.push_back({kArith, 0x000D0002, 0x00024000});
    l.push_back({kArith, 0x00080003, 0x00020000});
    l.push_back({kArith, 0x00090002, 0x00030001});
    l.push_back({kArith, 0x000D0002, 0x00021000});
    l.push_back({kTrace, 0, 0x00040035});
    Append(l, TextItems("Write: Start DMA Transfer, Wrote MCSR 0x%X\n", 5));
    l.push_back({kArith, 0x000D0002, 0x00022000});
    l.push_back({6, 0x3C, 0});
    return l;
}

class DmaTest : public CSessionTest {
protected:
    // Drops process-list requests sent on other handles and keeps the order of the rest. A count
    // of one here says nothing about the other handles, which is why the read test also counts
    // Requests() without a filter.
    std::vector<CapturedRequest> DmaLists()
    {
        std::vector<CapturedRequest> lists;
        for (CapturedRequest& request : Requests(drv::kIoctlProcessList))
            if (request.device == g_hDmaDevice)
                lists.push_back(std::move(request));
        return lists;
    }
};

TEST_F(DmaTest, ReadListHasTwentyEightItems)
{
    ASSERT_EQ(DmaReadFifo(0x100), 0u);
    const auto lists = DmaLists();
    ASSERT_EQ(lists.size(), 1u);
    const auto expected = ExpectedReadList(g_DmaBuffer.busAddress, 0x100);
    // Checks the expected table itself first, so that a slip in it is told apart from a wrong list
    // sent.
    ASSERT_EQ(expected.size(), 28u);
    EXPECT_TRUE(SameList(expected, ItemsOf(lists[0].out)));
    EXPECT_EQ(Requests().size(), 1u) << "everything on the DMA handle";
    EXPECT_EQ(m_card->PeekRegister(0x3C) & 0xFF00, 0x400u) << "card-to-host engine started";
}

// The two lengths differ so that a list left over from the first call could not match: the item
// for register 0x30 and the trace item after it must both carry 0x80 now.
TEST_F(DmaTest, WriteListHasTwentyNineItemsAndIsPreparedAfreshEachCall)
{
    ASSERT_EQ(DmaWriteFifo(0x40), 0u);
    ASSERT_EQ(DmaWriteFifo(0x80), 0u);
    const auto lists = DmaLists();
    ASSERT_EQ(lists.size(), 2u);
    const auto expected = ExpectedWriteList(g_DmaBuffer.busAddress, 0x80);
    ASSERT_EQ(expected.size(), 29u);
    EXPECT_TRUE(SameList(expected, ItemsOf(lists[1].out)))
        << "the second call starts from the prepared words, not the first call's results";
}

struct LengthCase {
    const char* name;
    bool read;
    // A function, because the table is built before the buffer size is known; the whole-buffer
    // case hands the size back unchanged.
    std::function<uint32_t(uint32_t size)> length;
    const char* message;  // "" when valid; %S stands for the buffer size
};

class DmaLengthTest : public DmaTest, public ::testing::WithParamInterface<LengthCase> {};

// A bad length must be caught before the driver is reached: result 13, one message and no request
// on any handle. A good one gives 0, no message and one list on the DMA handle.
TEST_P(DmaLengthTest, LengthRules)
{
    const LengthCase& c = GetParam();
    const uint32_t length = c.length(g_DmaBuffer.size);
    const uint32_t result = c.read ? DmaReadFifo(length) : DmaWriteFifo(length);
    std::string message = c.message;
    // With a buffer of 65536 bytes, for instance, the expected text would end in "valid range
    // 4-65536". Messages without %S are compared as they stand.
    if (const size_t at = message.find("%S"); at != std::string::npos)
        message.replace(at, 2, std::to_string(g_DmaBuffer.size));
    if (message.empty()) {
        EXPECT_EQ(result, 0u);
        EXPECT_TRUE(m_dlg.Texts(IDC_ERRORLINE).empty());
        EXPECT_EQ(DmaLists().size(), 1u);
    } else {
        EXPECT_EQ(result, 13u);
        EXPECT_EQ(m_dlg.Texts(IDC_ERRORLINE), std::vector<std::string>{message});
        EXPECT_TRUE(Requests().empty()) << "nothing sent";
    }
}

// Six is inside the range but not a multiple of 4, and zero is a multiple of 4 but below the
// range, so each of them breaks one rule alone. The texts are compared exactly, including the read
// side's two different prefixes, DmaReadFifo and BufferReadFifo.
INSTANTIATE_TEST_SUITE_P(
    Lengths, DmaLengthTest,
    ::testing::Values(
        LengthCase{"ReadFour", true, [](uint32_t) { return 4u; }, ""},
        LengthCase{"ReadWholeBuffer", true, [](uint32_t s) { return s; }, ""},
        LengthCase{"ReadSix", true, [](uint32_t) { return 6u; },
                   "DmaReadFifo: Invalid Length,  must be on a DWORD boundary"},
        LengthCase{"ReadZero", true, [](uint32_t) { return 0u; },
                   "BufferReadFifo: Invalid Length 0 valid range 4-%S"},
        LengthCase{"WriteFour", false, [](uint32_t) { return 4u; }, ""},
        LengthCase{"WriteSix", false, [](uint32_t) { return 6u; },
                   "DmaWriteFifo: Invalid Length,  must be on a DWORD boundary"},
        LengthCase{"WriteZero", false, [](uint32_t) { return 0u; },
                   "DmaWriteFifo: Invalid Length 0 valid range 4-%S"}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return info.param.name; });

TEST_F(DmaTest, LengthAboveTheBufferShowsTheRangeMessage)
{
    // The whole-buffer case shows that the size itself is a valid length, so size + 4 is still on
    // a DWORD boundary and it is the range rule that refuses it.
    const uint32_t size = g_DmaBuffer.size;
    EXPECT_EQ(DmaReadFifo(size + 4), 13u);
    EXPECT_EQ(m_dlg.Last(IDC_ERRORLINE), "BufferReadFifo: Invalid Length " +
                                             std::to_string(size + 4) + " valid range 4-" +
                                             std::to_string(size));
    EXPECT_EQ(DmaWriteFifo(size + 4), 13u);
    EXPECT_EQ(m_dlg.Last(IDC_ERRORLINE), "DmaWriteFifo: Invalid Length " +
                                             std::to_string(size + 4) + " valid range 4-" +
                                             std::to_string(size));
    EXPECT_TRUE(Requests().empty());
}

TEST_F(DmaTest, RefusedTransfersReportTheirNumber)
{
    // The number set on the card must come back both as the return value and in the message. It
    // stays in force until set to 0 again, which is done before the fixture's TearDown.
    m_card->SetRefusedRequestError(5);
    EXPECT_EQ(DmaReadFifo(4), 5u);
    EXPECT_EQ(m_dlg.Last(IDC_ERRORLINE), "BufferReadFifo() failed 5");
    EXPECT_EQ(DmaWriteFifo(4), 5u);
    EXPECT_EQ(m_dlg.Last(IDC_ERRORLINE), "DmaWriteFifo() failed 5");
    m_card->SetRefusedRequestError(0);
}

TEST_F(DmaTest, ReadBlockOfNothingOnlyResetsTheEvent)
{
    // The event is set beforehand, so the time-out below can come only from a reset inside the
    // calls. The negative length must be treated like zero and not as a huge unsigned one.
    plat::SetEvent(g_hFifoReadDone);
    uint8_t buffer[16] = {};
    EXPECT_FALSE(cardlib::ReadFifoBlock(0, buffer));
    EXPECT_FALSE(cardlib::ReadFifoBlock(-4, buffer));
    EXPECT_EQ(plat::WaitForEvent(g_hFifoReadDone, 0), plat::kWaitTimeout);
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(m_dlg.Texts(IDC_ERRORLINE).empty());
}

// Words k of stream A are 0xA0000000 + k: every word of a block follows
// the one before it.
void ExpectStreamWords(const uint8_t* bytes, size_t length, uint32_t streamTag)
{
    // The length must be a multiple of 4, since the vector holds length / 4 words while the copy
    // takes all the bytes. Copying also avoids reading words through a byte pointer that may not
    // be aligned.
    std::vector<uint32_t> words(length / 4);
    std::memcpy(words.data(), bytes, length);
    ASSERT_FALSE(words.empty());
    // Only the top four bits are fixed; the counter below them depends on how many words the
    // stream has already delivered.
    EXPECT_EQ(words[0] & 0xF0000000, streamTag) << std::hex << words[0];
    for (size_t i = 1; i < words.size(); ++i)
        ASSERT_EQ(words[i], words[i - 1] + 1) << "word " << i;
}

TEST_F(DmaTest, ReadBlockMovesStreamDataThroughTheCard)
{
    // The reopen comes first because it stops a running monitor and clears the captured traffic.
    // The monitor must run before the block call, which waits for a completion event.
    ReopenOnFastCard();
    StartMonitor();
    StartRecording();
    // StartRecording assigns control word 2 as a whole, so these bits have to be added after it.
    m_dlg.ChangeAndSend(ControlWord::Control2, 0, CW2_FIFO_READ | CW2_A_XFER);

    // The fill cannot pass for data: untouched words would show 0xE0000000 in the tag bits, not
    // 0xA0000000.
    std::vector<uint8_t> block(0x10000, 0xEE);
    ASSERT_TRUE(cardlib::ReadFifoBlock(0x10000, block.data()));
    EXPECT_TRUE(m_dlg.Texts(IDC_ERRORLINE).empty()) << m_dlg.Last(IDC_ERRORLINE);
    ExpectStreamWords(block.data(), block.size(), 0xA0000000);
    EXPECT_EQ(plat::WaitForEvent(g_hFifoReadDone, 0), plat::kWaitTimeout) << "reset after the copy";

    // The next block continues where the first one ended.
    std::vector<uint8_t> next(0x100);
    ASSERT_TRUE(cardlib::ReadFifoBlock(0x100, next.data()));
    // The first block holds 0x4000 words, so if it starts at word n it ends at n + 0x3FFF, and the
    // second block must start at n + 0x4000. A word lost or read twice between the calls breaks
    // this.
    uint32_t last = 0, first = 0;
    std::memcpy(&last, &block[block.size() - 4], 4);
    std::memcpy(&first, next.data(), 4);
    EXPECT_EQ(first, last + 1);
}

TEST_F(DmaTest, SendBlockForStreamBBracketsTheTransferInControlWordTwo)
{
    ReopenOnFastCard();
    StartMonitor();
    StartReplay();
    const uint32_t before = m_dlg.Shadow(ControlWord::Control2);
    // StartReplay has already written control word 2, so the three writes of the block are counted
    // from here.
    const size_t writesBefore = m_card->MailboxWrites(2).size();

    std::vector<uint8_t> block(0x1000);
    // Since 7 is odd, the pattern runs through all 256 byte values before it repeats, so a copy
    // shifted by a few bytes does not compare equal.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 7);
    std::atomic<bool> stop{false};
    EXPECT_TRUE(cardlib::SendFifoBlock(0x1000, false, block.data(), stop));
    EXPECT_TRUE(m_dlg.Texts(IDC_ERRORLINE).empty()) << m_dlg.Last(IDC_ERRORLINE);

    const std::vector<uint32_t> writes = m_card->MailboxWrites(2);
    ASSERT_EQ(writes.size(), writesBefore + 3);
    // The stream bit (0x08 for B, 0x04 for A in the time-out test) goes up together with 0x20 and
    // is dropped first; 0x20 follows in a write of its own, which restores the word.
    EXPECT_EQ(writes[writesBefore], before | 0x28);
    EXPECT_EQ(writes[writesBefore + 1], before | 0x20);
    EXPECT_EQ(writes[writesBefore + 2], before);
    // This proves the copy into the DMA buffer, not what the card received.
    EXPECT_EQ(std::memcmp(DmaBufferBytes(), block.data(), block.size()), 0);
    EXPECT_EQ(plat::WaitForEvent(g_hFifoWriteDone, 0), plat::kWaitTimeout);
}

TEST_F(DmaTest, SendBlockDoesNothingOnceStopped)
{
    std::vector<uint8_t> block(0x100, 0xAA);
    // Stop is set before the call, so neither a control word nor a transfer may go out, and the
    // dialog must see nothing at all.
    std::atomic<bool> stop{true};
    EXPECT_FALSE(cardlib::SendFifoBlock(0x100, true, block.data(), stop));
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(m_dlg.All().empty());
}

TEST_F(DmaTest, WriteBlockTimesOutAfterFiveSecondsAndStillClearsItsBits)
{
    // The transfer is accepted but its completion is held back, so the wait has to run its full
    // time.
    m_card->SetCompleteDma(false);
    StartMonitor();
    StartReplay();
    const uint32_t before = m_dlg.Shadow(ControlWord::Control2);
    std::vector<uint8_t> block(0x100, 0xAA);
    std::atomic<bool> stop{false};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(cardlib::SendFifoBlock(0x100, true, block.data(), stop));
    // The limit sits 100 ms below the five seconds to allow for timer tolerance.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
    EXPECT_EQ(m_dlg.Last(IDC_ERRORLINE), "Buffer:WaitForDMAReadComplete failed, timeout 258");
    EXPECT_EQ(m_dlg.Shadow(ControlWord::Control2), before);
    const std::vector<uint32_t> writes = m_card->MailboxWrites(2);
    ASSERT_GE(writes.size(), 3u);
    // Counted from the end, because StartReplay's own writes come before these three. The clearing
    // writes must follow even though the wait failed; otherwise the transfer bits would stay set
    // for the next block.
    EXPECT_EQ(writes[writes.size() - 3], before | 0x24);
    EXPECT_EQ(writes[writes.size() - 2], before | 0x20);
    EXPECT_EQ(writes[writes.size() - 1], before);
}

// Without its completion event a block's wait fails at once; the time-out
// message is what the operator sees, and a read keeps the stream buffer.
struct MissingEventCase {
    const char* name;
    std::function<void(uint8_t* buffer)> block;
    const char* message;
};

class MissingEventTest : public DmaTest, public ::testing::WithParamInterface<MissingEventCase> {};

TEST_P(MissingEventTest, BlockShowsItsTimeOutMessage)
{
    // Both handles are also set to 0, so that the fixture's TearDown does not close the same
    // events a second time.
    plat::CloseEvent(g_hFifoReadDone);
    plat::CloseEvent(g_hFifoWriteDone);
    g_hFifoReadDone = g_hFifoWriteDone = 0;
    std::vector<uint8_t> buffer(0x100, 0x5C);
    GetParam().block(buffer.data());
    EXPECT_EQ(m_dlg.Last(IDC_ERRORLINE), GetParam().message);
    // The fill must survive in the read cases: data may not be copied out of the DMA buffer when
    // completion was not seen.
    EXPECT_EQ(buffer, std::vector<uint8_t>(0x100, 0x5C));
}

// The four texts differ in small ways, such as the number 258 and the space before it, and are
// compared letter by letter.
INSTANTIATE_TEST_SUITE_P(
    Blocks, MissingEventTest,
    ::testing::Values(
        MissingEventCase{"ReadBlock", [](uint8_t* b) { cardlib::ReadFifoBlock(0x100, b); },
                         "Buffer: DMA write complete failed"},
        MissingEventCase{"SendBlock",
                         [](uint8_t* b) {
                             std::atomic<bool> stop{false};
                             cardlib::SendFifoBlock(0x100, true, b, stop);
                         },
                         "Buffer:WaitForDMAReadComplete failed, timeout 258"},
        MissingEventCase{"ReadTestBlock",
                         [](uint8_t* b) { cardlib::ReadTestFifoBlock(0x100, b); },
                         "Buffer: DMA write complete failed, 258"},
        MissingEventCase{"SendTestBlock",
                         [](uint8_t* b) { cardlib::SendTestFifoBlock(0x100, b); },
                         "Buffer:WaitForDMAReadComplete failed, timeout258"}),
    [](const ::testing::TestParamInfo<MissingEventCase>& info) { return info.param.name; });

TEST_F(DmaTest, TestBlocksSendNoControlWords)
{
    ReopenOnFastCard();
    StartMonitor();
    StartRecording();
    m_dlg.ChangeAndSend(ControlWord::Control2, 0, CW2_FIFO_READ | CW2_A_XFER);
    // Taken after the test has set the transfer bits itself, so a single further write by either
    // block call would show.
    const size_t writes = m_card->MailboxWrites(2).size();

    std::vector<uint8_t> block(0x400);
    EXPECT_TRUE(cardlib::ReadTestFifoBlock(0x400, block.data()));
    EXPECT_TRUE(cardlib::ReadTestFifoBlock(0x400, block.data()));
    ExpectStreamWords(block.data(), block.size(), 0xA0000000);
    EXPECT_EQ(m_card->MailboxWrites(2).size(), writes);
}

} // namespace
} // namespace cardlibtest
