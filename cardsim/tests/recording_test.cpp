// The receive path: stream input and pacing, buffer-ready reports, a
// recording pass made the way the recording engine makes it, overflow.
#include "cardsim/tests/cardfixture.h"

namespace cardsim::test {
namespace {

using RecordingTest = CardFixture;
using card::kReceiveReadyWords;

uint32_t wordAt(const std::vector<uint8_t>& bytes, size_t index) {
    uint32_t word;
    std::memcpy(&word, bytes.data() + 4 * index, 4);
    return word;
}

TEST_F(RecordingTest, InputIsPacedExactlyWhateverTheTimeSteps) {
    StartRecording();
    // 64000 words/s: one word per 15.625 us; 7 us steps must neither lose
    // nor gain words through round-off.
    for (int i = 0; i < 10000; ++i)
        card->Advance(7);
    EXPECT_EQ(Status(0x16000000), 0x10000000u | 4480u);   // 70 ms of words
    card->Advance(1000000 - 70000);
    EXPECT_EQ(Status(0x16000000) & 0x3FFFF, 64000u);
    EXPECT_EQ(Status(0x26000000) & 0x3FFFF, 64000u);
}

TEST_F(RecordingTest, NoInputIsStoredUnlessTheCardRecords) {
    Control2(kIdleControl2);
    card->Advance(100000);
    EXPECT_EQ(Status(0x16000000), 0x10000000u);
    StartRecording();
    StopRecording();
    card->Advance(100000);
    EXPECT_EQ(Status(0x16000000), 0x10000000u);
}

TEST_F(RecordingTest, BufferReadyReportAt0x80000BytesRaisesTheIncomingInterrupt) {
    StartRecording();
    card->Advance(MicrosecondsFor(kReceiveReadyWords) - 100);
    EXPECT_EQ(Rd(kInterruptControlStatus) & icsr::kStatusMask, 0u);
    EXPECT_FALSE(host.Line());
    card->Advance(100);
    EXPECT_TRUE(host.Line());
    EXPECT_EQ(Acknowledge(), icsr::kInMailboxStatus);
    EXPECT_EQ(ReadMailbox(4), 0x34000000u);   // both streams started together
    EXPECT_EQ(Status(0x0E000000) & 0xFFFFF, 1u);   // one report so far
}

TEST_F(RecordingTest, ReportNamesOnlyTheReadyStream) {
    StartRecording();
    card->SetLossOfSignal(1, true);   // stream B receives nothing
    card->Advance(MicrosecondsFor(kReceiveReadyWords));
    EXPECT_EQ(Acknowledge(), icsr::kInMailboxStatus);
    EXPECT_EQ(ReadMailbox(4), 0x14000000u);
}

TEST_F(RecordingTest, ReportRepeatsWhileTheStreamStaysReadyAndUndrained) {
    StartRecording();
    card->Advance(MicrosecondsFor(kReceiveReadyWords));
    ASSERT_EQ(Acknowledge(), icsr::kInMailboxStatus);
    card->Advance(99000);
    EXPECT_EQ(Acknowledge(), 0u);
    card->Advance(1000);   // 100 ms after the first
    EXPECT_EQ(Acknowledge(), icsr::kInMailboxStatus);
    // The host misses the next one (interrupt off, as the monitor leaves it):
    // it raises nothing, and the card reports again as the host turns it on.
    EnableInterrupts(0x4F00);
    card->Advance(150000);
    EXPECT_FALSE(host.Line());
    EnableInterrupts(0x5F00);
    EXPECT_TRUE(host.Line());
    EXPECT_EQ(Acknowledge(), icsr::kInMailboxStatus);
    EXPECT_EQ(ReadMailbox(4), 0x34000000u);
    card->Advance(99000);   // the repeat counts from that report
    EXPECT_EQ(Acknowledge(), 0u);
    card->Advance(1000);
    EXPECT_EQ(Acknowledge(), icsr::kInMailboxStatus);
}

// The host has read a report and turned the incoming interrupt off; what it
// did before turning it on again, and the report that then comes at once.
enum class BeforeReArm { Nothing, PassOverA, PassOverBoth, TransferBitA, Stop, UnreadRepeatThenStop };

struct ReArm {
    const char* name;
    BeforeReArm before;
    uint32_t report;   // 0: no report, the line stays low
};

void PrintTo(const ReArm& c, std::ostream* os) { *os << c.name; }

class ReArmTest : public CardFixture, public ::testing::WithParamInterface<ReArm> {};

TEST_P(ReArmTest, TurningTheIncomingInterruptOnReportsTheStreamsStillReady) {
    const ReArm& c = GetParam();
    StartRecording();
    card->Advance(MicrosecondsFor(kReceiveReadyWords));
    ASSERT_EQ(Acknowledge(), icsr::kInMailboxStatus);
    ASSERT_EQ(ReadMailbox(4), 0x34000000u);
    EnableInterrupts(0x4F00);
    std::vector<uint8_t> file;
    switch (c.before) {
    case BeforeReArm::Nothing:
        break;
    case BeforeReArm::PassOverA:
        ASSERT_TRUE(TransferStream(0, file));
        break;
    case BeforeReArm::PassOverBoth:
        ASSERT_TRUE(TransferStream(0, file));
        ASSERT_TRUE(TransferStream(1, file));
        break;
    case BeforeReArm::TransferBitA:
        Control2(cw2 | 0x14);
        break;
    case BeforeReArm::Stop:
        StopRecording();
        break;
    case BeforeReArm::UnreadRepeatThenStop:
        // A repeat lands while the interrupt is off and stays unread; the
        // next recording's start must not find it.
        card->Advance(150000);
        StopRecording();
        break;
    }
    EnableInterrupts(0x5F00);
    EXPECT_EQ(host.Line(), c.report != 0);
    if (c.report != 0) {
        EXPECT_EQ(Acknowledge(), icsr::kInMailboxStatus);
        EXPECT_EQ(ReadMailbox(4) & 0xFF000000, c.report);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReArmTest,
                         ::testing::Values(ReArm{"BothStillReady", BeforeReArm::Nothing, 0x34000000},
                                           ReArm{"OnlyBStillReady", BeforeReArm::PassOverA, 0x24000000},
                                           ReArm{"BothDrained", BeforeReArm::PassOverBoth, 0},
                                           ReArm{"ATransferring", BeforeReArm::TransferBitA, 0x24000000},
                                           ReArm{"RecordingStopped", BeforeReArm::Stop, 0},
                                           ReArm{"UnreadRepeatThenStopped", BeforeReArm::UnreadRepeatThenStop, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordingTest, RecordingPassesDeliverAnUnbrokenRunOfCountingWords) {
    StartRecording();
    std::vector<uint8_t> fileA, fileB;
    for (int pass = 0; pass < 3; ++pass) {
        card->Advance(MicrosecondsFor(kReceiveReadyWords));
        ASSERT_EQ(Acknowledge(), icsr::kInMailboxStatus) << "pass " << pass;
        uint32_t report = ReadMailbox(4);
        EnableInterrupts(0x4F00);
        if (report & 0x10000000) {
            ASSERT_TRUE(TransferStream(0, fileA, 3000)) << "pass " << pass;
        }
        if (report & 0x20000000) {
            ASSERT_TRUE(TransferStream(1, fileB, 3000)) << "pass " << pass;
        }
        EXPECT_EQ(card->CardFifoWords(), 0u);
        EXPECT_TRUE(Rd(kBusMasterControlStatus) & mcsr::kCardToHostFifoEmpty);
        EnableInterrupts(0x5F00);
    }
    EXPECT_GT(fileA.size(), 3u * 6 * 0x10000);
    EXPECT_TRUE(IsCountingRun(fileA, 0xA0000000));
    EXPECT_TRUE(IsCountingRun(fileB, 0xB0000000));
    // The words not yet read are exactly those that follow.
    uint32_t waiting = Status(0x16000000) & 0x3FFFF;
    Control2(cw2 | 0x14);
    std::vector<uint8_t> rest;
    ASSERT_TRUE(DmaRead(waiting * 4));
    rest.assign(host.Memory(), host.Memory() + waiting * 4);
    EXPECT_TRUE(IsCountingRun(rest, 0xA0000000, uint32_t(fileA.size() / 4)));
}

TEST_F(RecordingTest, PassWithFewerThan0x20000BytesIsOnlyRemainderAndTail) {
    StartRecording();
    card->Advance(MicrosecondsFor(0x4000));
    std::vector<uint8_t> file;
    ASSERT_TRUE(TransferStream(0, file));
    EXPECT_EQ(file.size(), 511u * 4 + 32);   // the card FIFO's words, then the controller's
    EXPECT_TRUE(IsCountingRun(file, 0xA0000000));
}

TEST_F(RecordingTest, StopDuringAPassStillDeliversTheCurrentBlockAndRemainder) {
    StartRecording();
    card->Advance(MicrosecondsFor(kReceiveReadyWords));
    Control2(cw2 | 0x14);
    std::vector<uint8_t> file;
    ASSERT_TRUE(DmaRead(0x10000));
    file.assign(host.Memory(), host.Memory() + 0x10000);
    StopRecording();   // run off, streams reset: the words taken are kept
    ASSERT_TRUE(DmaRead(0x10000));
    file.insert(file.end(), host.Memory(), host.Memory() + 0x10000);
    Control2(cw2 & ~0x4u);
    uint32_t remainder = (Status(0x06000000) & 0x1FF) * 4;
    ASSERT_TRUE(DmaRead(remainder));
    file.insert(file.end(), host.Memory(), host.Memory() + remainder);
    EXPECT_TRUE(IsCountingRun(file, 0xA0000000));
    EXPECT_EQ(card->CardFifoWords(), 0u);
}

TEST_F(RecordingTest, DmaReadWaitsForDataAndNeverInventsBytes) {
    StartRecording();
    Control2(cw2 | 0x14);
    std::memset(host.Memory(), 0xEE, 0x1000);
    // 0x400 words at 64 words per ms: not there after 10 ms, there after 16.
    EXPECT_FALSE(DmaRead(0x1000, CFakeHost::kBusBase, 10));
    EXPECT_TRUE(Rd(kBusMasterControlStatus) & mcsr::kWriteTransferEnable);
    uint32_t count = Rd(kMasterWriteTransferCount);
    EXPECT_GT(count, 0u);
    EXPECT_EQ(host.Memory()[0x1000 - count], 0xEE);   // nothing beyond what the stream gave
    card->Advance(7000);
    EXPECT_FALSE(Rd(kBusMasterControlStatus) & mcsr::kWriteTransferEnable);
    EXPECT_EQ(Rd(kInterruptControlStatus) & icsr::kWriteDoneStatus, icsr::kWriteDoneStatus);
    EXPECT_EQ(Rd(kMasterWriteTransferCount), 0u);
    EXPECT_EQ(Rd(kMasterWriteAddress), CFakeHost::kBusBase + 0x1000);
    std::vector<uint8_t> bytes(host.Memory(), host.Memory() + 0x1000);
    EXPECT_TRUE(IsCountingRun(bytes, 0xA0000000));
}

TEST_F(RecordingTest, FullBufferDropsNewWordsAndShowsFullAndAlarm) {
    WriteMailbox(4, 0x81F);
    StartRecording();
    EXPECT_EQ(Status(0x02000000), 0x00003000u);   // both empty
    card->Advance(MicrosecondsFor(0x20000));
    EXPECT_EQ(Status(0x02000000), 0x00030300u);   // half and trigger for both
    card->Advance(MicrosecondsFor(card::kReceiveBufferWords - 0x20000) + 1000000);
    uint32_t status = Status(0x02000000);
    EXPECT_EQ(status, 0x00330330u);   // full, half, trigger and alarm of both
    EXPECT_EQ(Status(0x16000000) & 0x3FFFF, card::kReceiveBufferWords);
    EXPECT_GT(card->DroppedWords(0), 60000u);

    // What was stored is the start of the run; the words after it were lost.
    std::vector<uint8_t> file;
    ASSERT_TRUE(TransferStream(0, file));
    EXPECT_TRUE(IsCountingRun(file, 0xA0000000));
    card->Advance(1000);
    uint32_t waiting = Status(0x16000000) & 0x3FFFF;
    Control2(cw2 | 0x14);
    ASSERT_TRUE(DmaRead(waiting * 4));
    std::vector<uint8_t> rest(host.Memory(), host.Memory() + waiting * 4);
    EXPECT_EQ(wordAt(rest, 0), 0xA0000000u + uint32_t(file.size() / 4));
    // The last word arrived after the lost ones: a gap, not a repeat.
    EXPECT_EQ(wordAt(rest, waiting - 1) - 0xA0000000u,
              card::kReceiveBufferWords + card->DroppedWords(0) + 63);
    // Alarm stays until the stream's reset is released again.
    EXPECT_TRUE(Status(0x02000000) & 0x00100000);
    StopRecording();
    StartRecording();
    EXPECT_EQ(Status(0x02000000), 0x00003000u);
}

TEST_F(RecordingTest, UnlimitedRateFillsTheBufferWithoutDropping) {
    SimCardOptions options = DeterministicOptions();
    options.bytesPerSecond = 0;
    Make(options);
    StartRecording();
    card->Advance(0);
    EXPECT_EQ(Status(0x16000000) & 0x3FFFF, card::kReceiveBufferWords);
    std::vector<uint8_t> file;
    for (int pass = 0; pass < 4; ++pass) {
        ASSERT_TRUE(TransferStream(0, file));
        card->Advance(1000);
    }
    EXPECT_EQ(card->DroppedWords(0), 0u);
    EXPECT_TRUE(IsCountingRun(file, 0xA0000000));
    EXPECT_EQ(file.size(), 4u * (14 * 0x10000 + 511 * 4 + 32));
}

TEST_F(RecordingTest, InputContentAndAisReplaceTheCountingWords) {
    card->SetInputContent(0, {1, 2, 3, 4, 5, 6});
    card->SetAis(1, true);
    StartRecording();
    card->Advance(MicrosecondsFor(600));
    std::vector<uint8_t> file, fileB;
    ASSERT_TRUE(TransferStream(0, file));
    ASSERT_TRUE(TransferStream(1, fileB));
    ASSERT_GE(file.size(), 12u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 12),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(fileB, std::vector<uint8_t>(fileB.size(), 0xFF));
    EXPECT_EQ(Status(0x0A000000) & 0x30, 0x20u);   // AIS of stream B
}

} // namespace
} // namespace cardsim::test
