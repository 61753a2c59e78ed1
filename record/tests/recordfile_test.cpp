// The stream recording file: the Windows file names in the platform's form,
// the start and closing fields byte for byte, and how a failing write is
// reported.
#include "record/recordfile.h"
#include "record/tests/recordertest.h"

#include "cardlib/maindlg.h"
#include "cardlib/testing/capturedlg.h"
#include "platform/filetime.h"
#include "platform/testing/filesizelimit.h"
#include "platform/testing/scratchfolder.h"

#include <filesystem>

namespace recordtest {
namespace {

struct PathCase {
    const char* windows;
    const char* native;
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.windows;
}

class CNativePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(CNativePath, BackslashesBecomeSlashes)
{
    EXPECT_EQ(record::NativePath(GetParam().windows), GetParam().native);
}

INSTANTIATE_TEST_SUITE_P(Names, CNativePath,
                         ::testing::Values(PathCase{".\\StreamA.vrn", "./StreamA.vrn"},
                                           PathCase{".\\StreamB.vrn", "./StreamB.vrn"},
                                           PathCase{"StreamA.vrn", "StreamA.vrn"},
                                           PathCase{".\\rec\\StreamA.vrn", "./rec/StreamA.vrn"}));

class CRecordFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_directory = plat::testing::MakeScratchFolder("vornfile");
        ASSERT_FALSE(m_directory.empty());
        m_path = m_directory + "/StreamA.vrn";
    }
    void TearDown() override
    {
        m_file.Close();
        plat::testing::RemoveScratchFolder(m_directory);
    }

    std::string m_directory;
    std::string m_path;
    cardlib::testing::CCaptureDlg m_dlg;
    record::CRecordFile m_file;
};

TEST_F(CRecordFileTest, StartFieldsLeaveTheClosingFieldsBlankAndThePositionAt1024)
{
    const uint64_t before = plat::LocalFileTimeNow();
    ASSERT_TRUE(m_file.CreateOrTruncate(m_path, nullptr));
    record::WriteFileHeader(m_file);
    const uint64_t after = plat::LocalFileTimeNow();
    EXPECT_EQ(m_file.Position(), 1024u);

    const std::vector<uint8_t> bytes = ReadWholeFile(m_path);
    ASSERT_EQ(bytes.size(), 1024u);
    const Header h = ParseHeader(bytes);
    EXPECT_TRUE(h.statusRun);
    EXPECT_TRUE(h.fillers);
    // An unfinished recording: 0x20 where the closing fields go.
    for (size_t i : {32u, 35u, 36u, 38u, 96u, 103u, 104u, 111u})
        EXPECT_EQ(bytes[i], 0x20) << "offset " << i;
    EXPECT_EQ(h.startTime % 10000, 0u);
    EXPECT_GE(h.startTime, before);
    EXPECT_LE(h.startTime, after);
}

TEST_F(CRecordFileTest, ClosingFieldsGoIntoTheHeaderAndLeaveTheDataAlone)
{
    ASSERT_TRUE(m_file.CreateOrTruncate(m_path, nullptr));
    record::WriteFileHeader(m_file);
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(m_file.Write(data.data(), static_cast<uint32_t>(data.size())));
    const uint64_t before = plat::LocalFileTimeNow();
    record::WriteClosingFields(m_file);
    // Nothing goes after them: the position stays after last_byte1.
    EXPECT_EQ(m_file.Position(), 112u);

    const std::vector<uint8_t> bytes = ReadWholeFile(m_path);
    ASSERT_EQ(bytes.size(), 1024u + data.size());
    ExpectFinishedHeader(bytes, 0, plat::LocalFileTimeNow());
    EXPECT_GE(ParseHeader(bytes).closingTime, before);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 1024, bytes.end()), data);
    // The raw bytes of the three status fields and of last_byte1.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 32, bytes.begin() + 39),
              (std::vector<uint8_t>{13, 0, 0, 0, 16, 0, 0x55}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 104, bytes.begin() + 112),
              (std::vector<uint8_t>{39, 0, 0, 0, 0, 0, 0, 0}));
}

