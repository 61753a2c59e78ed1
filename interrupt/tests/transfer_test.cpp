// The transfer tester behind VORNInterrupt's tests, through the real
// program and the simulated card: the Write test's passes as the card's
// register log shows them, the Read test's bytes on the card's stream
// outputs, a test stop while a pass runs, a stop or a Close while the Read
// start's pre-fill runs, and the report time-out.
#include "interrupt/tests/interruptfixture.h"

#include "cardlib/session.h"
#include "interrupt/transfertester.h"
#include "platform/event.h"

#include <QElapsedTimer>

#include <algorithm>
#include <iterator>

using frame::ID_READ_TEST;
using frame::ID_WRITE_TEST;

namespace interrupttest {
namespace {

using Transfer = CInterruptFixture;

constexpr uint32_t kBlock = 0x10000;

size_t CountLines(const std::vector<std::string>& trace, const std::string& line)
{
    return static_cast<size_t>(std::count(trace.begin(), trace.end(), line));
}

// Both streams become ready in the same card tick: one report for both.
// The monitor turns the report interrupt off; the tester drains eight
// blocks of stream A, then eight of stream B, each group inside its
// transfer and direction bits, and then turns the report interrupt on.
TEST_F(Transfer, WriteTestDrainsEightBlocksPerReadyStreamAFirst)
{
    StartInterrupt(SteppedCard(1000000));
    PressOpenClose();
    PressWrite();
    m_card->ClearWriteLog();
    m_card->Advance(530000);   // 530000 bytes per stream: just above 0x80000
    ASSERT_TRUE(PumpUntil([this] { return CountLines(Trace(), "icsr 00005F00") == 1; }));

    const uint32_t recording = 0x01000E03;   // control word 2 of the running test
    const std::vector<std::string> expected = Concat({
        {"icsr 00004F00", TraceLine("mb2", recording | 0x14)},
        Repeat("rd 00010000", 8),
        {TraceLine("mb2", recording), TraceLine("mb2", recording | 0x18)},
        Repeat("rd 00010000", 8),
        {TraceLine("mb2", recording), "icsr 00005F00"},
    });
    EXPECT_EQ(Trace(), expected);
    EXPECT_EQ(g_pTester->PassCount(), 1u);
    EXPECT_TRUE(WaitFor([this] { return WorkerAtGate() || plat::EventWaiterCount(g_hDataReady) == 1; }));
    EXPECT_EQ(Field(IDC_ERRORLINE), "No Error");
    PressWrite();
}

// Every byte the Read test transmits (the card's A.out and B.out) is its
// stream's fill byte: the pre-fill's 16 blocks per stream and every pass's
// eight, also after a Write test of the same session has read card data
// through the same buffer.
TEST_F(Transfer, ReadTestTransmitsOnlyTheFillBytesOfEachStream)
{
    cardsim::SimCardOptions options = Rate(4000000);
    options.txFolder = MakeTxFolder();
    ASSERT_FALSE(options.txFolder.empty());
    StartInterrupt(options);
    PressOpenClose();
    CTransferTester* tester = g_pTester;
    ASSERT_NE(tester, nullptr);
    PressWrite();
    ASSERT_TRUE(WaitFor([tester] { return tester->PassCount() >= 2; }));
    PressWrite();

    m_card->ClearWriteLog();
    PressRead();
    // More than the pre-fill played on both streams: pass bytes went out too.
    constexpr uint64_t kPlayed = 0x100000 + 0x80000;
    ASSERT_TRUE(WaitFor([this] { return m_card->PlayedBytes(0) > kPlayed && m_card->PlayedBytes(1) > kPlayed; }));
    PressRead();
    ASSERT_TRUE(WaitFor([this] { return WorkerAtGate(); }));

    // The pre-fill: 16 blocks inside each stream's transfer bits. The
    // interrupt monitor writes the ICSR whenever it relays a report of the
    // card (one left from the Write test may come at any moment), also
    // between two blocks of the pre-fill: the brackets are read without
    // those lines.
    const std::vector<std::string> trace = Trace();
    std::vector<std::string> sends;
    std::copy_if(trace.begin(), trace.end(), std::back_inserter(sends),
                 [](const std::string& line) { return line.rfind("icsr ", 0) != 0; });
    const auto a = std::find(sends.begin(), sends.end(), "mb2 01000224");
    const auto b = std::find(sends.begin(), sends.end(), "mb2 01000228");
    ASSERT_GE(sends.end() - a, 18);
    ASSERT_GE(sends.end() - b, 18);
    EXPECT_EQ(std::vector<std::string>(a + 1, a + 18), Concat({Repeat("wr 00010000", 16), {"mb2 01000200"}}));
    EXPECT_EQ(std::vector<std::string>(b + 1, b + 18), Concat({Repeat("wr 00010000", 16), {"mb2 01000200"}}));
    // The passes: eight blocks in each bracket of a playing stream.
    const size_t passes = CountLines(trace, "mb2 01000227") + CountLines(trace, "mb2 0100022B");
    EXPECT_GE(passes, 2u);
    EXPECT_EQ(CountLines(trace, "wr 00010000"), 32 + 8 * passes);

    for (int stream = 0; stream < 2; ++stream) {
        const std::vector<uint8_t> bytes = TxFile(stream);
        EXPECT_EQ(bytes.size(), m_card->PlayedBytes(stream)) << "stream " << stream;
        EXPECT_GT(bytes.size(), kPlayed) << "stream " << stream;
        const uint8_t fill = stream == 0 ? 0xAA : 0xBB;
        const auto foreign = std::find_if(bytes.begin(), bytes.end(), [fill](uint8_t v) { return v != fill; });
        EXPECT_EQ(foreign, bytes.end()) << "stream " << stream << ": byte " << (foreign - bytes.begin());
    }
    EXPECT_EQ(Field(IDC_ERRORLINE), "No Error");
}

// A stop that comes while a pass runs: the pass still moves all its blocks
// (its completions still come, the stop waits for it before it turns them
// off) and clears the bits it set; the stop's words follow; the worker then
// waits at the gate.
struct StopCase {
    const char* name;
    int command;
    const char* blockLine;     // "rd 00010000" or "wr 00010000"
    const char* monitorIcsr;   // the monitor's: report interrupt off
    const char* rearmIcsr;     // the tester's after the pass: on again
    size_t blocksBefore;       // blocks of the start (the Read test's pre-fill)
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

class StopDuringAPass : public CInterruptFixture, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopDuringAPass, PassEndsWithAllItsBlocks)
{
    const StopCase& c = GetParam();
    StartInterrupt(SteppedCard(1000000));
    PressOpenClose();
    m_card->ClearWriteLog();
    c.command == ID_READ_TEST ? PressRead() : PressWrite();
    ASSERT_TRUE(PumpUntil([this] { return !App().Engine().PrefillRunning(); }));
    ASSERT_EQ(CountLines(Trace(), c.blockLine), c.blocksBefore);

