// Streamed and framed ETI files with a damaged record or a wrong frame
// count, as check, export and import see them: the frames after the
// damage are all there, what was skipped is said, and the exit status
// tells that the input was not whole.
#include "vorntool/tests/toolfixture.h"

namespace vorntooltest {
namespace {

// The offset of each record of a streamed or framed file.
std::vector<size_t> RecordOffsets(const std::vector<uint8_t>& file, bool framed)
{
    std::vector<size_t> offsets;
    // A record is a two-byte little-endian length followed by that many bytes, so each step is 2
    // plus the length. A framed file has four bytes of frame count in front, which puts its first
    // record at offset 4. The walk ends when fewer than two bytes are left for another length.
    for (size_t at = framed ? 4 : 0; at + 2 <= file.size(); at += 2 + (file[at] | file[at + 1] << 8))
        offsets.push_back(at);
    return offsets;
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// One damaged file to make. The name is also the last part of the test's name, so it must be
// unique and hold only letters and digits.
struct DamageCase {
    const char* name;
    const char* form;
    // Counts from 0 and must have a record after it, as the test reads the offset of record + 1:
    // with 50 records the highest usable value is 48.
    size_t record;   // whose length is broken
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the struct's raw bytes.
void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.name;
}

class CDamagedRecord : public CVornTool, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(CDamagedRecord, IsSkippedAndEveryFrameAfterItIsExportedAndImported)
{
    const DamageCase& c = GetParam();
    const bool framed = std::string(c.form) == "framed";
    MakeEti("in.eti", c.form, "1.2");   // 50 frames
    // The same 50 frames in the raw form, the reference that the outputs are compared with.
    MakeEti("raw.eti", "raw", "1.2");
    std::vector<uint8_t> file = ReadFile(Path("in.eti"));
    const std::vector<size_t> records = RecordOffsets(file, framed);
    // An assertion that ends the test, because the offsets are indexed below.
    ASSERT_EQ(records.size(), 50u);
    // Both length bytes become 0xFF, a length of 65535; the record's payload and all later records
    // stay as they were.
    file[records[c.record]] = 0xFF;
    file[records[c.record] + 1] = 0xFF;
    WriteFile(Path("damaged.eti"), file);
    // The whole damaged record is lost, its two length bytes included.
    const uint64_t skipped = records[c.record + 1] - records[c.record];

    const RunResult check = Tool({"check", "damaged.eti"});
    EXPECT_EQ(check.status, 1);
    // Sync is lost at the damaged length itself and found at the next record's payload, hence the
    // 2 added to that offset. 49 frames of 24 ms are 1.176 s. The last line looked for depends on
    // the form, as only a framed file states a count that can disagree.
    for (const std::string& part :
         {"an ETI file in the " + std::string(c.form) + " form", std::string("Frames: 49 (1.176 s)"),
          "Sync: 1 loss, 1 re-sync, " + std::to_string(skipped) + " bytes dropped",
          "offset " + std::to_string(records[c.record]) + ": sync lost",
          "offset " + std::to_string(records[c.record + 1] + 2) + ": sync found again",
          std::string("CRC failures: header 0, main stream 0, FIB 0"),
          std::string(framed ? "Frame count: the file states 50, 49 frames found" : "Result: not whole (1 sync loss)")})
        EXPECT_TRUE(Has(check.out, part)) << part << "\n" << check.out;

    // The frames but the damaged one, as they are in the raw file.
    std::vector<uint8_t> expected = ReadFile(Path("raw.eti"));
    // A raw frame is 6144 bytes, so for record 21 the bytes from 129024 up to 135168 go.
    expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(c.record * 6144),
                   expected.begin() + static_cast<std::ptrdiff_t>((c.record + 1) * 6144));
    const std::string warning = "vorntool: damaged.eti: 1 damaged record, " + std::to_string(skipped)
                                + " bytes up to the next record dropped\n";
    // The count in front still says 50, so the framed form gets this second line after the damage
    // warning; a streamed file has no count to compare.
    const std::string count = framed ? "vorntool: damaged.eti: the file states 50 frames but holds 49\n" : "";
    const RunResult exported = Tool({"export", "damaged.eti", "-o", "out.eti"});
    EXPECT_EQ(exported.status, 1);
    EXPECT_TRUE(Has(exported.out, "out.eti: 49 frames (1.176 s), raw")) << exported.out;
    // Compared whole, so a further message or another order of the two lines fails too.
    EXPECT_EQ(exported.err, warning + count);
    EXPECT_TRUE(ReadFile(Path("out.eti")) == expected);

    const RunResult imported = Tool({"import", "damaged.eti", "-o", "out.vrn"});
    EXPECT_EQ(imported.status, 1);
    EXPECT_EQ(imported.err, warning + count);
    const std::vector<uint8_t> recording = ReadFile(Path("out.vrn"));
    // The size has to be right before the comparison below, which reads as many bytes after the
    // header as expected holds.
    ASSERT_EQ(recording.size(), record::kHeaderSize + expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), recording.begin() + record::kHeaderSize));
    // The recording starts at the frame after a first one lost; a frame lost
    // in the middle leaves an FCT jump.
    EXPECT_EQ(Tool({"check", "out.vrn"}).status, c.record == 0 ? 0 : 1);
}

