// What VORNReplay sends of its files: the wire model against the rule it
// stands for, then the player against the model for files of the lengths
// that matter, the same file chosen for both streams, the choice of a new
// file, positions kept from one replay to the next, and a stop during a
// transfer. The card's line is slow here, so every feeding pass is one the
// test asks for with a report.
#include "replay/tests/enginetest.h"
#include "replay/tests/wiremodel.h"

#include "driver/device.h"
#include "driver/requests.h"
#include "platform/file.h"

#include <algorithm>
#include <atomic>

// Staging belongs to the player's class at namespace scope, where the
// printer of a test's parameters looks for it.
static void PrintTo(CStreamPlayer::Staging staging, std::ostream* os)
{
    *os << (staging == CStreamPlayer::Staging::Always ? "staged" : "one thread");
}

namespace {

using replaytest::Blocks;
using replaytest::CountingBytes;
using replaytest::CWireModel;
using replaytest::EndOfFileBeeps;
using replaytest::kBlock;
using replaytest::kReportA;
using replaytest::kReportAB;
using replaytest::kSlowLine;

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t length)
{
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
            bytes.begin() + static_cast<std::ptrdiff_t>(from + length)};
}

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The model, block by block, against the rule's own words.
TEST(WireModel, FollowsTheRuleForPartialLastBlocksEndOfFileAndWrap)
{
    const std::vector<uint8_t> file = CountingBytes(0x18000, 0x11000000);
    CWireModel model(file, 0xAA);
    const std::vector<uint8_t> wire = model.Next(5);
    const std::vector<uint8_t> first = Slice(file, 0, kBlock);
    // The last data block: the file's last 0x8000 bytes, then the tail of
    // the block before it.
    const std::vector<uint8_t> last = Cat(Slice(file, kBlock, 0x8000), Slice(first, 0x8000, 0x8000));
    EXPECT_EQ(wire, Cat(Cat(Cat(Cat(first, last), last), first), last));
    EXPECT_EQ(model.Beeps(), 1u);

    // A file of whole blocks: the end-of-file block repeats the last one.
    const std::vector<uint8_t> whole = CountingBytes(0x100000, 0x22000000);
    CWireModel exact(whole, 0xBB);
    EXPECT_EQ(exact.Next(16), whole);
    EXPECT_EQ(exact.Next(2), Cat(Slice(whole, 0xF0000, kBlock), Slice(whole, 0, kBlock)));
    EXPECT_EQ(exact.Beeps(), 1u);

    // An empty file: every block the fill bytes, every block a beep.
    CWireModel empty({}, 0xAA);
    EXPECT_EQ(empty.Next(3), Blocks(0xAA, 3));
    EXPECT_EQ(empty.Beeps(), 3u);
    CWireModel none = CWireModel::WithoutFile(0xBB);
    EXPECT_EQ(none.Next(2), Blocks(0xBB, 2));
    EXPECT_EQ(none.Beeps(), 0u);
}

using Staging = CStreamPlayer::Staging;

std::string StagingName(Staging staging)
{
    return staging == Staging::Always ? "Staged" : "OneThread";
}

// The player tests run with the reads and copies on the stager and on the
// sending thread alike.
const auto kStagings = ::testing::Values(Staging::Always, Staging::Never);

class ReplayWireBase : public replaytest::CReplayEngineTest {
protected:
    void OpenWith(Staging staging)
    {
        m_staging = staging;
        OpenCard(kSlowLine);
        ASSERT_NE(g_pPlayer, nullptr);
        ASSERT_EQ(g_pPlayer->Staged(), staging == Staging::Always);
    }
    // A report naming these streams, and the worker's pass for it.
    void Pass(uint8_t report, size_t blocksA, size_t blocksB)
    {
        Report(report);
        ASSERT_TRUE(WaitFor([&] {
            return SentBlocks(0) >= blocksA && SentBlocks(1) >= blocksB
                   && ControlWrites().back() == replaytest::ControlWrite{replaytest::kIcsr, 0x9F00};
        }));
    }
};