    // Recording: both streams fill past 0x80000 bytes; playing: both play
    // down to 0x80000 bytes. Either way one report for both streams.
    ASSERT_TRUE(AdvanceUntilReport(600));
    // The pass's first block has started; without card time it cannot end.
    ASSERT_TRUE(WaitFor([&] { return CountLines(Trace(), c.blockLine) == c.blocksBefore + 1; }));
    StartPumping();
    c.command == ID_READ_TEST ? PressRead() : PressWrite();
    StopPumping();

    const std::vector<std::string> trace = Trace();
    EXPECT_EQ(CountLines(trace, c.blockLine), c.blocksBefore + 16);
    const auto stop = std::find(trace.begin(), trace.end(), "icsr 00000F00");
    ASSERT_NE(stop, trace.end());
    // Everything of the pass, its re-arm included, came before the stop.
    const auto monitor = std::find(trace.begin(), trace.end(), c.monitorIcsr);
    const auto rearm = std::find(monitor, trace.end(), c.rearmIcsr);
    EXPECT_LT(monitor, rearm);
    EXPECT_LT(rearm, stop);
    EXPECT_EQ(stop - 1, rearm);
    for (auto it = stop; it != trace.end(); ++it)
        EXPECT_NE(*it, c.blockLine) << "a block after the stop";
    EXPECT_EQ(m_card->ControlWord(2) & 0x3C, 0u) << "transfer or direction bits left set";
    EXPECT_TRUE(WaitFor([this] { return WorkerAtGate(); }));
    EXPECT_EQ(Field(IDC_ERRORLINE), "No Error");
}

INSTANTIATE_TEST_SUITE_P(
    Tests, StopDuringAPass,
    ::testing::Values(StopCase{"Write", ID_WRITE_TEST, "rd 00010000", "icsr 00004F00", "icsr 00005F00", 0},
                      StopCase{"Read", ID_READ_TEST, "wr 00010000", "icsr 00008F00", "icsr 00009F00", 32}),
    [](const auto& info) { return std::string(info.param.name); });

// The Read start's pre-fill runs off the user-interface thread: the command
// returns at once on a card whose transfers wait, the window goes on. A
// second Read or a Close while it runs lets the block in flight finish,
// sends no further block, clears the transfer bits and never opens the
// gate; the stop's words come after all of the pre-fill's.
struct PrefillStopCase {
    const char* name;
    bool close;   // Close instead of a second Read
};

void PrintTo(const PrefillStopCase& c, std::ostream* os)
{
    *os << c.name;
}

class StopDuringThePrefill : public CInterruptFixture,
                             public ::testing::WithParamInterface<PrefillStopCase> {};

TEST_P(StopDuringThePrefill, EndsItBeforeTheStopSequence)
{
    StartInterrupt(SteppedCard(1000000));
    PressOpenClose();
    m_card->ClearWriteLog();
    PressRead();
    // Back from the command while the pre-fill's first block still waits.
    EXPECT_TRUE(App().Engine().PrefillRunning());
    EXPECT_TRUE(Dlg().m_bReadTest);
    // The window is served meanwhile: the poll loop's heartbeat lands.
    EXPECT_TRUE(WaitFor([this] { return Field(IDC_HEARTBEAT) == "tick"; }));

    // Three blocks through, one slow step per block; then the stop.
    StartPumping(20000);
    ASSERT_TRUE(WaitFor([this] { return CountLines(Trace(), "wr 00010000") >= 3; }));
    GetParam().close ? PressOpenClose() : PressRead();
    StopPumping();
    EXPECT_FALSE(App().Engine().PrefillRunning());
    EXPECT_FALSE(Dlg().m_bReadTest);

    const std::vector<std::string> trace = Trace();
    const size_t blocks = CountLines(trace, "wr 00010000");
    EXPECT_GE(blocks, 3u);
    EXPECT_LT(blocks, 16u) << "the pre-fill went on after the stop";
    // The pre-fill had not turned the report interrupt on: the stop's
    // value is 0.
    const auto stop = std::find(trace.begin(), trace.end(), "icsr 00000000");
    ASSERT_NE(stop, trace.end());
    // Stream A's bracket closed just before the stop; stream B's never began.
    EXPECT_EQ(*(stop - 1), "mb2 01000200");
    EXPECT_EQ(*(stop - 2), "wr 00010000");
    EXPECT_EQ(CountLines(trace, "mb2 01000228"), 0u);
    // The gate's steps never ran: no report interrupt, no stream active.
    EXPECT_EQ(CountLines(trace, "icsr 00009F00"), 0u);
    EXPECT_EQ(CountLines(trace, "mb2 01000203"), 0u);
    EXPECT_EQ(*(stop + 1), "mb1 01000000");
    EXPECT_EQ(*(stop + 2), "mb1 00000000");
    EXPECT_EQ(*(stop + 3), "mb2 010002C0");
    EXPECT_EQ(m_card->ControlWord(2) & 0x3F, 0u);

    if (GetParam().close) {
        EXPECT_EQ(g_pTester, nullptr);
        EXPECT_EQ(g_hTransferEvent, 0u);
        EXPECT_EQ(Field(IDC_OPENCLOSE), "Open");
        EXPECT_TRUE(MenuGrayed(ID_READ_TEST));
    } else {
        EXPECT_TRUE(WaitFor([this] { return WorkerAtGate(); }));
        EXPECT_FALSE(MenuGrayed(ID_READ_TEST));
        EXPECT_FALSE(MenuGrayed(ID_WRITE_TEST));
        // A new Read starts a new pre-fill, which runs to its end.
        m_card->ClearWriteLog();
        PressRead();
        StartPumping();
        ASSERT_TRUE(WaitFor([this] { return !App().Engine().PrefillRunning(); }));
        StopPumping();
        EXPECT_EQ(CountLines(Trace(), "wr 00010000"), 32u);
        EXPECT_EQ(CountLines(Trace(), "icsr 00009F00"), 1u);
        PressRead();
    }
}

INSTANTIATE_TEST_SUITE_P(Tests, StopDuringThePrefill,
                         ::testing::Values(PrefillStopCase{"SecondRead", false},
                                           PrefillStopCase{"Close", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The one time-out of these tests: no buffer-ready report within 6 s while
// the Write test runs.
TEST_F(Transfer, NoReportWithinSixSecondsShowsTheTimeOut)
{
    StartInterrupt(Rate(50000));   // the first report would come after 10 s
    PressOpenClose();
    QElapsedTimer timer;
    timer.start();
    PressWrite();
    ASSERT_TRUE(WaitFor([this] { return Field(IDC_ERRORLINE) != "No Error"; }, 8000));
    EXPECT_GE(timer.elapsed(), 5900);
    EXPECT_EQ(Field(IDC_ERRORLINE), "Buffer Transfer: Timeout 258");
    PressWrite();
    // A stopped test waits at the gate and reports no time-out.
    MainDlg().SetFieldText(IDC_ERRORLINE, "No Error");
    EXPECT_TRUE(WaitFor([this] { return WorkerAtGate(); }));
    EXPECT_EQ(Field(IDC_ERRORLINE), "No Error");
}

} // namespace
} // namespace interrupttest
