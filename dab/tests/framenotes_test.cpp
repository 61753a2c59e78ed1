// The frames a reading thread notes in its chunk, and the check that takes
// its notes: the same report as a check that reads every frame itself,
// whatever the damage, the bit form and where the chunks end; through the
// file reader's read-ahead as vorntool checks a large file.
#include "dab/framenotes.h"
#include "dab/recordingfile.h"
#include "dab/reportformat.h"
#include "dab/tests/etistream.h"
#include "platform/testing/scratchfolderfixture.h"
#include "record/recordheader.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using dabtest::kFrame;

constexpr size_t kLead = 1000;   // noise before the first frame

std::vector<uint8_t> Stream(size_t frames)
{
    return dabtest::FramesAfterNoise(frames, kLead, 7);
}

// What a report says of the ETI(NI) it found, as vorntool prints it.
std::string EtiJson(const dab::CheckReport& report)
{
    dab::CheckReport part;
    part.kind = report.kind;
    part.dataBytes = report.dataBytes;
    part.eti = report.eti;
    return dab::FormatCheckJson(part);
}

TEST(CFrameNotes, AChunksWholeFramesAtTheirOffsetsInTheirFormWithTheirMainStreamVerdict)
{
    std::vector<uint8_t> data = dabtest::Converted(Stream(10), dab::BitForm::Inverted);
    data[kLead + 5 * kFrame + 600] ^= 0x01;   // a sub-channel byte of frame 5
    // From inside frame 0 to inside frame 9: frames 1 to 8 lie whole in it.
    const size_t from = kLead + 100, to = kLead + 9 * kFrame + 100;
    dab::CFrameNotes notes;
    dab::NoteFrames(data.data() + from, to - from, 5000 + from, notes);
    ASSERT_EQ(notes.Count(), 8u);
    for (size_t i = 1; i <= 8; ++i) {
        const uint64_t offset = 5000 + kLead + i * kFrame;
        EXPECT_EQ(notes.Find(offset, dab::BitForm::Normal), nullptr) << "frame " << i << " in another form";
        const dab::FrameNote* note = notes.Find(offset, dab::BitForm::Inverted);
        ASSERT_NE(note, nullptr) << "frame " << i;
        EXPECT_EQ(note->mstCrcOk, i != 5) << "frame " << i;
        EXPECT_EQ(notes.Find(offset + 1, dab::BitForm::Inverted), nullptr) << "between frames";
    }
    EXPECT_EQ(notes.Find(5000 + kLead + 9 * kFrame, dab::BitForm::Inverted), nullptr) << "frame 9 is cut";
}

// Damage of each kind a line or a recording does, a few frames before and
// after chunk ends.
struct DamageCase {
    const char* name;
    dab::BitForm form;
    size_t chunk;
    void (*damage)(std::vector<uint8_t>& data);
};

void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.name;
}

size_t At(size_t frame, size_t offset)
{
    return kLead + frame * kFrame + offset;
}

void Flip(std::vector<uint8_t>& data, size_t at)
{
    data[at] ^= 0x10;
}

void Erase(std::vector<uint8_t>& data, size_t at, size_t length)
{
    data.erase(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + length));
}

void Insert(std::vector<uint8_t>& data, size_t at, const std::vector<uint8_t>& bytes)
{
    data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
}

class CNotedCheck : public ::testing::TestWithParam<DamageCase> {};