// Record 0 is damage with no good frame before it, record 21 damage with good frames on both
// sides, each in both forms.
INSTANTIATE_TEST_SUITE_P(Records, CDamagedRecord,
                         ::testing::Values(DamageCase{"StreamedFirst", "streamed", 0},
                                           DamageCase{"StreamedMiddle", "streamed", 21},
                                           DamageCase{"FramedFirst", "framed", 0},
                                           DamageCase{"FramedMiddle", "framed", 21}));

struct CountCase {
    const char* name;
    uint32_t count;
};

void PrintTo(const CountCase& c, std::ostream* os)
{
    *os << c.name;
}

class CFramedCount : public CVornTool, public ::testing::WithParamInterface<CountCase> {};

TEST_P(CFramedCount, ThatIsNotTheFramesFoundIsReported)
{
    const uint32_t count = GetParam().count;
    MakeEti("in.eti", "framed", "1.2");
    std::vector<uint8_t> file = ReadFile(Path("in.eti"));
    // The count is stored low byte first: 25 becomes 19 00 00 00 in hexadecimal. The records
    // behind it are untouched, so all 50 frames can still be found.
    for (int i = 0; i < 4; ++i)
        file[i] = static_cast<uint8_t>(count >> (8 * i));
    WriteFile(Path("counted.eti"), file);
    const std::string stated = std::to_string(count);

    const RunResult check = Tool({"check", "counted.eti"});
    EXPECT_EQ(check.status, 1);
    EXPECT_TRUE(Has(check.out, "Frame count: the file states " + stated + ", 50 frames found")) << check.out;
    EXPECT_TRUE(Has(check.out, "Result: not whole (a frame count of " + stated + " where 50 frames were found)"))
        << check.out;
    const RunResult json = Tool({"check", "--json", "counted.eti"});
    EXPECT_TRUE(Has(json.out, "\"statedFrames\": " + stated)) << json.out;
    EXPECT_TRUE(Has(json.out, "\"whole\": false")) << json.out;

    const std::string warning = "vorntool: counted.eti: the file states " + stated + " frames but holds 50\n";
    // Both commands give the same single line on standard error and status 1, since no record is
    // damaged and only the count is wrong.
    for (const char* command : {"export", "import"}) {
        const RunResult r = Tool({command, "counted.eti", "-o", "out"});
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.err, warning) << command;
    }
    // Exported in the framed form, the count is the frames'.
    ASSERT_EQ(Tool({"export", "counted.eti", "-o", "fixed.eti", "--format", "framed"}).status, 1);
    // Equal to the file before its count was changed, so the count written is 50 and not the one
    // stated by the input.
    EXPECT_EQ(ReadFile(Path("fixed.eti")), ReadFile(Path("in.eti")));
}

// Counts below and far above the 50 frames present; 0 must be reported as a wrong count like the
// others.
INSTANTIATE_TEST_SUITE_P(Counts, CFramedCount,
                         ::testing::Values(CountCase{"Zero", 0}, CountCase{"AllOnes", 0xFFFFFFFF},
                                           CountCase{"Half", 25}));

} // namespace
} // namespace vorntooltest
