// A chosen file's play window: the part of the file that plays and what
// happens at its end (once, looped so that its end joins its start, or the
// program's wrap), and a read taken back within the window.
#include "replay/replayfile.h"

#include "platform/testing/scratchfolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <numeric>
#include <vector>

namespace {

using replay::CReplayFile;
using Result = CReplayFile::ReadResult;
using Rule = CReplayFile::EndRule;

struct Read {
    uint32_t length;
    Result result;
    std::vector<uint8_t> bytes;   // the bytes read (file byte n holds n)
};

struct WindowCase {
    const char* name;
    Rule rule;
    std::vector<Read> reads;
};

void PrintTo(const WindowCase& c, std::ostream* os)
{
    *os << c.name;
}

class CPlayWindow : public ::testing::TestWithParam<WindowCase> {
protected:
    void SetUp() override
    {
        m_folder = plat::testing::MakeScratchFolder("playwindow");
        std::vector<char> bytes(10);
        std::iota(bytes.begin(), bytes.end(), 0);
        std::ofstream(m_folder + "/ten.bin", std::ios::binary).write(bytes.data(), bytes.size());
        ASSERT_TRUE(m_file.Choose(m_folder + "/ten.bin"));
    }
    void TearDown() override
    {
        m_file.Close();
        plat::testing::RemoveScratchFolder(m_folder);
    }

    std::string m_folder;
    CReplayFile m_file;
};

// The window is bytes 2 to 8.
TEST_P(CPlayWindow, ReadsWhatTheRuleGivesAtTheWindowsEnd)
{
    ASSERT_TRUE(m_file.SetPlayWindow(2, 9, GetParam().rule));
    EXPECT_EQ(m_file.Rule(), GetParam().rule);
    int n = 0;
    for (const Read& read : GetParam().reads) {
        std::vector<uint8_t> buffer(read.length, 0xEE);
        uint32_t got = 0;
        EXPECT_EQ(m_file.ReadBlock(buffer.data(), read.length, &got), read.result) << "read " << n;
        buffer.resize(got);
        EXPECT_EQ(buffer, read.bytes) << "read " << n;
        ++n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CPlayWindow,
    ::testing::Values(
        WindowCase{"Once", Rule::Once,
                   {{4, Result::Data, {2, 3, 4, 5}}, {4, Result::Data, {6, 7, 8}}, {4, Result::Finished, {}},
                    {4, Result::Finished, {}}}},
        WindowCase{"Loop", Rule::Loop,
                   {{4, Result::Data, {2, 3, 4, 5}}, {10, Result::Data, {6, 7, 8, 2, 3, 4, 5, 6, 7, 8}},
                    {3, Result::Data, {2, 3, 4}}}},
        WindowCase{"Wrap", Rule::Wrap,
                   {{4, Result::Data, {2, 3, 4, 5}}, {4, Result::Data, {6, 7, 8}}, {4, Result::EndOfFile, {}},
                    {4, Result::Data, {2, 3, 4, 5}}}}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

TEST_F(CPlayWindow, AReadTakenBackGoesBackWithinTheWindow)
{
    ASSERT_TRUE(m_file.SetPlayWindow(2, 9, Rule::Loop));
    uint8_t buffer[16];
    uint32_t got = 0;
    m_file.ReadBlock(buffer, 5, &got);    // 2..6
    m_file.ReadBlock(buffer, 12, &got);   // 7, 8, 2..8, 2, 3, 4: round the window
    m_file.Unread(Result::Data, got);
    ASSERT_EQ(m_file.ReadBlock(buffer, 3, &got), Result::Data);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + got), (std::vector<uint8_t>{7, 8, 2}));
    EXPECT_FALSE(m_file.SetPlayWindow(5, 5, Rule::Once)) << "an empty window";
}

} // namespace