// The tools that read and write recordings outside VORNRecord use the
// shared header formatter and parser: both must agree with the recorder's
// own writes byte for byte.
TEST_F(CRecordFileTest, SharedHeaderFormatAndParserAgreeWithTheRecorder)
{
    ASSERT_TRUE(m_file.CreateOrTruncate(m_path, nullptr));
    record::WriteFileHeader(m_file);
    std::vector<uint8_t> unfinished = ReadWholeFile(m_path);
    ASSERT_EQ(unfinished.size(), 1024u);
    const record::RecordingHeader open = record::ParseRecordingHeader(unfinished.data(), unfinished.size());
    EXPECT_EQ(open.state, record::HeaderState::Unfinished);
    std::vector<uint8_t> expected(1024);
    record::FormatStartFields(expected.data(), open.startTime);
    EXPECT_EQ(unfinished, expected);

    record::WriteClosingFields(m_file);
    const std::vector<uint8_t> finished = ReadWholeFile(m_path);
    const record::RecordingHeader closed = record::ParseRecordingHeader(finished.data(), finished.size());
    ASSERT_EQ(closed.state, record::HeaderState::Finished);
    EXPECT_EQ(closed.startTime, open.startTime);
    EXPECT_GE(closed.closingTime, closed.startTime);
    EXPECT_EQ(closed.signallingTimeslot, 16u);
    EXPECT_EQ(closed.idleCodeMask, 0x55u);
    EXPECT_EQ(closed.lastByte, 39u);
    record::FormatClosingFields(expected.data(), closed.closingTime);
    EXPECT_EQ(finished, expected);

    // One byte off anywhere in the layout and it is no recording's header.
    for (size_t offset : {0u, 31u, 40u, 64u, 90u, 500u, 1023u}) {
        std::vector<uint8_t> damaged = finished;
        damaged[offset] ^= 0x40;
        EXPECT_EQ(record::ParseRecordingHeader(damaged.data(), damaged.size()).state,
                  record::HeaderState::NotARecording) << "offset " << offset;
    }
    EXPECT_EQ(record::ParseRecordingHeader(finished.data(), 1023).state, record::HeaderState::NotARecording);
}

TEST_F(CRecordFileTest, FileThatIsNotOpenTakesNothingAndReportsNothing)
{
    uint32_t error = 0;
    std::filesystem::create_directory(m_path);
    EXPECT_FALSE(m_file.CreateOrTruncate(m_path, &error));
    EXPECT_EQ(error, 21u);   // EISDIR
    record::WriteFileHeader(m_file);
    EXPECT_FALSE(m_file.Write("x", 1));
    record::WriteClosingFields(m_file);
    EXPECT_EQ(m_file.Length(), 0u);
    EXPECT_TRUE(m_dlg.All().empty());
}

// RLIMIT_FSIZE stands in for a full disk: a write past it fails (EFBIG)
// while writes below it still succeed.
TEST_F(CRecordFileTest, FailingWritesReportOncePerRunOfFailures)
{
    ASSERT_TRUE(m_file.CreateOrTruncate(m_path, nullptr));
    std::vector<uint8_t> block(1024, 0x5A);
    bool first = false, second = true, third = true, below = false, fourth = true;
    {
        const plat::testing::CFileSizeLimit limit(1536);
        first = m_file.Write(block.data(), 1024);
        second = m_file.Write(block.data(), 1024);    // 512 go in, then the limit
        third = m_file.Write(block.data(), 1024);     // same run: no new report
        m_file.Seek(0);
        below = m_file.Write(block.data(), 16);       // succeeds: the run ends
        m_file.Seek(1536);
        fourth = m_file.Write(block.data(), 4);       // a new run
    }

    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_FALSE(third);
    EXPECT_TRUE(below);
    EXPECT_FALSE(fourth);
    const std::string report = "Can't write file " + m_path + ", error = 27 (File too large)";
    EXPECT_EQ(m_dlg.Texts(IDC_ERRORLINE), (std::vector<std::string>{report, report}));
    // What went in before the failure is kept.
    EXPECT_EQ(ReadWholeFile(m_path), std::vector<uint8_t>(1536, 0x5A));
}

} // namespace
} // namespace recordtest
