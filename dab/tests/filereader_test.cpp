// The reader of vorntool's inputs: every byte once and in order from the
// start asked for, whatever the length against the head, the chunks and
// the read-ahead thread's; a reader left in the middle ends its thread,
// a cancel ends the reading at the next chunk, and a file cut short while
// it is read gives what it had, in order, without a failure.
#include "dab/filereader.h"
#include "dab/tests/etistream.h"
#include "platform/testing/scratchfolderfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

namespace {

// Keeps in memory what it wrote to disk, so that a test can compare the reader's output with it.
// The bytes are pseudo-random, so a chunk repeated or out of order shows as a mismatch, which a
// constant fill would hide.
class CFileReaderTest : public plat::testing::CScratchFolderTest<> {
protected:
    CFileReaderTest() : CScratchFolderTest("filereader") {}

    std::string Make(size_t length)
    {
        m_bytes = dabtest::Noise(length, 11);
        const std::string path = m_folder + "/data.bin";
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // a reader opens the path.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(m_bytes.data()), static_cast<std::streamsize>(m_bytes.size()));
        return path;
    }

    std::vector<uint8_t> m_bytes;
};

class CFileReaderLengths : public CFileReaderTest, public ::testing::WithParamInterface<size_t> {};

// Lengths around the head, the chunks and the read-ahead threshold.
TEST_P(CFileReaderLengths, GivesEveryByteOnceFromTheStart)
{
    const size_t length = GetParam();
    const std::string path = Make(length);
    for (uint64_t start : {uint64_t{0}, uint64_t{1024}}) {
        dab::CFileReader reader;
        dab::FileError error;
        ASSERT_TRUE(reader.Open(path, &error)) << error.reason;
        EXPECT_TRUE(reader.SizeKnown());
        EXPECT_EQ(reader.Size(), length);
        EXPECT_TRUE(reader.Identity().known);
        reader.Start(start);
        std::vector<uint8_t> read;
        const uint8_t* data = nullptr;
        size_t n = 0;
        while (reader.Next(&data, &n))
            read.insert(read.end(), data, data + n);
        EXPECT_FALSE(reader.Failed(&error)) << error.reason;
        // A start past the end is valid and gives nothing: for a length of 1000 and a start of
        // 1024, from is 1000, the expected bytes are empty and the reader must still report no
        // failure.
        const size_t from = std::min<size_t>(start, length);
        EXPECT_TRUE(read == std::vector<uint8_t>(m_bytes.begin() + static_cast<std::ptrdiff_t>(from), m_bytes.end()))
            << "start " << start << ", " << read.size() << " bytes read";
    }
}

// Two of the limits are tried at the exact length and one byte past it, where an off-by-one would
// lose or repeat a byte. Lengths 0 and 1000 also end before the second start of 1024.
INSTANTIATE_TEST_SUITE_P(Lengths, CFileReaderLengths,
                         ::testing::Values(0, 1000, dab::CFileReader::kHeadSize, dab::CFileReader::kHeadSize + 1,
                                           dab::CFileReader::kHeadSize + 5 * dab::CFileReader::kChunkSize,
                                           dab::CFileReader::kHeadSize + 4 * dab::CReadAhead::kChunkSize,
                                           dab::CFileReader::kHeadSize + 4 * dab::CReadAhead::kChunkSize + 1,
                                           (dab::CReadAhead::kRing + 3) * dab::CReadAhead::kChunkSize + 12345));

TEST_F(CFileReaderTest, LeftInTheMiddleOrCancelledItEndsItsReadAhead)
{
    const std::string path = Make(3 * dab::CReadAhead::kRing * dab::CReadAhead::kChunkSize);
    {
        dab::CFileReader reader;
        dab::FileError error;
        ASSERT_TRUE(reader.Open(path, &error));
        reader.Start(0);
        const uint8_t* data = nullptr;
        size_t n = 0;
        ASSERT_TRUE(reader.Next(&data, &n));
        // The block ends here with most of the file unread, so the reader's destructor has to end
        // the reading by itself.
        ASSERT_TRUE(reader.Next(&data, &n));
    }
    // Declared before the reader and so destroyed after it: the reader holds a pointer to the
    // flag.
    std::atomic<bool> cancel{false};
    dab::CFileReader reader;
    dab::FileError error;
    ASSERT_TRUE(reader.Open(path, &error));
    reader.SetCancelFlag(&cancel);
    reader.Start(0);
    const uint8_t* data = nullptr;
    size_t n = 0;
    ASSERT_TRUE(reader.Next(&data, &n));
    ASSERT_TRUE(reader.Next(&data, &n));
    cancel = true;
    // Next returns false here just as it does at the end of a file; Failed tells the two apart.
    EXPECT_FALSE(reader.Next(&data, &n));
    ASSERT_TRUE(reader.Failed(&error));
    EXPECT_EQ(error.reason, "interrupted");
}

TEST_F(CFileReaderTest, AFileCutShortWhileReadGivesABeginningOfIt)
{
    const size_t length = 3 * dab::CReadAhead::kRing * dab::CReadAhead::kChunkSize;
    const std::string path = Make(length);
    dab::CFileReader reader;
    dab::FileError error;
    ASSERT_TRUE(reader.Open(path, &error));
    reader.Start(0);
    std::vector<uint8_t> read;
    const uint8_t* data = nullptr;
    size_t n = 0;
    // The count is tested before Next is called. The other way round, a fourth chunk would be
    // fetched and never appended, leaving a gap in read.
    for (int i = 0; i < 3 && reader.Next(&data, &n); ++i)
        read.insert(read.end(), data, data + n);
    // The cut lies beyond the head and five read-ahead chunks, 100 bytes into the next one, so the
    // file now ends inside a chunk.
    std::filesystem::resize_file(path, dab::CFileReader::kHeadSize + 5 * dab::CReadAhead::kChunkSize + 100);
    while (reader.Next(&data, &n))
        read.insert(read.end(), data, data + n);
    EXPECT_FALSE(reader.Failed(&error)) << error.reason;
    // How much comes back depends on how far the reading had got before the cut, so the size is
    // checked as a range: at least what is left of the file, at most its old length. The upper
    // limit is an ASSERT because std::equal below would otherwise run past the end of m_bytes.
    ASSERT_LE(read.size(), length);
    EXPECT_GE(read.size(), dab::CFileReader::kHeadSize + 5 * dab::CReadAhead::kChunkSize + 100);
    EXPECT_TRUE(std::equal(read.begin(), read.end(), m_bytes.begin())) << read.size() << " bytes read";
}

} // namespace
