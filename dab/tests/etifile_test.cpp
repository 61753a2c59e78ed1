// The streamed and framed ETI files of the DAB tools read from their
// records: each kind of damage a record can take, a damaged first record,
// and the framed form's count, fed in chunk sizes that cut records
// anywhere.
#include "dab/eti.h"
#include "dab/etifile.h"
#include "dab/tests/etistream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using dabtest::kFrame;

constexpr size_t kFrames = 20;

// The frames of a streamed (or, with a count, framed) file.
struct RecordFile {
    std::vector<uint8_t> bytes;
    std::vector<size_t> records;   // offset of each record
};

RecordFile Records(size_t frames, bool framed, uint32_t count)
{
    RecordFile file;
    if (framed)
        for (int i = 0; i < 4; ++i)
            file.bytes.push_back(static_cast<uint8_t>(count >> (8 * i)));
    const std::vector<uint8_t> raw = dabtest::EtiFrames(frames);
    for (size_t i = 0; i < frames; ++i) {
        const uint8_t* frame = raw.data() + i * kFrame;
        dab::EtiHeader header;
        EXPECT_TRUE(dab::ParseEtiHeader(frame, &header));
        const size_t length = dab::EtiFrameLength(header);
        file.records.push_back(file.bytes.size());
        file.bytes.push_back(static_cast<uint8_t>(length));
        file.bytes.push_back(static_cast<uint8_t>(length >> 8));
        file.bytes.insert(file.bytes.end(), frame, frame + length);
    }
    return file;
}

class CCollect : public dab::CEtiFileReader::ISink {
public:
    bool OnFrame(const uint8_t* frame, uint64_t offset) override
    {
        offsets.push_back(offset);
        frames.insert(frames.end(), frame, frame + kFrame);
        return true;
    }
    void OnRecordsLost(uint64_t offset) override { lost.push_back(offset); }
    void OnRecordsFound(uint64_t offset, uint64_t skipped) override { found.push_back({offset, skipped}); }

    std::vector<uint64_t> offsets;
    std::vector<uint8_t> frames;
    std::vector<uint64_t> lost;
    std::vector<std::pair<uint64_t, uint64_t>> found;
};

void Read(dab::CEtiFileReader& reader, const std::vector<uint8_t>& bytes, size_t chunk)
{
    for (size_t at = 0; at < bytes.size(); at += chunk)
        reader.Feed(bytes.data() + at, std::min(chunk, bytes.size() - at));
    reader.Finish();
}

// The frames as the reader gives them: padded to 6144 bytes.
std::vector<uint8_t> Frames(const std::vector<size_t>& indices)
{
    const std::vector<uint8_t> raw = dabtest::EtiFrames(kFrames);
    std::vector<uint8_t> out;
    for (size_t i : indices)
        out.insert(out.end(), raw.begin() + i * kFrame, raw.begin() + (i + 1) * kFrame);
    return out;
}

std::vector<size_t> AllBut(std::vector<size_t> skipped)
{
    std::vector<size_t> indices;
    for (size_t i = 0; i < kFrames; ++i)
        if (std::find(skipped.begin(), skipped.end(), i) == skipped.end())
            indices.push_back(i);
    return indices;
}

enum class Damage {
    LengthTooLong,     // record 7's length beyond a frame's
    LengthTooShort,    // record 7's length below a frame's
    LengthShifted,     // record 7's length 40 bytes short: taken short, then lost in its own end
    SyncAndHeader,     // record 7's frame sync and header CRC broken
    FirstLength,       // the first record's length
    FirstRecord,       // the first record's length and frame sync
    Garbage,           // 333 bytes of noise between records 11 and 12
};

struct DamageCase {
    const char* name;
    bool framed;
    Damage damage;
    std::vector<size_t> lostFrames;
    bool countDiffers;
};

void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.name;
}

