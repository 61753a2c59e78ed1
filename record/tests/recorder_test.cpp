// The recording engine on the simulated card: whole recordings checked byte
// for byte, the passes' pieces (blocks, remainder, tail), the card's
// buffer-ready reports through the interrupt monitor, files that cannot be
// created or written, and a DMA read that never completes.
#include "record/tests/recordertest.h"

#include "cardlib/maindlg.h"
#include "cardlib/session.h"
#include "platform/beep.h"
#include "platform/event.h"
#include "platform/filetime.h"
#include "platform/testing/filesizelimit.h"
#include "platform/testing/tracecapture.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

namespace recordtest {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kHeader = 1024;
constexpr uint32_t kBlock = 0x10000;
constexpr uint32_t kTail = 32;
constexpr uint32_t kFullCardFifo = 511 * 4;   // the remainder when the stream holds more

using CRecorder = CRecorderTest;

cardsim::SimCardOptions Rate(uint64_t bytesPerSecond)
{
    cardsim::SimCardOptions options;
    options.bytesPerSecond = bytesPerSecond;
    return options;
}

// Words as fast as the recorder takes them (the card waits for room). A card
// that takes words in real time far above the line rate overflows its
// 1 MiB per stream whenever a loaded machine holds the worker back for
// longer than the buffer lasts (130 ms at 8 MB/s), which says nothing of the
// recorder: the words that the test compares then have a gap.
cardsim::SimCardOptions FastCard()
{
    return Rate(0);
}

// A card whose time moves only when the test steps it.
cardsim::SimCardOptions SteppedCard()
{
    cardsim::SimCardOptions options;
    options.bytesPerSecond = 1000000;
    options.startClock = false;
    return options;
}

// Many passes of several blocks each.
TEST_F(CRecorder, RecordsBothStreamsAsUnbrokenRunsOfTheInputWords)
{
    OpenSession(FastCard());
    Write();
    constexpr uint64_t kWell = kHeader + 4 * 0x80000;   // four reports' worth
    ASSERT_TRUE(WaitUntil([&] { return m_engine.m_fileA.Length() > kWell && m_engine.m_fileB.Length() > kWell; },
                          60000));
    Write();
    JoinWorker();
    const uint64_t finishedAt = plat::LocalFileTimeNow();

    EXPECT_EQ(m_card->DroppedWords(0), 0u) << "the card's buffer overflowed; the data has a gap";
    EXPECT_EQ(m_card->DroppedWords(1), 0u);
    const std::vector<uint8_t> a = ReadWholeFile(PathA());
    const std::vector<uint8_t> b = ReadWholeFile(PathB());
    ExpectFinishedHeader(a, m_startedAt, finishedAt);
    ExpectFinishedHeader(b, m_startedAt, finishedAt);
    EXPECT_LE(ParseHeader(a).startTime, ParseHeader(b).startTime);
    EXPECT_LE(ParseHeader(a).closingTime, ParseHeader(b).closingTime);

    size_t wordsA = 0, wordsB = 0;
    ExpectCountingWords(a, kWordA, &wordsA);
    ExpectCountingWords(b, kWordB, &wordsB);
    EXPECT_GT(wordsA * 4, 4u * 0x80000);
    EXPECT_GT(wordsB * 4, 4u * 0x80000);
    EXPECT_EQ(m_dlg.Last(IDC_ERRORLINE), "");
}

// The card reports a stream only at 0x80000 bytes (2 s at the line rate):
// a recording stopped before that holds what the card took all the same.
TEST_F(CRecorder, StopBeforeTheFirstReportStillTakesWhatTheCardHeld)
{
    OpenSession(Rate(256000));
    Write();
    std::this_thread::sleep_for(200ms);
    Write();
    JoinWorker();
    for (const auto& [path, base] : {std::pair{PathA(), kWordA}, std::pair{PathB(), kWordB}}) {
        const std::vector<uint8_t> bytes = ReadWholeFile(path);
        ExpectFinishedHeader(bytes, m_startedAt, plat::LocalFileTimeNow());
        size_t words = 0;
        ExpectCountingWords(bytes, base, &words);
        EXPECT_GE(words * 4, 256000u / 10) << path;
    }
    EXPECT_FALSE(m_engine.m_pRecorder->Running());
    EXPECT_EQ(m_dlg.Last(IDC_ERRORLINE), "");
}

// A recording of T seconds at the line rate holds T * 256000 bytes of each
// stream, up to the last 100 ms, every word unbroken: the stop takes what
// the card still holds (up to 0xA0000 bytes of each stream).
class CTimedRecording : public CRecorderTest, public ::testing::WithParamInterface<int> {};

TEST_P(CTimedRecording, HoldsTheLineRateTimesItsLength)
{
    OpenSession(Rate(256000));
    // The card takes words from the start sequence's reset release to the
    // stop sequence's run off: inside the outer times, around the inner.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point startBegins = Clock::now();
    Write();
    const Clock::time_point startEnds = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(GetParam()));
    const Clock::time_point stopBegins = Clock::now();
    Write();
    const Clock::time_point stopEnds = Clock::now();
    const double outer = std::chrono::duration<double>(stopEnds - startBegins).count();
    const double inner = std::chrono::duration<double>(stopBegins - startEnds).count();
    JoinWorker();
    EXPECT_EQ(m_card->DroppedWords(0) + m_card->DroppedWords(1), 0u);
    for (const auto& [path, base] : {std::pair{PathA(), kWordA}, std::pair{PathB(), kWordB}}) {
        const std::vector<uint8_t> bytes = ReadWholeFile(path);
        ExpectFinishedHeader(bytes, m_startedAt, plat::LocalFileTimeNow());
        size_t words = 0;
        ExpectCountingWords(bytes, base, &words);
        const double data = static_cast<double>(words * 4);
        EXPECT_LE(data, outer * 256000) << path;
        EXPECT_GE(data, (inner - 0.1) * 256000) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Seconds, CTimedRecording, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "s";
                         });

