// The stream writer: blocks of every length (full blocks, FIFO remainders,
// tails) of two files, through rings that wrap many times, reach each file
// byte for byte and in order; a drain puts everything in before the closing
// fields move the file position; a write that fails is reported once and
// keeps what went in before.
#include "record/streamwriter.h"
#include "record/tests/recordertest.h"

#include "cardlib/maindlg.h"
#include "cardlib/testing/capturedlg.h"
#include "platform/filetime.h"
#include "platform/testing/filesizelimit.h"
#include "platform/testing/scratchfolder.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace recordtest {
namespace {

constexpr uint32_t kBlock = 0x10000;

class CStreamWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_directory = plat::testing::MakeScratchFolder("vornwriter");
        ASSERT_FALSE(m_directory.empty());
        m_startedAt = plat::LocalFileTimeNow();
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(m_files[i].CreateOrTruncate(Path(i), nullptr));
            record::WriteFileHeader(m_files[i]);
        }
        m_writer = record::CStreamWriter::Create(m_files[0], m_files[1]);
        ASSERT_NE(m_writer, nullptr);
        ASSERT_TRUE(m_writer->Start());
    }
    void TearDown() override
    {
        m_writer.reset();
        for (record::CRecordFile& file : m_files)
            file.Close();
        plat::testing::RemoveScratchFolder(m_directory);
    }

    std::string Path(int i) const { return m_directory + (i == 0 ? "/StreamA.vrn" : "/StreamB.vrn"); }

    // Stores the next length bytes of stream i (word k = base + k, as the
    // card's input) and remembers them.
    void Store(int i, uint32_t length)
    {
        std::vector<uint8_t> bytes(length);
        for (uint32_t b = 0; b < length; b += 4) {
            const uint32_t word = (i == 0 ? kWordA : kWordB) + m_words[i]++;
            std::memcpy(bytes.data() + b, &word, 4);
        }
        m_writer->Append(i == 0, bytes.data(), length);
        m_stored[i] += length;
    }

    std::string m_directory;
    cardlib::testing::CCaptureDlg m_dlg;
    record::CRecordFile m_files[2];
    std::unique_ptr<record::CStreamWriter> m_writer;
    uint32_t m_words[2] = {};
    uint64_t m_stored[2] = {};
    uint64_t m_startedAt = 0;   // local file time before the headers
};

// Passes as the recorder makes them: full blocks, a FIFO remainder of any
// length, the 32-byte tail; the rings (1 MiB each) wrap several times.
TEST_F(CStreamWriterTest, PassesOfBothFilesArriveWholeAndInOrderAndTheClosingFieldsAfterThem)
{
    for (int pass = 0; pass < 12; ++pass) {
        for (int i = 0; i < 2; ++i) {
            for (int block = 0; block < 7; ++block)
                Store(i, kBlock);
            Store(i, 4 * static_cast<uint32_t>((pass * 97 + i * 31) % 512));   // 0 to 2044
            Store(i, 32);
            EXPECT_EQ(m_writer->StoredLength(i == 0), record::kHeaderSize + m_stored[i]);
        }
    }
    m_writer->Drain();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(m_files[i].Length(), record::kHeaderSize + m_stored[i]);
        record::WriteClosingFields(m_files[i]);
        const std::vector<uint8_t> bytes = ReadWholeFile(Path(i));
        ASSERT_EQ(bytes.size(), record::kHeaderSize + m_stored[i]);
        ExpectFinishedHeader(bytes, m_startedAt, plat::LocalFileTimeNow());
        size_t words = 0;
        ExpectCountingWords(bytes, i == 0 ? kWordA : kWordB, &words);
        EXPECT_EQ(words, m_words[i]);
    }
    EXPECT_TRUE(m_dlg.All().empty());
}

// A drain with less than a slot stored (a short recording) writes it.
TEST_F(CStreamWriterTest, DrainWritesWhatNoFullSlotHolds)
{
    Store(0, 2044);
    Store(0, 32);
    m_writer->Drain();
    EXPECT_EQ(m_files[0].Length(), record::kHeaderSize + 2076u);
    EXPECT_EQ(m_files[1].Length(), record::kHeaderSize);
    ExpectCountingWords(ReadWholeFile(Path(0)), kWordA);
}

