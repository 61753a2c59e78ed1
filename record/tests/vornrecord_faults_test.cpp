// Faults an operator meets while VORNRecord records, run through the real
// program on the simulated card: a stream file that another open holds, a
// working folder that cannot be written, a full disk, a card that never
// completes a DMA transfer. Each shows its message, keeps what was recorded
// and leaves a Close that works.
#include "cardlib/cardstatus.h"
#include "cardlib/maindlg.h"
#include "cardlib/session.h"
#include "frame/programsignals.h"
#include "platform/file.h"
#include "platform/testing/filesizelimit.h"
#include "platform/testing/tracecapture.h"
#include "platform/trace.h"
#include "record/tests/vornrecordfixture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <linux/capability.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using plat::testing::CFileSizeLimit;
using plat::testing::CTraceCapture;
using recordtest::ExpectCountingWords;
using recordtest::ExpectFinishedHeader;
using recordtest::kHeader;
using recordtest::ReadWholeFile;
using recordtest::VornRecord;

// Root writes into a folder whatever its mode says. While this object
// lives, the calling thread (the user-interface thread, which creates the
// stream files) runs without that override, as an ordinary user would.
class CWithoutDacOverride {
public:
    CWithoutDacOverride()
    {
        if (::geteuid() != 0)
            return;
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (::syscall(SYS_capget, &header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_bDropped = ::syscall(SYS_capset, &header, reduced) == 0;
    }
    ~CWithoutDacOverride()
    {
        if (!m_bDropped)
            return;
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        ::syscall(SYS_capset, &header, m_saved);
    }

private:
    __user_cap_data_struct m_saved[2] = {};
    bool m_bDropped = false;
};

struct FileFaultCase {
    const char* name;
    bool holdA;             // stream A's file is held open without sharing
    bool folderReadOnly;    // the folder takes no new file
    int error;              // the cause code of the "Can't open file" line
};

void PrintTo(const FileFaultCase& c, std::ostream* os) { *os << c.name; }

class VornRecordFileFault : public VornRecord, public ::testing::WithParamInterface<FileFaultCase> {};

TEST_P(VornRecordFileFault, IsTracedAndTheOtherStreamRecords)
{
    const FileFaultCase& c = GetParam();
    CTraceCapture traces;
    StartRecord(8000000);
    PressOpenClose();
    plat::CFile holder;
    if (c.holdA) {
        ASSERT_TRUE(holder.CreateOrTruncate(PathA()));
        const char mine[] = "the holder's bytes";
        uint32_t written = 0;
        ASSERT_TRUE(holder.Write(mine, sizeof(mine), &written));
    }
    if (c.folderReadOnly) {
        ASSERT_EQ(::chmod(m_directory.c_str(), 0555), 0);
    }
    {
        CWithoutDacOverride ordinaryUser;
        PressWrite();
    }
    ::chmod(m_directory.c_str(), 0755);

    const std::string lineA = "Can't open file " + PathA() + ", error = " + std::to_string(c.error) + "\n";
    const std::string lineB = "Can't open file " + PathB() + ", error = " + std::to_string(c.error) + "\n";
    EXPECT_TRUE(traces.Has(lineA)) << lineA;
    EXPECT_EQ(traces.Has(lineB), c.folderReadOnly);
    if (!c.folderReadOnly) {
        ASSERT_TRUE(WaitFor([this] { return m_record->Engine().m_fileB.Length() > kHeader + 0x40000; }));
    } else {
        // Nothing to show: neither stream has a file.
        EXPECT_EQ(Field(IDC_MESSAGE), "No Message");
    }
    PressWrite();
    JoinWorker();
    PressOpenClose();
    EXPECT_EQ(Field(IDC_OPENCLOSE), "Open") << "Close still works";

    if (c.holdA) {
        const std::vector<uint8_t> held = ReadWholeFile(PathA());
        EXPECT_EQ(std::string(held.begin(), held.end() - 1), "the holder's bytes") << "neither truncated nor written";
    }
    if (!c.folderReadOnly) {
        const std::vector<uint8_t> b = ReadWholeFile(PathB());
        ExpectFinishedHeader(b, m_startedAt, plat::LocalFileTimeNow());
        ExpectCountingWords(b, recordtest::kWordB);
    } else {
        EXPECT_FALSE(std::filesystem::exists(PathA()));
        EXPECT_FALSE(std::filesystem::exists(PathB()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, VornRecordFileFault,
    ::testing::Values(FileFaultCase{"StreamFileHeldByAnotherOpen", true, false, EWOULDBLOCK},
                      FileFaultCase{"FolderNotWritable", false, true, EACCES}),
    [](const ::testing::TestParamInfo<FileFaultCase>& info) { return std::string(info.param.name); });

// The file-size limit (ulimit -f) stands in for the full disk, with SIGXFSZ
// left as the program's entry sets it: the program, not the test, keeps the
// signal from ending it, and the write past the limit fails with EFBIG.
TEST_F(VornRecord, FullDiskShowsItsErrorKeepsWhatWasWrittenAndTheProgramRecordsAgain)
{
    constexpr uint64_t kLimit = kHeader + 0x40000;
    StartRecord(8000000);
    const auto programSignals = frame::CloseOnSignals(*m_app);
    PressOpenClose();
    {
        CFileSizeLimit full(kLimit, plat::testing::FileSizeSignal::AsSet);
        PressWrite();
        const std::string errorB = "Can't write file " + PathB() + ", error = 27 (File too large)";
        ASSERT_TRUE(WaitFor([&] { return Field(IDC_ERRORLINE) == errorB; }, 10000)) << Field(IDC_ERRORLINE);
        ASSERT_NE(g_pRecorder, nullptr);
        EXPECT_TRUE(g_pRecorder->Running()) << "the recording goes on";
        PressWrite();
        JoinWorker();
    }
    for (const std::string& path : {PathA(), PathB()}) {
        const std::vector<uint8_t> bytes = ReadWholeFile(path);
        EXPECT_EQ(bytes.size(), kLimit) << path;
        ExpectFinishedHeader(bytes, m_startedAt, plat::LocalFileTimeNow());
    }
    ExpectCountingWords(ReadWholeFile(PathA()), recordtest::kWordA);
    ExpectCountingWords(ReadWholeFile(PathB()), recordtest::kWordB);

    // Room again: the next recording is whole.
    PressOpenClose();
    PressOpenClose();
    PressWrite();
    ASSERT_TRUE(WaitForData());
    PressWrite();
    JoinWorker();
    ExpectFinishedRecording();
}

// The card takes the DMA reads but never completes one: after 15 s the error
// line says so, stale bytes are stored, and Write and Close still end the
// recording (the Close also stops the engine that still points into the
// released buffer).
TEST_F(VornRecord, CardThatNeverCompletesATransferTimesOutAndCloseStillWorks)
{
    StartRecord(8000000);
    PressOpenClose();
    m_card->SetCompleteDma(false);
    PressWrite();
    ASSERT_TRUE(WaitFor([this] { return Field(IDC_ERRORLINE) == "Buffer: DMA write complete failed"; }, 20000))
        << Field(IDC_ERRORLINE);
    PressWrite();
    PressOpenClose();
    EXPECT_EQ(Field(IDC_OPENCLOSE), "Open");
    EXPECT_EQ(g_pRecorder, nullptr);
    EXPECT_EQ(m_card->PeekRegister(0x3C) & 0x400, 0u) << "no transfer left aimed at the released buffer";
    for (const std::string& path : {PathA(), PathB()}) {
        const std::vector<uint8_t> bytes = ReadWholeFile(path);
        ExpectFinishedHeader(bytes, m_startedAt, plat::LocalFileTimeNow());
        ASSERT_GT(bytes.size(), kHeader) << path;
    }
    // The first read of stream A stored the buffer's fill byte.
    const std::vector<uint8_t> a = ReadWholeFile(PathA());
    EXPECT_EQ(a[kHeader], 0xAA);
}

struct StatusFaultCase {
    const char* name;
    void (*inject)(cardsim::CSimCard& card);
    // The recorder's byte counts come from the status answers: without an
    // answer of the asked page it takes a report's worth at each report,
    // less than arrives, and the card's buffers may overrun.
    bool cardMayDropWords;
};

// The data of a stream file: the card's input words in order, none repeated
// or foreign; gaps only where the card dropped words. Returns the gaps' words.
uint64_t SkippedInputWords(const std::vector<uint8_t>& bytes, uint32_t base)
{
    uint64_t expected = 0, skipped = 0;
    for (size_t offset = kHeader; offset + 4 <= bytes.size(); offset += 4) {
        uint32_t word = 0;
        std::memcpy(&word, bytes.data() + offset, 4);
        const uint32_t k = word - base;
        EXPECT_EQ(word & 0xF0000000, base) << "foreign word at offset " << offset;
        EXPECT_GE(k, expected & 0x0FFFFFFF) << "repeated word at offset " << offset;
        skipped += k - (expected & 0x0FFFFFFF);
        expected += k - (expected & 0x0FFFFFFF) + 1;
    }
    return skipped;
}

void PrintTo(const StatusFaultCase& c, std::ostream* os) { *os << c.name; }

class VornRecordStatusFault : public VornRecord, public ::testing::WithParamInterface<StatusFaultCase> {};

// The poller keeps the status words it had (an answer without the asked page
// is not taken), the recording goes on, and Write and Close end it as usual.
// Without answers of the asked page the recorder takes a report's worth of
// each reported stream, and what it then misses the card drops and counts:
// a gap, never a repeated or foreign word, wherever the answers stopped.
TEST_P(VornRecordStatusFault, KeepsTheStatusWordsAndTheRecordingWhole)
{
    StartRecord(8000000);
    PressOpenClose();
    PressWrite();
    ASSERT_TRUE(WaitForData());
    ASSERT_TRUE(WaitFor([] { return (LoadCardStatus(8) & 0x0FFFFFFF) == 0x12A; })) << "a poll came through";
    const uint32_t cardNumber = LoadCardStatus(8);
    GetParam().inject(*m_card);
    const uint64_t lengthThen = m_record->Engine().m_fileA.Length();
    WaitFor([] { return false; }, 1500);   // three polls and more
    EXPECT_EQ(LoadCardStatus(8), cardNumber);
    EXPECT_GT(m_record->Engine().m_fileA.Length(), lengthThen) << "the recording goes on";
    PressWrite();
    JoinWorker();
    PressOpenClose();
    EXPECT_EQ(Field(IDC_OPENCLOSE), "Open");
    if (!GetParam().cardMayDropWords) {
        ExpectFinishedRecording();
        return;
    }
    for (int stream = 0; stream < 2; ++stream) {
        const std::vector<uint8_t> bytes = ReadWholeFile(stream == 0 ? PathA() : PathB());
        ExpectFinishedHeader(bytes, m_startedAt, plat::LocalFileTimeNow());
        EXPECT_LE(SkippedInputWords(bytes, stream == 0 ? recordtest::kWordA : recordtest::kWordB),
                  m_card->DroppedWords(stream))
            << "every gap is words the card dropped, stream " << stream;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, VornRecordStatusFault,
    ::testing::Values(
        StatusFaultCase{"CardStopsAnswering", [](cardsim::CSimCard& card) { card.SetAnswerStatusRequests(false); },
                        true},
        // Its last answer in incoming mailbox 2 is stream A's count: a pass
        // that took it again as the next counts would read a wrong
        // remainder and leave one stream's words for the other.
        StatusFaultCase{"CardStopsAnsweringAfterAStreamCount",
                        [](cardsim::CSimCard& card) { card.StopAnsweringAfter(0x16000000); }, true},
        StatusFaultCase{"CardAnswersWithTheWrongPage", [](cardsim::CSimCard& card) { card.SetWrongPage(true); },
                        true}),
    [](const ::testing::TestParamInfo<StatusFaultCase>& info) { return std::string(info.param.name); });

} // namespace