// A report that the test raises by hand on a card whose time it steps: the
// stream counts the card answers are set, so every piece of the pass is
// known.
struct ReportCase {
    const char* name;
    uint8_t report;            // byte 3 of incoming mailbox 4
    uint32_t wordsA, wordsB;   // what the card answers for each stream
    uint32_t dataA, dataB;     // bytes the pass appends to each file
    size_t mailbox2Writes;     // control word 2 sends of the pass (3 per stream drained)
};

void PrintTo(const ReportCase& c, std::ostream* os)
{
    *os << c.name;
}

class CReport : public CRecorderTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(CReport, PassMovesWhatTheReportAndTheCountsSay)
{
    const ReportCase& c = GetParam();
    OpenSession(SteppedCard());
    Write();
    m_card->Advance(100000);   // 100 ms: 100000 bytes per stream, no report of its own
    m_card->SetStatusWord(2, 1, c.wordsA);
    m_card->SetStatusWord(2, 2, c.wordsB);
    const size_t icsrBefore = IcsrWrites().size();
    const size_t beepsBefore = plat::RecordedBeeps().size();
    const size_t mailbox2Before = m_card->MailboxWrites(2).size();

    m_card->CardWriteIncomingMailboxByte(4, 3, c.report);
    ASSERT_TRUE(PumpUntil([&] { return plat::RecordedBeeps().size() > beepsBefore; }));
    const bool announced = (c.report & 0x04) && (c.report & 0x30);
    if (announced) {
        // The monitor turns the report interrupt off, the worker on again
        // after its pass.
        ASSERT_TRUE(PumpUntil([&] { return IcsrWrites().size() >= icsrBefore + 2; }));
        const std::vector<uint32_t> icsr = IcsrWrites();
        EXPECT_EQ(icsr[icsrBefore] & 0x1000, 0u);
        EXPECT_EQ(icsr[icsrBefore + 1] & 0x1000, 0x1000u);
    } else {
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(IcsrWrites().size(), icsrBefore);
    }
    EXPECT_EQ(m_card->MailboxWrites(2).size() - mailbox2Before, c.mailbox2Writes);
    EXPECT_EQ(m_monitor->m_bStreamAReady.load(), announced && (c.report & 0x10));
    EXPECT_EQ(m_monitor->m_bStreamBReady.load(), announced && (c.report & 0x20));
    // The message line shows each file's length after each piece: A's
    // pieces first.
    const std::vector<std::string> lengths = m_dlg.Texts(IDC_MESSAGE);
    const auto shown = [&](uint32_t data) {
        return std::find(lengths.begin(), lengths.end(), std::to_string(kHeader + data)) != lengths.end();
    };
    if (c.dataA) {
        EXPECT_TRUE(shown(c.dataA));
    }
    if (c.dataB) {
        EXPECT_TRUE(shown(c.dataB));
    }
    if (c.dataA || c.dataB)
        EXPECT_EQ(m_dlg.Last(IDC_MESSAGE), std::to_string(kHeader + (c.dataB ? c.dataB : c.dataA)));
    else
        EXPECT_TRUE(lengths.empty());
    EXPECT_EQ(m_card->ControlWord(2) & 0x3C, 0u) << "transfer bits left set";