// Applies the damage; the offset of the loss and of the record found again.
std::pair<size_t, size_t> Apply(RecordFile& file, Damage damage)
{
    std::vector<uint8_t>& b = file.bytes;
    const std::vector<size_t>& r = file.records;
    switch (damage) {
    case Damage::LengthTooLong: b[r[7]] = 0x01, b[r[7] + 1] = 0x19; return {r[7], r[8]};
    case Damage::LengthTooShort: b[r[7]] = 5, b[r[7] + 1] = 0; return {r[7], r[8]};
    case Damage::LengthShifted: {
        const uint16_t length = static_cast<uint16_t>(b[r[7]] | b[r[7] + 1] << 8);
        b[r[7]] = static_cast<uint8_t>(length - 40);
        b[r[7] + 1] = static_cast<uint8_t>((length - 40) >> 8);
        // Record 7 ends 40 bytes early, its frame taken short; record 8 is found.
        return {r[7] + length + 2 - 40, r[8]};
    }
    case Damage::SyncAndHeader: b[r[7] + 3] ^= 0xFF, b[r[7] + 6] ^= 0xFF; return {r[7], r[8]};
    case Damage::FirstLength: b[r[0]] = 0xFF, b[r[0] + 1] = 0xFF; return {r[0], r[1]};
    case Damage::FirstRecord: b[r[0]] = 0xFF, b[r[0] + 1] = 0xFF, b[r[0] + 3] ^= 0x5A; return {r[0], r[1]};
    case Damage::Garbage: {
        const std::vector<uint8_t> noise = dabtest::Noise(333, 5);
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(r[12]), noise.begin(), noise.end());
        return {r[12], r[12] + 333};
    }
    }
    return {0, 0};
}

class CDamagedRecords : public ::testing::TestWithParam<DamageCase> {};

TEST_P(CDamagedRecords, AreSkippedAndTheNextRecordIsFoundWhateverTheChunks)
{
    const DamageCase& c = GetParam();
    RecordFile file = Records(kFrames, c.framed, kFrames);
    const auto [lostAt, foundAt] = Apply(file, c.damage);

    dab::EtiFileForm form = dab::EtiFileForm::Raw;
    ASSERT_TRUE(dab::DetectEtiFileForm(file.bytes.data(), file.bytes.size(), &form));
    EXPECT_EQ(form, c.framed ? dab::EtiFileForm::Framed : dab::EtiFileForm::Streamed);

    std::vector<uint8_t> expected = Frames(AllBut(c.lostFrames));
    if (c.damage == Damage::LengthShifted) {
        // Record 7 is taken 40 bytes short: its end is padding.
        const size_t seventh = 7 * kFrame;
        dab::EtiHeader header;
        ASSERT_TRUE(dab::ParseEtiHeader(expected.data() + seventh, &header));
        const size_t length = dab::EtiFrameLength(header) - 40;
        std::fill(expected.begin() + static_cast<std::ptrdiff_t>(seventh + length),
                  expected.begin() + static_cast<std::ptrdiff_t>(seventh + kFrame), dab::kEtiPadding);
    }
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{4099}, file.bytes.size()}) {
        CCollect sink;
        dab::CEtiFileReader reader(form, sink);
        Read(reader, file.bytes, chunk);
        EXPECT_EQ(reader.Frames(), kFrames - c.lostFrames.size()) << "chunk " << chunk;
        EXPECT_TRUE(sink.frames == expected) << "chunk " << chunk;
        EXPECT_EQ(sink.lost, std::vector<uint64_t>{lostAt}) << "chunk " << chunk;
        ASSERT_EQ(sink.found.size(), 1u) << "chunk " << chunk;
        EXPECT_EQ(sink.found[0].first, foundAt + 2) << "chunk " << chunk;
        EXPECT_EQ(sink.found[0].second, foundAt - lostAt) << "chunk " << chunk;
        EXPECT_EQ(reader.Losses(), 1u);
        EXPECT_EQ(reader.SkippedBytes(), foundAt - lostAt);
        EXPECT_TRUE(reader.InSync());
        EXPECT_EQ(reader.TrailingBytes(), 0u);
        EXPECT_EQ(reader.CountDiffers(), c.countDiffers);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Records, CDamagedRecords,
    ::testing::Values(DamageCase{"StreamedLengthTooLong", false, Damage::LengthTooLong, {7}, false},
                      DamageCase{"StreamedLengthTooShort", false, Damage::LengthTooShort, {7}, false},
                      DamageCase{"StreamedLengthShifted", false, Damage::LengthShifted, {}, false},
                      DamageCase{"StreamedSyncAndHeader", false, Damage::SyncAndHeader, {7}, false},
                      DamageCase{"StreamedFirstLength", false, Damage::FirstLength, {0}, false},
                      DamageCase{"StreamedFirstRecord", false, Damage::FirstRecord, {0}, false},
                      DamageCase{"StreamedGarbage", false, Damage::Garbage, {}, false},
                      DamageCase{"FramedLengthTooLong", true, Damage::LengthTooLong, {7}, true},
                      DamageCase{"FramedFirstLength", true, Damage::FirstLength, {0}, true},
                      DamageCase{"FramedGarbage", true, Damage::Garbage, {}, false}));