// A file size limit (a full disk's stand-in) reached by the writer: one
// report per file, everything before the limit kept, and the drain still
// returns.
TEST_F(CStreamWriterTest, FailedWriteIsReportedOnceAndKeepsWhatWentInBefore)
{
    constexpr uint64_t kLimit = record::kHeaderSize + 5 * kBlock + 1000;
    bool failing = false;
    {
        const plat::testing::CFileSizeLimit limit(kLimit);
        for (int block = 0; block < 40; ++block)
            Store(0, kBlock);
        m_writer->Drain();
        failing = m_files[0].WriteFailing();
    }

    EXPECT_TRUE(failing);
    EXPECT_EQ(m_files[0].Length(), kLimit);
    EXPECT_EQ(m_dlg.Texts(IDC_ERRORLINE),
              std::vector<std::string>{"Can't write file " + Path(0) + ", error = 27 (File too large)"});
    const std::vector<uint8_t> bytes = ReadWholeFile(Path(0));
    ASSERT_EQ(bytes.size(), kLimit);
    ExpectCountingWords(bytes, kWordA);
}

// A file positioned far out (a sparse file past 2 GiB, 4 GiB, 8 GiB, as a
// long recording's is) while the other starts after its header: the writer's
// file offsets, ring places and slot boundaries there put every byte where
// it belongs, and the lengths count past 32 bits.
class CStreamWriterFarTest : public CStreamWriterTest, public ::testing::WithParamInterface<uint64_t> {};

std::vector<uint8_t> ReadFileRange(const std::string& path, uint64_t offset, size_t length)
{
    std::vector<uint8_t> bytes(length);
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

TEST_P(CStreamWriterFarTest, BytesPastTheFileOffsetsOf32BitsLandInPlace)
{
    const uint64_t start = GetParam();
    ASSERT_TRUE(m_files[0].Seek(start));
    for (int pass = 0; pass < 6; ++pass) {
        for (int i = 0; i < 2; ++i) {
            for (int block = 0; block < 5; ++block)
                Store(i, kBlock);
            Store(i, 4 * static_cast<uint32_t>((pass * 131 + 7) % 512));
            Store(i, 32);
        }
    }
    EXPECT_EQ(m_writer->StoredLength(true), start + m_stored[0]);
    m_writer->Drain();
    EXPECT_EQ(m_files[0].Length(), start + m_stored[0]);
    EXPECT_EQ(m_files[1].Length(), record::kHeaderSize + m_stored[1]);
    EXPECT_TRUE(m_dlg.All().empty());

    const std::vector<uint8_t> far = ReadFileRange(Path(0), start, static_cast<size_t>(m_stored[0]) + 4);
    ASSERT_EQ(far.size(), m_stored[0]) << "the file ends after the stored bytes";
    for (uint32_t k = 0; k < m_words[0]; ++k) {
        uint32_t word = 0;
        std::memcpy(&word, far.data() + 4 * size_t(k), 4);
        ASSERT_EQ(word, kWordA + k) << "word " << k << " at file offset " << start + 4 * uint64_t(k);
    }
    ExpectCountingWords(ReadWholeFile(Path(1)), kWordB);
}

INSTANTIATE_TEST_SUITE_P(
    FileOffsets, CStreamWriterFarTest,
    ::testing::Values(uint64_t(0x80000000) - 1000,                 // past 2^31, inside a slot
                      uint64_t(0x100000000) - 3 * kBlock - 12,     // over 2^32 inside a slot
                      uint64_t(0x100000000) + 5 * kBlock + 1024,   // past 2^32, as after a header
                      uint64_t(0x200000000) - 100),                // over 2^33 in the first write
    [](const ::testing::TestParamInfo<uint64_t>& info) { return "At" + std::to_string(info.param); });

} // namespace
} // namespace recordtest
