// A recording of VORNRecord's engine replayed by VORNReplay on the
// simulated card at the line rate, compared byte for byte with what the
// card's outputs played (A.out, B.out): the header first, the last partial
// block with the tail of the block before it, the repeated end-of-file
// block, the wrap to byte 0; and no idle byte while the outputs are fed.
#include "replay/tests/replaytest.h"
#include "replay/tests/wiremodel.h"

#include "record/recordfile.h"

#include <algorithm>

namespace {

using replaytest::CountingBytes;
using replaytest::CWireModel;
using replaytest::EndOfFileBeeps;
using replaytest::kBlock;
using replaytest::kLineRate;

class ReplayEndToEnd : public replaytest::CReplayTest {};

TEST_F(ReplayEndToEnd, ARecordingAndAnotherFilePlayAsTheWireModelWithoutIdleBytes)
{
    std::unique_ptr<record::CRecordingEngine> recorder = RecordStreams(0x50000);
    const std::string pathA = recorder->StreamPath(true);
    const std::vector<uint8_t> fileA = replaytest::ReadTestFile(pathA);
    ASSERT_GT(fileA.size(), record::kHeaderSize + 0x50000);
    ASSERT_NE(fileA.size() % kBlock, 0u);
    // Stream B: a file of another length, not a whole number of blocks.
    const std::vector<uint8_t> fileB = CountingBytes(0x2A404, 0xB3000000);
    const std::string pathB = WriteFile("other.vrn", fileB);

    StartReplay(kLineRate);
    PressOpenClose();
    // VORNRecord still holds its last recording without sharing.
    Choose(true, pathA);
    EXPECT_TRUE(App().Engine().m_hFileA.IsChosen());
    EXPECT_FALSE(App().Engine().m_hFileA.IsOpen());
    recorder.reset();
    Choose(true, pathA);
    ASSERT_TRUE(App().Engine().m_hFileA.IsOpen());
    Choose(false, pathB);

    PressRead();
    // The pre-load's 16 blocks, a pass at the card's first report (after
    // 0x80000 bytes played, 2 s) and more than a block after it: past the
    // end of both files and their wraps. The recording ends with what the
    // card still held at its stop, so its length varies with how soon the
    // stop came: the played length covers every block of the file, its
    // end-of-file block and the wrap's first block.
    const uint64_t kPlayed = std::max<uint64_t>(13, fileA.size() / kBlock + 3) * kBlock;
    ASSERT_TRUE(m_card->WaitForPlayedBytes(0, kPlayed, 10000));
    ASSERT_TRUE(m_card->WaitForPlayedBytes(1, kPlayed, 1000));
    EXPECT_EQ(m_card->IdleBytes(0), 0u);
    EXPECT_EQ(m_card->IdleBytes(1), 0u);
    PressRead();
    ASSERT_TRUE(WaitForWorkerAtGate());
    EXPECT_EQ(Field(IDC_ERRORLINE), "No Error");

    CWireModel modelA(fileA, 0xAA), modelB(fileB, 0xBB);
    for (int s = 0; s < 2; ++s) {
        const std::vector<uint8_t> sent = Sent(s);
        ASSERT_EQ(sent.size() % kBlock, 0u);
        const size_t blocks = sent.size() / kBlock;
        EXPECT_GE(blocks, 23u);
        EXPECT_EQ((blocks - 16) % 7, 0u) << "16 blocks of pre-load, then passes of 7";
        const std::vector<uint8_t> wire = (s == 0 ? modelA : modelB).Next(blocks);
        EXPECT_TRUE(sent == wire) << "stream " << s << ": the blocks sent differ from the wire model";
        EXPECT_TRUE(replaytest::PlayedPrefixOf(Played(s), wire, kPlayed)) << "stream " << s;
    }
    // The recording's header goes first.
    const std::vector<uint8_t> playedA = Played(0);
    ASSERT_GE(playedA.size(), record::kHeaderSize);
    EXPECT_TRUE(std::equal(fileA.begin(), fileA.begin() + record::kHeaderSize, playedA.begin()));
    EXPECT_EQ(EndOfFileBeeps(), modelA.Beeps() + modelB.Beeps());
    EXPECT_GE(modelB.Beeps(), 4u);
    EXPECT_GE(modelA.Beeps(), 1u);
}

} // namespace
