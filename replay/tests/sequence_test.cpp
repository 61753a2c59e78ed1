// The Read command's start and stop sequences as the card sees them: the
// control words in outgoing mailboxes 1 and 2 and the interrupt control
// value in the ICSR, in the order the card received them, together with the
// pre-load, the worker's feeding passes and the interrupt monitor's part;
// which streams are pre-loaded and started; Read without a card.
#include "replay/tests/enginetest.h"

#include "cardlib/intmonitor.h"
#include "driver/device.h"
#include "replay/streamplayer.h"

#include <algorithm>
#include <chrono>

namespace {

using replaytest::Blocks;
using replaytest::ControlWrite;
using replaytest::EndOfFileBeeps;
using replaytest::kIcsr;
using replaytest::kReportA;
using replaytest::kReportAB;
using replaytest::kReportB;
using replaytest::kSlowLine;

using Writes = std::vector<ControlWrite>;

// Control word 2 after Open: streams active, B in reset, auto-framing,
// termination.
constexpr uint32_t kOpenControl2 = 0x01000283;
// Control word 2 of a replay: streams out of reset in play direction.
constexpr uint32_t kReplayControl2 = 0x01000200;
// Control word 2 after a stop: streams inactive and in reset.
constexpr uint32_t kStoppedControl2 = 0x010002C0;

// count blocks of one stream as SendBlock writes them: the stream's
// transfer bit with the FIFO write direction, the transfer bit cleared, the
// direction cleared.
Writes BlockWrites(uint32_t control2, bool streamA, int count)
{
    const uint32_t xfer = streamA ? 0x4 : 0x8;
    Writes writes;
    for (int i = 0; i < count; ++i) {
        writes.push_back({2, control2 | 0x20 | xfer});
        writes.push_back({2, control2 | 0x20});
        writes.push_back({2, control2});
    }
    return writes;
}

Writes Join(std::initializer_list<Writes> parts)
{
    Writes all;
    for (const Writes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Start, steps 3 to 7: set-up with both streams in reset, run and load,
// load off, host-to-card completion on, streams out of reset.
const Writes kStartSetup = {
    {2, (kOpenControl2 & ~0x3u) | 0xC0 | 0x100},
    {1, 0x01340000},
    {1, 0x00340000},
    {kIcsr, 0x8000},
    {2, kReplayControl2},
};
// A buffer-ready report: the monitor turns the mailbox interrupt off, the
// worker sends 7 blocks of each named stream and turns it on again.
Writes Pass(uint32_t control2, bool a, bool b, uint32_t icsrOn)
{
    return Join({{{kIcsr, icsrOn & ~0x1000u}},
                 a ? BlockWrites(control2, true, 7) : Writes{},
                 b ? BlockWrites(control2, false, 7) : Writes{},
                 {{kIcsr, icsrOn}}});
}
// Stop, steps 5 to 8.
const Writes kStopWords = {
    {kIcsr, 0x0F00},
    {1, 0x01000000},
    {1, 0x00000000},
    {2, kStoppedControl2},
};

class ReplaySequence : public replaytest::CReplayEngineTest {
protected:
    void OpenWithFiles(bool a, bool b)
    {
        OpenCard(kSlowLine);
        if (a)
            Choose(true, WriteFile("a.vrn", replaytest::CountingBytes(0x200000, 0xA1000000)));
        if (b)
            Choose(false, WriteFile("b.vrn", replaytest::CountingBytes(0x200000, 0xB1000000)));
        Card().ClearWriteLog();
    }
};

TEST_F(ReplaySequence, StartPassStopAndTheWorkersLastCycleReachTheCardInOrder)
{
    OpenWithFiles(true, true);
    PressRead();
    const Writes start = Join({kStartSetup,
                               BlockWrites(kReplayControl2, true, 16),
                               BlockWrites(kReplayControl2, false, 16),
                               {{kIcsr, 0x9F00}, {2, kReplayControl2 | 0x3}}});
    EXPECT_TRUE(replaytest::SameWrites(ControlWrites(), start));
    EXPECT_EQ(Card().ControlWord(2) & 0xFFF, 0x203u);

    // The stop waits for the worker's cycle (here the card's first report
    // ends it), then closes the gate; a cycle it releases sends nothing
    // (the card is out of replay mode and its completion interrupt is off),
    // turns the mailbox interrupt on again and stops at the gate.
    PressReadWithReport(kReportAB);
    EXPECT_FALSE(m_bRunning);
    ASSERT_TRUE(WaitForWorkerAtGate());
    // The worker that ended its cycle either came back to the gate before
    // the stop closed it, waited for the next report and was released by
    // the stop's last step for the cycle above; or it found the gate closed
    // already and stays there until the next start (which turns the
    // mailbox interrupt on itself).
    Writes all = Join({start, Pass(kReplayControl2 | 0x3, true, true, 0x9F00), kStopWords,
                       {{kIcsr, 0x1F00}}});
    const Writes logged = ControlWrites();
    if (logged.size() + 1 == all.size())
        all.pop_back();
    EXPECT_TRUE(replaytest::SameWrites(logged, all));
    EXPECT_EQ(ErrorLine(), "No Error");
    EXPECT_EQ(SentBlocks(0), 16u + 7);
    EXPECT_EQ(SentBlocks(1), 16u + 7);
}

// At the unlimited rate the card asks for the next pass as soon as one ends:
// the stop still closes the gate once the passes under way have ended,
// instead of waiting for a moment between two passes that the worker never
// leaves (it then played on for hundreds of MiB, up to its 6 s wait, and
// the pass it found running at the end went on after the completion
// interrupt was off). How many passes the worker begins before the stop's
// thread is awake again after the end of the worker's cycle depends on how
// soon a loaded machine wakes it: a pass (7 blocks of each stream) takes
// well under a millisecond here, and a stop woken 10 ms late sees some 20.
TEST_F(ReplaySequence, AStopAtTheUnlimitedRateEndsAfterThePassesUnderWay)
{
    OpenCard(0);
    Choose(true, WriteFile("a.vrn", replaytest::CountingBytes(0x400000, 0xA2000000)));
    Choose(false, WriteFile("b.vrn", replaytest::CountingBytes(0x400000, 0xB2000000)));
    const auto played = [this] { return Card().PlayedBytes(0) + Card().PlayedBytes(1); };
    PressRead();
    ASSERT_TRUE(WaitFor([&] { return played() >= (16u << 20); }, 20000));
    const uint64_t atStop = played();
    const auto stopBegan = std::chrono::steady_clock::now();
    PressRead();
    const auto stopTook = std::chrono::steady_clock::now() - stopBegan;
    // Those of a stop woken even 30 ms late, and the outputs' content: less
    // than four times the run before the stop.
    EXPECT_LE(played() - atStop, uint64_t(64) << 20);
    EXPECT_FALSE(m_bRunning);
    EXPECT_LT(stopTook, std::chrono::seconds(6)) << "the stop waited out its time-out";
    // From the completion interrupt's end on, no block: the stop's words,
    // among them only interrupt values with the completion interrupt off
    // (a cycle that found the gate closed, the one that the stop's last
    // step released, the monitor's answer to the card's next report).
    ASSERT_TRUE(WaitForWorkerAtGate());
    const Writes logged = ControlWrites();
    const auto stopWords = std::find(logged.begin(), logged.end(), kStopWords.front());
    ASSERT_NE(stopWords, logged.end());
    Writes controlWords;
    for (auto w = stopWords; w != logged.end(); ++w) {
        if (w->mailbox != kIcsr)
            controlWords.push_back(*w);
        else
            EXPECT_EQ(w->value & 0x8000, 0u) << "ICSR 0x" << std::hex << w->value << " after the stop";
    }
    EXPECT_TRUE(replaytest::SameWrites(controlWords, Writes(kStopWords.begin() + 1, kStopWords.end())));
    // The card is out of replay mode: nothing more plays.
    const uint64_t atEnd = played();
    EXPECT_FALSE(WaitFor([&] { return played() != atEnd; }, 100));
    EXPECT_EQ(ErrorLine(), "No Error");
}

// Only stream A chosen: only A is pre-loaded and started; a report that
// names stream B still sends 7 blocks of buffer B, its fill bytes.
TEST_F(ReplaySequence, OnlyStreamAIsPreloadedAndStartedButAReportForBSendsBufferB)
{
    OpenWithFiles(true, false);
    PressRead();
    EXPECT_TRUE(replaytest::SameWrites(ControlWrites(), Join({kStartSetup,
                                                              BlockWrites(kReplayControl2, true, 16),
                                                              {{kIcsr, 0x9F00}, {2, kReplayControl2 | 0x1}}})));
    EXPECT_EQ(Card().ControlWord(2) & 0x3, 0x1u);
    EXPECT_EQ(SentBlocks(0), 16u);
    EXPECT_EQ(SentBlocks(1), 0u);

    Report(kReportB);
    ASSERT_TRUE(WaitForSentBlocks(1, 7));
    ASSERT_TRUE(WaitFor([this] { return ControlWrites().back() == ControlWrite{kIcsr, 0x9F00}; }));
    EXPECT_EQ(Sent(1), Blocks(0xBB, 7));
    EXPECT_EQ(SentBlocks(0), 16u);
    EXPECT_FALSE(g_pIntMonitor->m_bStreamAReady);
}

// Without a card the Read command still runs both sequences: every mailbox
// and interrupt write reports its own failure, no block is sent (there is
// no player), and the steps on events do nothing.
TEST_F(ReplaySequence, ReadWithTheCardClosedReportsTheFailedWritesAndSendsNothing)
{
    // A card in the machine, but no session open on it.
    auto card = std::make_shared<cardsim::CSimCard>();
    drv::InstallCard(0, card);
    Choose(true, WriteFile("a.vrn", replaytest::CountingBytes(0x20000, 0xA1000000)));
    EXPECT_EQ(m_readEnabled, true);
    EXPECT_EQ(g_pPlayer, nullptr);

    const auto start = std::chrono::steady_clock::now();
    PressRead();
    EXPECT_TRUE(m_bRunning);
    EXPECT_EQ(ErrorLine().rfind("WriteMailBox()failed ", 0), 0u) << ErrorLine();
    m_dlg.Clear();
    PressRead();
    EXPECT_FALSE(m_bRunning);
    EXPECT_EQ(ErrorLine().rfind("WriteMailBox()failed ", 0), 0u) << ErrorLine();
    EXPECT_EQ(m_readEnabled, false);
    // No worker to wait for: the stop goes on at once.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(card->WriteLog().empty());
    EXPECT_TRUE(card->OutputBytes(0).empty());
    EXPECT_EQ(EndOfFileBeeps(), 0u);
    drv::ResetDeviceNamespace();
}

} // namespace