TEST_P(CNotedCheck, ReportsWhatACheckOfEveryFrameReports)
{
    const DamageCase& c = GetParam();
    std::vector<uint8_t> data = Stream(60);
    if (c.damage)
        c.damage(data);
    data = dabtest::Converted(data, c.form);
    const dab::CheckReport plain = dabtest::Check(data, 1024, c.chunk);
    size_t noted = 0;
    const dab::CheckReport withNotes = dabtest::CheckNoted(data, 1024, c.chunk, &noted);
    EXPECT_EQ(EtiJson(withNotes), EtiJson(plain));
    EXPECT_TRUE(plain.eti.found);
    // Most frames lie whole in a chunk, and each of those is noted.
    EXPECT_GE(noted, plain.eti.frames / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, CNotedCheck,
    ::testing::Values(
        DamageCase{"Clean", dab::BitForm::Normal, 5 * kFrame + 17, nullptr},
        DamageCase{"CleanReversedInverted", dab::BitForm::ReversedInverted, 5 * kFrame + 17, nullptr},
        DamageCase{"MainStreamBytes", dab::BitForm::Normal, 4 * kFrame + 1,
                   [](std::vector<uint8_t>& d) {
                       for (size_t frame : {3, 4, 20, 41})
                           Flip(d, At(frame, 600));
                   }},
        DamageCase{"HeaderAndFicBytesReversed", dab::BitForm::Reversed, 3 * kFrame + 999,
                   [](std::vector<uint8_t>& d) {
                       Flip(d, At(7, 9));         // header
                       Flip(d, At(8, 20 + 40));   // FIB 1
                       Flip(d, At(30, 2));        // sync word
                       d[At(31, 0)] = 0x0F;       // ERR
                   }},
        DamageCase{"SlipsAndNoise", dab::BitForm::Normal, 7 * kFrame + 3,
                   [](std::vector<uint8_t>& d) {
                       Erase(d, At(12, 100), 3001);
                       Insert(d, At(33, 0), dabtest::Noise(2 * kFrame + 5, 3));
                       Erase(d, At(40, 0), 3 * kFrame);   // an FCT jump
                   }},
        DamageCase{"PaddingHoldsAFrameStartInverted", dab::BitForm::Inverted, 6 * kFrame + 50,
                   [](std::vector<uint8_t>& d) {
                       // Frame 15 cut after 1024 bytes by a recording's header, the
                       // frames going on after it.
                       std::vector<uint8_t> header(record::kHeaderSize);
                       record::FormatStartFields(header.data(), 133'000'000'000'000'000ULL);
                       Erase(d, At(15, 1024), kFrame - 1024);
                       Insert(d, At(15, 1024), header);
                       // Frame 25's padding carries a copy of frame 26's start.
                       std::copy_n(d.begin() + static_cast<std::ptrdiff_t>(At(26, 0)), 200,
                                   d.begin() + static_cast<std::ptrdiff_t>(At(26, 0) - 300));
                   }},
        DamageCase{"CutAtTheEnd", dab::BitForm::Normal, 10 * kFrame,
                   [](std::vector<uint8_t>& d) { d.resize(At(55, 3000)); }}),
    [](const auto& info) { return std::string(info.param.name); });

// vorntool's check of a file long enough to be read ahead, whose reading
// threads note the frames: the report of a check that reads every frame
// itself, at the file's offsets.
class CNotedFileCheck : public plat::testing::CScratchFolderTest<> {
protected:
    CNotedFileCheck() : CScratchFolderTest("framenotes") {}
};

TEST_F(CNotedFileCheck, LargeDamagedFileGivesTheReportOfEveryFrameRead)
{
    // 7 MiB: past the head and the read-ahead threshold, over several chunks.
    std::vector<uint8_t> data = Stream(7 * 1024 * 1024 / kFrame);
    for (size_t frame : {30, 200, 400, 700, 1000})
        Flip(data, At(frame, 600));
    Flip(data, At(500, 9));
    Erase(data, At(800, 100), 2000);
    const std::string path = m_folder + "/large.eti";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));

    dab::CheckReport report;
    dab::FileError error;
    ASSERT_TRUE(dab::CheckFile(path, &report, &error)) << error.reason;
    const dab::CheckReport plain = dabtest::Check(data, 0, 1 << 20);
    EXPECT_EQ(EtiJson(report), EtiJson(plain));
    EXPECT_EQ(report.eti.mstCrcFailures, 5u);
    EXPECT_EQ(report.eti.headerCrcFailures, 1u);
    EXPECT_EQ(report.eti.syncLosses, 1u);
}

} // namespace
