// The host-to-card path: blocks through the controller FIFO and the card FIFO
// into a stream output, back-pressure, playout at the line rate into the
// VORN_SIM_TX files, the replay reports, underrun and idle bytes.
#include "cardsim/tests/cardfixture.h"

#include "platform/testing/scratchfolder.h"
#include "platform/testing/tracecapture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

namespace cardsim::test {
namespace {

constexpr uint32_t kBlockBytes = 0x10000;
constexpr uint32_t kBlockWords = kBlockBytes / 4;
constexpr uint32_t kBytesPerMs = 256;   // the default line rate, 256000 bytes/s

class ReplayTest : public CardFixture {
protected:
    void TearDown() override {
        CardFixture::TearDown();
        card.reset();   // closes the files before they go
        plat::testing::RemoveScratchFolder(folder);
    }

    // A fresh folder, removed after the test.
    void MakeFolder() {
        folder = plat::testing::MakeScratchFolder("vorn-simtx");
        ASSERT_FALSE(folder.empty());
    }
    // A card whose outputs write A.out and B.out into a fresh folder.
    void MakeWithTx(SimCardOptions options = DeterministicOptions()) {
        MakeFolder();
        options.txFolder = folder;
        Make(options);
    }
    std::vector<uint8_t> TxFile(int s) const {
        std::ifstream in(folder + (s == 0 ? "/A.out" : "/B.out"), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Replay start of the replay program, up to the pre-load.
    void StartReplay() {
        Control2((kIdleControl2 & ~0x3u) | 0xC0 | 0x100);
        WriteMailbox(1, kRunControl1 | 0x1000000);
        WriteMailbox(1, kRunControl1);
        EnableInterrupts(0x8000);
        Control2(cw2 & ~0x440u & ~0x880u & ~0x100u);
    }
    // Host memory holds the counting words firstWord, firstWord + 1, ...
    void FillPattern(uint32_t firstWord, uint32_t length) {
        for (uint32_t i = 0; i < length / 4; ++i) {
            uint32_t word = firstWord + i;
            std::memcpy(host.Memory() + 4 * i, &word, 4);
        }
    }
    // One SendBlock: transfer bits, one DMA block of a pattern, bits cleared.
    // With maxSteps 0 the block must complete without card time passing.
    bool SendBlock(int s, uint32_t firstWord, uint32_t length = kBlockBytes, int maxSteps = 50) {
        FillPattern(firstWord, length);
        Control2(cw2 | (s == 0 ? 0x24u : 0x28u));
        bool ok = DmaWrite(length, CFakeHost::kBusBase, maxSteps);
        Control2(cw2 & ~(s == 0 ? 0x4u : 0x8u));
        Control2(cw2 & ~0x20u);
        return ok;
    }
    // Card time in 1 ms steps until the interrupt line rises; false if it
    // did not within maxMs. elapsedMs counts the time stepped.
    bool AdvanceUntilLine(int maxMs, uint64_t& elapsedMs) {
        for (int i = 0; i < maxMs; ++i) {
            card->Advance(1000);
            ++elapsedMs;
            if (host.Line())
                return true;
        }
        return false;
    }
    static std::vector<uint8_t> Run(uint32_t first, size_t words) {
        std::vector<uint8_t> bytes(words * 4);
        for (size_t i = 0; i < words; ++i) {
            uint32_t word = first + uint32_t(i);
            std::memcpy(bytes.data() + 4 * i, &word, 4);
        }
        return bytes;
    }
    static bool IsRun(const std::vector<uint8_t>& bytes, uint32_t first, size_t words) {
        return bytes == Run(first, words);
    }

    std::string folder;
};

// A host that reads a recording only in whole blocks leaves receive words
// in the card FIFO; the next replay start's reset release drops them, so its
// blocks get through and only they reach the output.
TEST_F(ReplayTest, ReceiveWordsLeftInTheCardFifoGoWithTheNextRun) {
    StartRecording();
    card->Advance(MicrosecondsFor(0x8000));
    Control2(cw2 | 0x14);
    std::vector<uint8_t> block(kBlockBytes);
    ASSERT_TRUE(DmaRead(kBlockBytes));
    Control2(cw2 & ~0x14u);
    StopRecording();
    ASSERT_EQ(card->CardFifoWords(), 511u);

    StartReplay();
    EXPECT_EQ(card->CardFifoWords(), 0u);
    ASSERT_TRUE(SendBlock(0, 0x50000000));
    EXPECT_TRUE(IsRun(card->OutputBytes(0), 0x50000000, kBlockWords));
}

TEST_F(ReplayTest, PreloadedBlocksReachTheStreamOutputInOrder) {
    StartReplay();
    for (uint32_t b = 0; b < 16; ++b)
        ASSERT_TRUE(SendBlock(0, 0x10000000 + b * kBlockWords)) << "block " << b;
    ASSERT_TRUE(SendBlock(1, 0x70000000));
    EXPECT_TRUE(IsRun(card->OutputBytes(0), 0x10000000, 16 * kBlockWords));
    EXPECT_TRUE(IsRun(card->OutputBytes(1), 0x70000000, kBlockWords));
    EXPECT_EQ(Status(0x16000000), 0x1003FFFFu) << "0x40000 words saturate the status field";
    EXPECT_EQ(Status(0x26000000), 0x20004000u);
}

TEST_F(ReplayTest, PlayedBytesGoToTheirStreamsFileInOrderAndNothingElse) {
    MakeWithTx();
    StartReplay();
    for (uint32_t b = 0; b < 4; ++b) {   // interleaved as two programs' blocks would be
        ASSERT_TRUE(SendBlock(0, 0x10000000 + b * kBlockWords));
        ASSERT_TRUE(SendBlock(1, 0x70000000 + b * kBlockWords));
    }
    card->Advance(100000);
    EXPECT_TRUE(TxFile(0).empty()) << "nothing plays before the streams are active";
    EXPECT_EQ(card->PlayedBytes(0), 0u);

    Control2(cw2 | 0x3);
    card->Advance(500000);
    ASSERT_EQ(card->PlayedBytes(0), 500u * kBytesPerMs);
    ASSERT_EQ(card->PlayedBytes(1), 500u * kBytesPerMs);
    EXPECT_TRUE(IsRun(TxFile(0), 0x10000000, 500 * kBytesPerMs / 4));
    EXPECT_TRUE(IsRun(TxFile(1), 0x70000000, 500 * kBytesPerMs / 4));
    EXPECT_EQ(Status(0x16000000) & 0x3FFFF, 4 * kBlockWords - 500 * kBytesPerMs / 4);

    // Playing the rest leaves the whole runs in the files, then idle bytes
    // that are counted and not written.
    card->Advance(1100000);
    EXPECT_TRUE(IsRun(TxFile(0), 0x10000000, 4 * kBlockWords));
    EXPECT_TRUE(IsRun(TxFile(1), 0x70000000, 4 * kBlockWords));
    EXPECT_EQ(card->IdleBytes(0), 1600u * kBytesPerMs - 4 * kBlockBytes);
}

TEST_F(ReplayTest, OutputPlaysAtTheLineRateAndReportsWhenItRunsLow) {
    StartReplay();
    for (uint32_t b = 0; b < 16; ++b)
        ASSERT_TRUE(SendBlock(0, b * kBlockWords));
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

    // Unanswered, the report comes again 100 ms later.
    card->Advance(99000);
    EXPECT_EQ(Acknowledge(), 0u);
    card->Advance(1000);
    EXPECT_EQ(Acknowledge(), icsr::kInMailboxStatus);
    EXPECT_EQ(ReadMailbox(4), 0x14000000u);
    // No repeat while the host is transferring to the stream.
    Control2(cw2 | 0x24);
    card->Advance(150000);
    EXPECT_EQ(Acknowledge(), 0u);
    Control2(cw2 & ~0x24u);

    // Seven more blocks lift it above the level: no repeat while it stays there.
    EnableInterrupts(0x8F00);
    for (uint32_t b = 0; b < 7; ++b)
        ASSERT_TRUE(SendBlock(0, 0x40000 + b * kBlockWords));
    EnableInterrupts(0x9F00);
    card->Advance(300000);
    EXPECT_EQ(Acknowledge(), 0u);
    EXPECT_FALSE(Status(0x02000000) & 0x00100000) << "no underrun";
    EXPECT_EQ(card->IdleBytes(0), 0u);
}

// A start's pre-load, a pass at once (a ready flag the host still held) and
// then a pass on every report: the replay program sends 7 blocks per pass,
// the interrupt test program 8.
struct FeedCase {
    const char* name;
    int passBlocks;
};

void PrintTo(const FeedCase& c, std::ostream* os) { *os << c.name; }

class FeedTest : public ReplayTest, public ::testing::WithParamInterface<FeedCase> {};

TEST_P(FeedTest, PreloadAndAPassPerReportFitAndKeepTheOutputPlaying) {
    const int pass = GetParam().passBlocks;
    MakeWithTx();
    StartReplay();
    uint32_t next[2] = {0x10000000, 0x70000000};
    auto sendBlocks = [&](int s, int blocks) {
        for (int b = 0; b < blocks; ++b) {
            // Completes at once: the output always has room (no overflow, no wait).
            ASSERT_TRUE(SendBlock(s, next[s], kBlockBytes, 0)) << "stream " << s << " block " << b;
            next[s] += kBlockWords;
        }
    };
    for (int s = 0; s < 2; ++s) {
        sendBlocks(s, 16);
        sendBlocks(s, pass);
    }
    EnableInterrupts(0x9F00);
    Control2(cw2 | 0x3);

    uint64_t elapsedMs = 0;
    for (int report = 0; report < 3; ++report) {
        ASSERT_TRUE(AdvanceUntilLine(6000, elapsedMs)) << "report " << report;
        ASSERT_EQ(Acknowledge(), icsr::kInMailboxStatus);
        uint32_t word = ReadMailbox(4);
        EnableInterrupts(0x8F00);   // the monitor turns the incoming interrupt off
        for (int s = 0; s < 2; ++s)
            if (word & (s == 0 ? 0x10000000u : 0x20000000u))
                sendBlocks(s, pass);
        EnableInterrupts(0x9F00);
    }
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(card->IdleBytes(s), 0u) << "stream " << s;
        EXPECT_EQ(card->PlayedBytes(s), elapsedMs * kBytesPerMs) << "stream " << s;
        EXPECT_TRUE(IsRun(TxFile(s), s == 0 ? 0x10000000 : 0x70000000, elapsedMs * kBytesPerMs / 4));
    }
    EXPECT_EQ(Status(0x46000000), 0x40000000u) << "no idle bytes on A";
    EXPECT_EQ(Status(0x56000000), 0x50000000u) << "no idle bytes on B";
    EXPECT_EQ(Status(0x02000000) & 0x00303000, 0u) << "neither empty nor alarmed";
}

INSTANTIATE_TEST_SUITE_P(Passes, FeedTest,
                         ::testing::Values(FeedCase{"ReplayPassOf7Blocks", 7},
                                           FeedCase{"InterruptTestPassOf8Blocks", 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReplayTest, UnderrunSendsIdleCountsItAndLightsEmpty) {
    MakeWithTx();
    StartReplay();
    ASSERT_TRUE(SendBlock(1, 0x70000000));
    Control2(cw2 | 0x2);
    card->Advance(MicrosecondsFor(kBlockWords));
    EXPECT_EQ(card->PlayedBytes(1), kBlockBytes);
    EXPECT_EQ(Status(0x56000000), 0x50000000u) << "played to the last byte, no idle yet";
    EXPECT_TRUE(Status(0x02000000) & 0x00002000) << "stream B output empty";

    card->Advance(10000);
    EXPECT_EQ(Status(0x56000000), 0x50000000u | (10 * kBytesPerMs)) << "10 ms of idle bytes";
    EXPECT_EQ(card->IdleBytes(1), 10u * kBytesPerMs);
    uint32_t status = Status(0x02000000);
    EXPECT_TRUE(status & 0x00002000) << "stream B output empty";
    EXPECT_TRUE(status & 0x00200000) << "stream B alarm";
    EXPECT_FALSE(status & 0x00100000) << "stream A is not playing: no alarm";
    EXPECT_EQ(Status(0x46000000), 0x40000000u);
    EXPECT_TRUE(IsRun(TxFile(1), 0x70000000, kBlockWords)) << "idle bytes are not written";
    EXPECT_TRUE(TxFile(0).empty());

    // A new start releases the reset: count and alarm begin again.
    Control2((cw2 & ~0x3u) | 0xC0);
    StartReplay();
    EXPECT_EQ(Status(0x56000000), 0x50000000u);
    EXPECT_EQ(card->IdleBytes(1), 0u);
}

TEST_F(ReplayTest, FullOutputBackPressuresTheWriteUntilTheStreamPlays) {
    MakeWithTx();
    StartReplay();
    // 31 blocks leave room for one; a write of four blocks has to wait.
    for (uint32_t b = 0; b < 31; ++b)
        ASSERT_TRUE(SendBlock(0, b * kBlockWords));
    constexpr uint32_t kLength = 4 * kBlockBytes;
    FillPattern(31 * kBlockWords, kLength);
    Control2(cw2 | 0x24);
    EXPECT_FALSE(DmaWrite(kLength, CFakeHost::kBusBase, 20));
    // The output, the card FIFO and the controller FIFO took what they hold.
    EXPECT_EQ(Rd(kMasterReadTransferCount), kLength - kBlockBytes - 511 * 4 - 32);
    EXPECT_EQ(Status(0x06000000), 511u) << "the card FIFO is full";
    EXPECT_EQ(Status(0x02000000) & 0x11, 0x10u) << "stream A full";

    // Playing makes room; the write completes once three more blocks have
    // played, since the words in both FIFOs have to reach the output too.
    Control2(cw2 | 0x1);
    constexpr uint32_t kWaitMs = (kLength - kBlockBytes) / kBytesPerMs;
    card->Advance((kWaitMs - 1) * 1000);
    EXPECT_TRUE(Rd(kBusMasterControlStatus) & mcsr::kReadTransferEnable) << "still waiting";
    card->Advance(1000);
    EXPECT_FALSE(Rd(kBusMasterControlStatus) & mcsr::kReadTransferEnable);
    EXPECT_TRUE(Rd(kInterruptControlStatus) & icsr::kReadDoneStatus);
    Control2(cw2 & ~0x24u);
    EXPECT_TRUE(IsRun(card->OutputBytes(0), 0, 35 * kBlockWords)) << "nothing lost or reordered";
    EXPECT_EQ(Status(0x06000000), 0u);
    EXPECT_TRUE(IsRun(TxFile(0), 0, kWaitMs * kBytesPerMs / 4));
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

TEST_F(ReplayTest, HistoryKeepsTheFirst16MiBAndTheFileKeepsEverything) {
    SimCardOptions options = DeterministicOptions();
    options.bytesPerSecond = 0;   // plays as fast as the blocks arrive
    MakeWithTx(options);
    StartReplay();
    Control2(cw2 | 0x1);
    constexpr uint32_t kBlocks = kOutputHistoryBytes / kBlockBytes + 4;
    for (uint32_t b = 0; b < kBlocks; ++b)
        ASSERT_TRUE(SendBlock(0, b * kBlockWords)) << "block " << b;
    card->Advance(0);
    EXPECT_EQ(card->PlayedBytes(0), uint64_t(kBlocks) * kBlockBytes);
    EXPECT_TRUE(IsRun(card->OutputBytes(0), 0, kOutputHistoryBytes / 4));
    EXPECT_TRUE(IsRun(TxFile(0), 0, size_t(kBlocks) * kBlockWords));
    EXPECT_EQ(card->IdleBytes(0), 0u) << "an unlimited output never runs short";
}

// A VORN_SIM_TX folder the card cannot write into.
struct UnwritableCase {
    const char* name;
    const char* below;   // path below a fresh folder; "file" is a regular file there
};

void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }

class UnwritableTxTest : public ReplayTest, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableTxTest, OneTraceLineAndTheCardPlaysOn) {
    MakeFolder();
    std::ofstream(folder + "/file") << "not a folder";
    SimCardOptions options = DeterministicOptions();
    options.txFolder = folder + "/" + GetParam().below;
    std::vector<std::string> lines;
    {
        plat::testing::CTraceCapture traces;
        Make(options);
        lines = traces.Lines();
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("VORN_SIM_TX"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(options.txFolder), std::string::npos) << lines[0];

    StartReplay();
    ASSERT_TRUE(SendBlock(0, 0x10000000));
    Control2(cw2 | 0x1);
    card->Advance(100000);
    EXPECT_EQ(card->PlayedBytes(0), 100u * kBytesPerMs);
    EXPECT_TRUE(IsRun(card->OutputBytes(0), 0x10000000, kBlockWords));
    EXPECT_FALSE(std::filesystem::exists(options.txFolder + "/A.out"));
}

INSTANTIATE_TEST_SUITE_P(Folders, UnwritableTxTest,
                         ::testing::Values(UnwritableCase{"MissingFolder", "missing"},
                                           UnwritableCase{"FolderIsAFile", "file"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReplayTest, WaitForPlayedBytesWithTheClockRunning) {
    SimCardOptions options;   // clock on
    MakeWithTx(options);
    StartReplay();
    ASSERT_TRUE(SendBlock(0, 0x10000000, 0x1000));
    EXPECT_FALSE(card->WaitForPlayedBytes(0, 4, 20)) << "the stream is not active yet";
    Control2(cw2 | 0x1);
    ASSERT_TRUE(card->WaitForPlayedBytes(0, 0x1000, 5000));
    EXPECT_TRUE(IsRun(TxFile(0), 0x10000000, 0x400)) << "in the file once counted";
    EXPECT_FALSE(card->WaitForPlayedBytes(1, 4, 20));
}

} // namespace
} // namespace cardsim::test