    // The stop takes the rest with the card's own counts: the files hold
    // the 100 ms of both streams.
    m_card->ClearStatusWord(2, 1);
    m_card->ClearStatusWord(2, 2);
    StopWhilePumping();
    const std::vector<uint8_t> a = ReadWholeFile(PathA());
    const std::vector<uint8_t> b = ReadWholeFile(PathB());
    EXPECT_EQ(a.size(), kHeader + 100000);
    EXPECT_EQ(b.size(), kHeader + 100000);
    ExpectCountingWords(a, kWordA);
    ExpectCountingWords(b, kWordB);
    EXPECT_EQ(m_card->ControlWord(2) & 0x3C, 0u) << "transfer bits left set";
}

INSTANTIATE_TEST_SUITE_P(
    Reports, CReport,
    ::testing::Values(
        // 0x20000 bytes: one full block, then the FIFO remainder and the tail.
        ReportCase{"StreamA", 0x14, 0x8000, 0x8000, kBlock + kFullCardFifo + kTail, 0, 3},
        ReportCase{"BothStreams", 0x34, 0x8000, 0x8000, kBlock + kFullCardFifo + kTail,
                   kBlock + kFullCardFifo + kTail, 6},
        ReportCase{"StreamB", 0x24, 0x8000, 0x8000, 0, kBlock + kFullCardFifo + kTail, 3},
        // Fewer than 0x20000 bytes: no full block, only remainder and tail.
        ReportCase{"FewerThanTwoBlocks", 0x14, 0x7FFF, 0, kFullCardFifo + kTail, 0, 3},
        // A stream that reports nothing waiting is skipped, bits untouched.
        ReportCase{"StreamWithNothingWaiting", 0x34, 0x8000, 0, kBlock + kFullCardFifo + kTail, 0, 3},
        // Bit 26 clear: not a buffer-ready report.
        ReportCase{"WithoutReadyBit", 0x10, 0x8000, 0x8000, 0, 0, 0}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

// The card's count started just before a wrap: of the counting word's
// 28-bit count (every 2^28 words, 1 GiB of a stream) and of 32-bit word
// and byte counts (2^32 words, 16 GiB; 2^30 words, 4 GiB of bytes). The
// recording goes over it, inside a DMA block, with every word in its
// place.
class CCountWrap : public CRecorderTest, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(CCountWrap, RecordingOverTheWrapKeepsEveryWordInPlace)
{
    // Three blocks and five words before the wrap; at the unlimited rate
    // (the card waits for room), so that a slow machine loses no words.
    const uint64_t firstWord = GetParam() - 3 * kBlock / 4 - 5;
    cardsim::SimCardOptions options = Rate(0);
    options.firstInputWord = firstWord;
    OpenSession(options);
    Write();
    constexpr uint64_t kWell = kHeader + 4 * 0x80000;   // four reports' worth, past the wrap
    ASSERT_TRUE(WaitUntil([&] { return m_engine.m_fileA.Length() > kWell && m_engine.m_fileB.Length() > kWell; }));
    Write();
    JoinWorker();

    EXPECT_EQ(m_card->DroppedWords(0) + m_card->DroppedWords(1), 0u);
    const std::vector<uint8_t> a = ReadWholeFile(PathA());
    const std::vector<uint8_t> b = ReadWholeFile(PathB());
    ASSERT_GT(a.size(), kWell);
    ASSERT_GT(b.size(), kWell);
    ExpectCountingWords(a, kWordA, nullptr, firstWord);
    ExpectCountingWords(b, kWordB, nullptr, firstWord);
    // The wrap itself, where the card's count passes it: ...FFFFFFF, then 0.
    const size_t wrapAt = kHeader + 4 * static_cast<size_t>(GetParam() - firstWord);
    uint32_t around[2] = {};
    std::memcpy(around, a.data() + wrapAt - 4, sizeof around);
    EXPECT_EQ(around[0], kWordA + 0x0FFFFFFFu);
    EXPECT_EQ(around[1], kWordA);
    EXPECT_EQ(m_dlg.Last(IDC_ERRORLINE), "");
}

INSTANTIATE_TEST_SUITE_P(Wraps, CCountWrap,
                         ::testing::Values(uint64_t(1) << 28, uint64_t(1) << 30, uint64_t(1) << 32,
                                           (uint64_t(1) << 32) + (uint64_t(3) << 28)),
                         [](const ::testing::TestParamInfo<uint64_t>& info) {
                             return "CountReaching" + std::to_string(info.param);
                         });

TEST_F(CRecorder, BothStreamsOfOnePassAreDrainedAOneAfterTheOther)
{
    OpenSession(SteppedCard());
    Write();
    m_card->Advance(100000);
    m_card->SetStatusWord(2, 1, 0x8000);
    m_card->SetStatusWord(2, 2, 0x8000);
    const size_t before = m_card->MailboxWrites(2).size();
    const size_t icsrBefore = IcsrWrites().size();
    m_card->CardWriteIncomingMailboxByte(4, 3, 0x34);
    ASSERT_TRUE(PumpUntil([&] { return IcsrWrites().size() >= icsrBefore + 2; }));

    // Control word 2 during the pass, relative to the recording's value.
    const std::vector<uint32_t> all = m_card->MailboxWrites(2);
    std::vector<uint32_t> pass(all.begin() + static_cast<long>(before), all.end());
    const uint32_t base = m_dlg.m_dwControl2;
    const std::vector<uint32_t> expected = {base | 0x14, base | 0x10, base, base | 0x18, base | 0x10, base};
    EXPECT_EQ(pass, expected);
    m_card->ClearStatusWord(2, 1);
    m_card->ClearStatusWord(2, 2);
    StopWhilePumping();
}

// A stop while a block is in flight: that block completes, the remaining
// full blocks are skipped, and the remainder and tail still reach the file;
// then the stop takes the rest of what the card holds, before it turns the
// completion interrupt off. The file then holds exactly what the card took
// from the stream, with no stale byte.
TEST_F(CRecorder, StopDuringAPassEndsItWithEveryByteTheCardTook)
{
    OpenSession(SteppedCard());
    Write();
    m_card->Advance(300000);               // 300000 bytes per stream
    m_card->SetStatusWord(2, 1, 0x10000);   // 0x40000 bytes: three full blocks
    m_card->ClearWriteLog();
    m_card->CardWriteIncomingMailboxByte(4, 3, 0x14);
    // The first block's DMA has started; without card time it cannot end.
    ASSERT_TRUE(WaitUntil([&] {
        for (const cardsim::RegisterWrite& w : m_card->WriteLog())
            if (w.offset == 0x3C && (w.value & 0x400))
                return true;
        return false;
    }));
    m_card->ClearStatusWord(2, 1);   // the stop asks the card's own count
    StopWhilePumping();

    const std::vector<uint8_t> a = ReadWholeFile(PathA());
    EXPECT_EQ(a.size(), kHeader + 300000);
    ExpectCountingWords(a, kWordA);
    ExpectFinishedHeader(a, m_startedAt, plat::LocalFileTimeNow());
    EXPECT_EQ(m_dlg.Texts(IDC_ERRORLINE), std::vector<std::string>{});
    // The stop's interrupt values come after the pass's re-enable: reports
    // off, then, after the tail, the completion interrupt.
    const std::vector<uint32_t> icsr = IcsrWrites();
    ASSERT_GE(icsr.size(), 3u);
    EXPECT_EQ(icsr.back(), 0x0F00u);
    EXPECT_EQ(icsr[icsr.size() - 2], 0x4F00u);
    EXPECT_EQ(icsr[icsr.size() - 3] & 0x1000u, 0x1000u);
}

TEST_F(CRecorder, FileThatCannotBeCreatedIsSkippedWhileTheOtherRecords)
{
    plat::testing::CTraceCapture traces;
    // A directory in the file's place: the open fails with EISDIR.
    std::filesystem::create_directory(PathA());
    OpenSession(FastCard());
    Write();
    ASSERT_TRUE(WaitUntil([&] { return m_engine.m_fileB.Length() > kHeader + 0x40000; }));
    Write();
    JoinWorker();

    const std::string line = "Can't open file " + PathA() + ", error = 21\n";
    const std::vector<std::string> lines = traces.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
    EXPECT_TRUE(std::filesystem::is_directory(PathA()));
    EXPECT_TRUE(std::filesystem::is_empty(PathA()));
    const std::vector<uint8_t> b = ReadWholeFile(PathB());
    ExpectFinishedHeader(b, m_startedAt, plat::LocalFileTimeNow());
    ExpectCountingWords(b, kWordB);
    EXPECT_EQ(m_dlg.Last(IDC_ERRORLINE), "");
    // The message line shows only B's lengths.
    for (const std::string& text : m_dlg.Texts(IDC_MESSAGE))
        EXPECT_GT(std::stoll(text), static_cast<long long>(kHeader)) << text;
}

TEST_F(CRecorder, FileHeldByAnotherOpenIsNeitherTruncatedNorWritten)
{
    {
        plat::CFile earlier;
        ASSERT_TRUE(earlier.CreateOrTruncate(PathB()));
        ASSERT_TRUE(earlier.Write("kept", 4, nullptr));
        OpenSession(Rate(256000));
        Write();
        Write();
        JoinWorker();
    }
    EXPECT_EQ(ReadWholeFile(PathB()), (std::vector<uint8_t>{'k', 'e', 'p', 't'}));
    const std::vector<uint8_t> a = ReadWholeFile(PathA());
    ExpectFinishedHeader(a, m_startedAt, plat::LocalFileTimeNow());
    ExpectCountingWords(a, kWordA);
}

// A file size limit that the stream files reach while recording (as a full
// disk would stop them): each file reports once, and keeps what went in.
TEST_F(CRecorder, FailedWritesAreReportedOncePerFileAndKeepWhatWasWritten)
{
    constexpr uint64_t kLimit = kHeader + 0x30000;
    bool reached = false;
    {
        const plat::testing::CFileSizeLimit limit(kLimit);
        OpenSession(Rate(8000000));
        Write();
        reached = WaitUntil([&] {
            return m_engine.m_fileA.Length() == kLimit && m_engine.m_fileB.Length() == kLimit
                   && m_dlg.Texts(IDC_ERRORLINE).size() >= 2;
        });
        std::this_thread::sleep_for(200ms);   // more passes, all of them failing
        Write();
        JoinWorker();
    }
    ASSERT_TRUE(reached);

    const std::vector<std::string> errors = m_dlg.Texts(IDC_ERRORLINE);
    const std::vector<std::string> expected = {
        "Can't write file " + PathA() + ", error = 27 (File too large)",
        "Can't write file " + PathB() + ", error = 27 (File too large)",
    };
    EXPECT_EQ(errors, expected);
    for (const std::string& path : {PathA(), PathB()}) {
        const std::vector<uint8_t> bytes = ReadWholeFile(path);
        EXPECT_EQ(bytes.size(), kLimit) << path;
        // The closing fields lie inside the header and still go in.
        ExpectFinishedHeader(bytes, m_startedAt, plat::LocalFileTimeNow());
    }
    ExpectCountingWords(ReadWholeFile(PathA()), kWordA);
    ExpectCountingWords(ReadWholeFile(PathB()), kWordB);
}

TEST_F(CRecorder, WorkerDisablesTheInterruptsBeforeTheStartSequenceEnablesThem)
{
    OpenSession(Rate(256000));
    m_card->ClearWriteLog();
    Write();
    EXPECT_EQ(IcsrWrites(), (std::vector<uint32_t>{0x0000, 0x5F00}));
    Write();
    JoinWorker();
    // The stop: reports off, the tail, the completion interrupt off.
    EXPECT_EQ(IcsrWrites(), (std::vector<uint32_t>{0x0000, 0x5F00, 0x4F00, 0x0F00}));
}

TEST_F(CRecorder, CloseDuringARecordingWritesTheClosingFieldsBeforeTheSessionEnds)
{
    OpenSession(FastCard());
    Write();
    ASSERT_TRUE(WaitUntil([&] { return m_engine.m_fileA.Length() > kHeader + 0x40000; }));
    CStreamRecorder* recorder = g_pRecorder;
    ASSERT_NE(recorder, nullptr);
    m_engine.StopForClose();
    EXPECT_EQ(g_pRecorder, nullptr);
    EXPECT_FALSE(recorder->Running());
    EXPECT_TRUE(m_bRunning);   // only Write changes it
    CloseSession();

    const std::vector<uint8_t> a = ReadWholeFile(PathA());
    const std::vector<uint8_t> b = ReadWholeFile(PathB());
    ExpectFinishedHeader(a, m_startedAt, plat::LocalFileTimeNow());
    ExpectFinishedHeader(b, m_startedAt, plat::LocalFileTimeNow());
    ExpectCountingWords(a, kWordA);
    ExpectCountingWords(b, kWordB);
}

TEST_F(CRecorder, NewRecordingReplacesBothFiles)
{
    OpenSession(Rate(8000000));
    Write();
    ASSERT_TRUE(WaitUntil([&] { return m_engine.m_fileB.Length() > kHeader + 0x40000; }));
    Write();
    // Close and Open between recordings, as the Write item requires.
    CloseSession();
    OpenSession(Rate(256000));
    Write();
    Write();
    JoinWorker();
    // Only the few words the card took before the second stop.
    for (const auto& [path, base] : {std::pair{PathA(), kWordA}, std::pair{PathB(), kWordB}}) {
        const std::vector<uint8_t> bytes = ReadWholeFile(path);
        EXPECT_LT(bytes.size(), kHeader + 0x40000) << path;
        ExpectCountingWords(bytes, base);
    }
}

TEST_F(CRecorder, NoReportWithinSixSecondsShowsTheTimeOut)
{
    OpenSession(Rate(50000));   // the first report would come after 10 s
    Write();
    ASSERT_TRUE(WaitUntil([&] { return !m_dlg.Texts(IDC_ERRORLINE).empty(); }, 8000));
    EXPECT_EQ(m_dlg.Texts(IDC_ERRORLINE).front(), "Buffer Transfer: Timeout 258");
    Write();
}

// The one 15 s wait of the suite: a DMA read that never completes stores
// the stream buffer's previous bytes, the fill byte of a new recording. The
// stop then takes the rest of the card's words with DMA working again: the
// stale bytes stand where the lost read's 32 bytes belonged.
TEST_F(CRecorder, TimedOutReadStoresTheBuffersPreviousBytes)
{
    OpenSession(SteppedCard());
    Write();
    m_card->Advance(10000);
    m_card->SetStatusWord(2, 1, 0x4000);   // no full block
    m_card->SetStatusWord(2, 0, 0);        // no remainder: the tail is the only read
    m_card->SetCompleteDma(false);
    const size_t icsrBefore = IcsrWrites().size();
    m_card->CardWriteIncomingMailboxByte(4, 3, 0x14);
    ASSERT_TRUE(WaitUntil([&] { return IcsrWrites().size() >= icsrBefore + 2; }, 20000));
    EXPECT_EQ(m_dlg.Last(IDC_ERRORLINE), "Buffer: DMA write complete failed");
    EXPECT_EQ(m_dlg.Last(IDC_MESSAGE), std::to_string(kHeader + kTail));

    m_card->ClearStatusWord(2, 1);
    m_card->ClearStatusWord(2, 0);
    m_card->SetCompleteDma(true);   // the lost read ends into the common buffer
    ASSERT_TRUE(PumpUntil([&] { return (m_card->PeekRegister(0x3C) & 0x400) == 0; }));
    StopWhilePumping();

    const std::vector<uint8_t> a = ReadWholeFile(PathA());
    ASSERT_EQ(a.size(), kHeader + 10000);
    EXPECT_EQ(std::vector<uint8_t>(a.begin() + kHeader, a.begin() + kHeader + kTail),
              std::vector<uint8_t>(kTail, 0xAA));
    for (uint32_t k = kTail / 4; k < 10000 / 4; ++k) {
        uint32_t word = 0;
        std::memcpy(&word, a.data() + kHeader + 4 * k, 4);
        ASSERT_EQ(word, kWordA + k) << "word " << k;
    }
    const std::vector<uint8_t> b = ReadWholeFile(PathB());
    EXPECT_EQ(b.size(), kHeader + 10000);
    ExpectCountingWords(b, kWordB);
}

} // namespace
} // namespace recordtest

namespace recordtest {
namespace {

// The worker waits at the closed gate (before a start opens it, or after a
// stop has closed it): a stop request alone ends it.
TEST_F(CRecorder, StopEndsAWorkerWaitingAtTheClosedGate)
{
    OpenSession(Rate(256000));
    std::unique_ptr<CStreamRecorder> recorder = CStreamRecorder::Create(m_engine.m_fileA, m_engine.m_fileB);
    ASSERT_NE(recorder, nullptr);
    recorder->Start();
    ASSERT_TRUE(recorder->Running());
    EXPECT_EQ(m_dlg.m_dwIntCsr, 0u);   // its first act is done when Start returns
    recorder->Stop();
    const bool ended = WaitUntil([&] { return recorder->Finished(); }, 2000);
    if (!ended)
        plat::SetEvent(g_hRecordEvent);   // let it go, so that the test can end
    EXPECT_TRUE(ended);
}

} // namespace
} // namespace recordtest