// With its first frame's sync gone too, nothing tells a framed file from a
// streamed one: it is read as streamed, and every frame after the damage
// is there.
TEST(EtiFileReader, FramedFileWithoutItsFirstRecordReadsAsStreamed)
{
    RecordFile file = Records(kFrames, true, kFrames);
    Apply(file, Damage::FirstRecord);
    dab::EtiFileForm form = dab::EtiFileForm::Raw;
    ASSERT_TRUE(dab::DetectEtiFileForm(file.bytes.data(), file.bytes.size(), &form));
    EXPECT_EQ(form, dab::EtiFileForm::Streamed);
    CCollect sink;
    dab::CEtiFileReader reader(form, sink);
    Read(reader, file.bytes, 4099);
    EXPECT_TRUE(sink.frames == Frames(AllBut({0})));
    EXPECT_EQ(sink.lost, std::vector<uint64_t>{0});
}

TEST(EtiFileReader, TakesARecordWhoseSyncWordAloneIsHitAndEndsLostAfterDamageAtTheEnd)
{
    RecordFile file = Records(kFrames, false, 0);
    file.bytes[file.records[3] + 3] ^= 0x01;   // a bit error in record 3's FSYNC
    // The last record's length broken: the search runs to the end in vain.
    file.bytes[file.records[19]] = 0xFF;
    file.bytes[file.records[19] + 1] = 0xFF;
    CCollect sink;
    dab::CEtiFileReader reader(dab::EtiFileForm::Streamed, sink);
    Read(reader, file.bytes, 4099);
    EXPECT_EQ(reader.Frames(), 19u);
    EXPECT_FALSE(reader.InSync());
    EXPECT_EQ(reader.TrailingOffset(), file.records[19]);
    EXPECT_EQ(reader.TrailingBytes(), file.bytes.size() - file.records[19]);
    EXPECT_TRUE(sink.found.empty());
}

TEST(EtiFileReader, APartialLastRecordIsTrailingInSync)
{
    RecordFile file = Records(kFrames, false, 0);
    file.bytes.resize(file.records[19] + 100);
    CCollect sink;
    dab::CEtiFileReader reader(dab::EtiFileForm::Streamed, sink);
    Read(reader, file.bytes, 7);
    EXPECT_EQ(reader.Frames(), 19u);
    EXPECT_TRUE(reader.InSync());
    EXPECT_EQ(reader.TrailingBytes(), 100u);
    EXPECT_EQ(reader.Losses(), 0u);
}

struct CountCase {
    const char* name;
    uint32_t count;
    bool differs;
};

TEST(EtiFileReader, ComparesTheFramedCountWithTheFramesFound)
{
    const CountCase cases[] = {
        {"right", kFrames, false}, {"zero", 0, true}, {"all ones", 0xFFFFFFFF, true}, {"half", kFrames / 2, true},
        {"one more", kFrames + 1, true},
    };
    for (const CountCase& c : cases) {
        const RecordFile file = Records(kFrames, true, c.count);
        CCollect sink;
        dab::CEtiFileReader reader(dab::EtiFileForm::Framed, sink);
        Read(reader, file.bytes, 4099);
        EXPECT_EQ(reader.Frames(), kFrames) << c.name;
        EXPECT_EQ(reader.StatedFrames(), c.count) << c.name;
        EXPECT_EQ(reader.CountDiffers(), c.differs) << c.name;
    }
}

TEST(DetectEtiFileForm, TellsTheFormsAndRefusesNoise)
{
    dab::EtiFileForm form = dab::EtiFileForm::Raw;
    std::vector<uint8_t> raw = dabtest::EtiFrames(4);
    EXPECT_TRUE(dab::DetectEtiFileForm(raw.data(), raw.size(), &form));
    EXPECT_EQ(form, dab::EtiFileForm::Raw);
    raw[2] ^= 0xFF;   // the first frame's sync: the frames after it still tell
    EXPECT_TRUE(dab::DetectEtiFileForm(raw.data(), raw.size(), &form));
    EXPECT_EQ(form, dab::EtiFileForm::Raw);
    const std::vector<uint8_t> noise = dabtest::Noise(100000, 3);
    EXPECT_FALSE(dab::DetectEtiFileForm(noise.data(), noise.size(), &form));
    const RecordFile streamed = Records(3, false, 0);
    EXPECT_TRUE(dab::DetectEtiFileForm(streamed.bytes.data(), streamed.bytes.size(), &form));
    EXPECT_EQ(form, dab::EtiFileForm::Streamed);
    const RecordFile framed = Records(3, true, 3);
    EXPECT_TRUE(dab::DetectEtiFileForm(framed.bytes.data(), framed.bytes.size(), &form));
    EXPECT_EQ(form, dab::EtiFileForm::Framed);
}

} // namespace