struct LengthCase {
    const char* name;
    size_t length;
};

void PrintTo(const LengthCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReplayWire : public ReplayWireBase, public ::testing::WithParamInterface<Staging> {
protected:
    void Open() { OpenWith(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Stagings, ReplayWire, kStagings,
                         [](const auto& info) { return StagingName(info.param); });

class ReplayFileLength : public ReplayWireBase,
                         public ::testing::WithParamInterface<std::tuple<LengthCase, Staging>> {
protected:
    void Open() { OpenWith(std::get<1>(GetParam())); }
    size_t Length() const { return std::get<0>(GetParam()).length; }
};

// The pre-load and one feeding pass of stream A, byte for byte and beep for
// beep as the model has them.
TEST_P(ReplayFileLength, PreloadAndPassSendTheModelsBlocksAndBeeps)
{
    const std::vector<uint8_t> file = CountingBytes(Length(), 0xA5000000);
    Open();
    Choose(true, WriteFile("a.vrn", file));
    CWireModel model(file, 0xAA);

    PressRead();
    std::vector<uint8_t> expected = model.Next(16);
    EXPECT_EQ(Sent(0), expected);
    EXPECT_EQ(EndOfFileBeeps(), model.Beeps());

    Pass(kReportA, 23, 0);
    expected = Cat(expected, model.Next(7));
    EXPECT_EQ(Sent(0), expected);
    EXPECT_EQ(EndOfFileBeeps(), model.Beeps());
    EXPECT_TRUE(Sent(1).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, ReplayFileLength,
    ::testing::Combine(::testing::Values(LengthCase{"Empty", 0},                    // 16 beeps, then 7
                                         LengthCase{"ExactlySixteenBlocks", 0x100000}, // the pass starts with the repeat
                                         LengthCase{"BlockAndAHalf", 0x18000},
                                         LengthCase{"OddLength", 0x2A403},
                                         LengthCase{"OneByte", 1}),
                       kStagings),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + StagingName(std::get<1>(info.param));
    });

// The same file for both streams: the second open fails (the first holds
// the file without sharing), so stream B plays its fill bytes; choosing
// another file for A closes the first one.
TEST_P(ReplayWire, TheSameFileForBothStreamsOpensOnlyForTheFirst)
{
    const std::vector<uint8_t> file = CountingBytes(0x50000, 0xA6000000);
    const std::string path = WriteFile("both.vrn", file);
    Open();
    Choose(true, path);
    Choose(false, path);
    EXPECT_TRUE(m_engine.m_hFileA.IsOpen());
    EXPECT_TRUE(m_engine.m_hFileB.IsChosen());
    EXPECT_FALSE(m_engine.m_hFileB.IsOpen());
    EXPECT_EQ(m_readEnabled, true);
    EXPECT_EQ(ErrorLine(), "No Error");   // a failed open shows nothing
    plat::CFile other;
    EXPECT_FALSE(other.OpenExisting(path, false, true));

    PressRead();
    CWireModel model(file, 0xAA);
    EXPECT_EQ(Sent(0), model.Next(16));
    EXPECT_EQ(Sent(1), Blocks(0xBB, 16));
    EXPECT_EQ(Card().ControlWord(2) & 0x3, 0x3u);

    Choose(true, WriteFile("other.vrn", CountingBytes(0x10000, 0xA7000000)));
    EXPECT_TRUE(other.OpenExisting(path, false, true));
}

// A replay continues each file where the last one stopped; a start after
// choosing only stream B pre-loads and starts only B, and a report that
// names A then sends A's old file from its kept position.
TEST_P(ReplayWire, StopAndStartAgainWithOnlyStreamBChosenKeepsStreamAsPosition)
{
    const std::vector<uint8_t> fileA = CountingBytes(0x2A404, 0xA8000000);
    const std::vector<uint8_t> fileB = CountingBytes(0x35000, 0xB8000000);
    const std::vector<uint8_t> fileC = CountingBytes(0x123404, 0xC8000000);
    Open();
    Choose(true, WriteFile("a.vrn", fileA));
    Choose(false, WriteFile("b.vrn", fileB));
    CWireModel modelA(fileA, 0xAA), modelB(fileB, 0xBB);
    PressRead();
    PressReadWithReport(kReportAB);
    ASSERT_TRUE(WaitForWorkerAtGate());
    std::vector<uint8_t> expectedA = modelA.Next(23);
    EXPECT_EQ(Sent(0), expectedA);
    EXPECT_EQ(Sent(1), modelB.Next(23));
    EXPECT_EQ(m_readEnabled, false);

    Choose(false, WriteFile("c.vrn", fileC));
    const size_t sentB = Sent(1).size();
    PressRead();
    EXPECT_EQ(Card().ControlWord(2) & 0x3, 0x2u);
    EXPECT_EQ(Sent(0), expectedA);
    CWireModel modelC(fileC, 0xBB);
    EXPECT_EQ(Slice(Sent(1), sentB, Sent(1).size() - sentB), modelC.Next(16));

    Pass(kReportA, 30, 0);
    EXPECT_EQ(Sent(0), Cat(expectedA, modelA.Next(7)));
    EXPECT_EQ(EndOfFileBeeps(), modelA.Beeps() + modelB.Beeps() + modelC.Beeps());
}

// A stop asked for while a block's transfer starts: that block still goes
// out, the next one is neither sent nor read, so that the file goes on
// right after the last block sent. The stager has read that next block
// meanwhile and takes its read back; where that read met the end of the
// file, the position goes back to the end, so that the end-of-file block
// still comes next.
struct StopCase {
    const char* name;
    size_t length;
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReplayStop : public ReplayWireBase, public ::testing::WithParamInterface<std::tuple<StopCase, Staging>> {};

TEST_P(ReplayStop, DuringATransferLeavesTheFileRightAfterTheLastBlockSent)
{
    const std::vector<uint8_t> file = CountingBytes(std::get<0>(GetParam()).length, 0xA6000000);
    OpenWith(std::get<1>(GetParam()));
    Choose(true, WriteFile("a.vrn", file));
    CWireModel model(file, 0xAA);
    PressRead();   // the pre-load: the file's first 16 blocks
    ASSERT_TRUE(WaitForSentBlocks(0, 16));
    CStreamPlayer* player = g_pPlayer;
    ASSERT_NE(player, nullptr);

    // DmaWriteFifo's list (29 items) starts each block's transfer.
    std::atomic<int> transfers{0};
    drv::SetRequestObserver([&](drv::DeviceHandle, uint32_t code, const std::vector<uint8_t>&,
                                const std::vector<uint8_t>& out) {
        if (code == drv::kIoctlProcessList && out.size() == 29 * sizeof(drv::ControlItem)
            && ++transfers == 3)
            player->m_bStop = true;
    });
    ASSERT_TRUE(player->BeginPass());
    player->SendBlocks(true, 7, true);
    player->EndPass();
    drv::SetRequestObserver({});
    EXPECT_EQ(transfers.load(), 3);
    EXPECT_EQ(Sent(0), model.Next(19));

    player->m_bStop = false;
    for (int block = 19; block < 21; ++block) {
        player->FillBlock(true, kBlock);
        EXPECT_EQ(std::vector<uint8_t>(player->m_bufA.begin(), player->m_bufA.begin() + kBlock), model.Next(1))
            << "block " << block << ": the file does not go on after the last block sent";
    }
    PressReadWithReport(kReportA);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReplayStop,
    ::testing::Combine(::testing::Values(StopCase{"NextBlockHasData", 0x200000},
                                         StopCase{"NextReadMeetsTheEnd", 19 * kBlock}),
                       kStagings),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + StagingName(std::get<1>(info.param));
    });

} // namespace
