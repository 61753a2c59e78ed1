// The host-to-card path: blocks through the controller FIFO into a stream
// output, back-pressure, playout at the line rate and the replay reports.
#include "cardsim/tests/cardfixture.h"

namespace cardsim::test {
namespace {

class ReplayTest : public CardFixture {
protected:
    // Replay start of the replay program, up to the pre-load.
    void StartReplay() {
        Control2((kIdleControl2 & ~0x3u) | 0xC0 | 0x100);
        WriteMailbox(1, kRunControl1 | 0x1000000);
        WriteMailbox(1, kRunControl1);
        EnableInterrupts(0x8000);
        Control2(cw2 & ~0x440u & ~0x880u & ~0x100u);
    }
    // One SendBlock: transfer bits, one DMA block of a pattern, bits cleared.
    bool SendBlock(int s, uint32_t firstWord, uint32_t length = 0x10000) {
        for (uint32_t i = 0; i < length / 4; ++i) {
            uint32_t word = firstWord + i;
            std::memcpy(host.Memory() + 4 * i, &word, 4);
        }
        Control2(cw2 | (s == 0 ? 0x24u : 0x28u));
        bool ok = DmaWrite(length);
        Control2(cw2 & ~(s == 0 ? 0x4u : 0x8u));
        Control2(cw2 & ~0x20u);
        return ok;
    }
    static bool IsRun(const std::vector<uint8_t>& bytes, uint32_t first, size_t words) {
        if (bytes.size() != words * 4)
            return false;
        for (size_t i = 0; i < words; ++i) {
            uint32_t word;
            std::memcpy(&word, bytes.data() + 4 * i, 4);
            if (word != first + uint32_t(i))
                return false;
        }
        return true;
    }
};

TEST_F(ReplayTest, PreloadedBlocksReachTheStreamOutputInOrder) {
    StartReplay();
    for (uint32_t b = 0; b < 16; ++b)
        ASSERT_TRUE(SendBlock(0, 0x10000000 + b * 0x4000)) << "block " << b;
    ASSERT_TRUE(SendBlock(1, 0x70000000));
    EXPECT_TRUE(IsRun(card->OutputBytes(0), 0x10000000, 16 * 0x4000));
    EXPECT_TRUE(IsRun(card->OutputBytes(1), 0x70000000, 0x4000));
    EXPECT_EQ(Status(0x16000000), 0x1003FFFFu) << "0x40000 words saturate the status field";
    EXPECT_EQ(Status(0x26000000), 0x20004000u);
}

TEST_F(ReplayTest, OutputPlaysAtTheLineRateAndReportsWhenItRunsLow) {
    StartReplay();
    for (uint32_t b = 0; b < 16; ++b)
        ASSERT_TRUE(SendBlock(0, b * 0x4000));
    EnableInterrupts(0x9F00);
    Control2(cw2 | 0x1);   // stream A plays
    card->Advance(1000000);
    EXPECT_EQ(Status(0x16000000) & 0x3FFFF, 0x40000u - 64000u);
    card->Advance(MicrosecondsFor(0x40000 - 0x20000) - 1000000 - 1000);
    EXPECT_FALSE(host.Line());
    card->Advance(1000);
    EXPECT_TRUE(host.Line());
    EXPECT_EQ(Acknowledge(), icsr::kInMailboxStatus);
    EXPECT_EQ(ReadMailbox(4), 0x14000000u);   // stream A wants more; B is not playing
    EXPECT_EQ(Status(0x16000000) & 0x3FFFF, 0x20000u);

    // Seven more blocks lift it above the level: no repeat while it stays there.
    EnableInterrupts(0x8F00);
    for (uint32_t b = 0; b < 7; ++b)
        ASSERT_TRUE(SendBlock(0, 0x40000 + b * 0x4000));
    EnableInterrupts(0x9F00);
    card->Advance(300000);
    EXPECT_EQ(Acknowledge(), 0u);
    EXPECT_FALSE(Status(0x02000000) & 0x00100000) << "no underrun";
}

TEST_F(ReplayTest, UnderrunWhilePlayingShowsAlarm) {
    StartReplay();
    ASSERT_TRUE(SendBlock(1, 0));
    Control2(cw2 | 0x2);
    card->Advance(MicrosecondsFor(0x4000) + 10000);
    uint32_t status = Status(0x02000000);
    EXPECT_TRUE(status & 0x00002000) << "stream B output empty";
    EXPECT_TRUE(status & 0x00200000) << "stream B alarm";
}

TEST_F(ReplayTest, FullOutputBackPressuresTheEngineUntilItPlays) {
    StartReplay();
    // 2 MiB fill the output; the next block cannot finish while nothing plays.
    for (uint32_t b = 0; b < 32; ++b)
        ASSERT_TRUE(SendBlock(0, b * 0x4000));
    Control2(cw2 | 0x24);
    EXPECT_FALSE(DmaWrite(0x10000, CFakeHost::kBusBase, 20));
    EXPECT_EQ(Rd(kMasterReadTransferCount), 0x10000u - 32);   // only the controller FIFO took words
    EXPECT_EQ(Status(0x02000000) & 0x11, 0x10u);   // stream A full
    Control2(cw2 | 0x1);   // play: the engine goes on and completes
    card->Advance(MicrosecondsFor(0x4000) + 1000);
    EXPECT_FALSE(Rd(kBusMasterControlStatus) & mcsr::kReadTransferEnable);
    EXPECT_TRUE(Rd(kInterruptControlStatus) & icsr::kReadDoneStatus);
    EXPECT_EQ(card->OutputBytes(0).size(), 33u * 0x10000);
}

TEST_F(ReplayTest, TransferCompletesOnlyWhenItsWordsLeftTheControllerFifo) {
    StartReplay();
    Control2(cw2 | 0x20);   // direction set, no stream chosen yet
    EXPECT_FALSE(DmaWrite(32, CFakeHost::kBusBase, 5));
    EXPECT_EQ(Rd(kMasterReadTransferCount), 0u);
    Control2(cw2 | 0x8);    // stream B takes them: now it completes
    card->Advance(1000);
    EXPECT_TRUE(Rd(kInterruptControlStatus) & icsr::kReadDoneStatus);
    EXPECT_EQ(card->OutputBytes(1).size(), 32u);
    EXPECT_TRUE(card->OutputBytes(0).empty());
}

} // namespace
} // namespace cardsim::test
