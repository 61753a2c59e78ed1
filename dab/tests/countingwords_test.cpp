// The simulated card's counting words: a clean run of each stream, and the
// first gap, repeat and foreign word at their file offsets.
#include "dab/tests/etistream.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr uint64_t kData = 1024;

std::vector<uint8_t> Words(uint32_t base, size_t count, size_t from = 0)
{
    std::vector<uint8_t> bytes(4 * count);
    for (size_t k = 0; k < count; ++k) {
        const uint32_t word = base + static_cast<uint32_t>((from + k) & 0x0FFFFFFF);
        std::memcpy(bytes.data() + 4 * k, &word, 4);
    }
    return bytes;
}

TEST(CCountingWords, CleanRunsOfBothStreams)
{
    for (const uint32_t base : {0xA0000000u, 0xB0000000u}) {
        const dab::CheckReport r = dabtest::Check(Words(base, 100000), kData);
        ASSERT_EQ(r.kind, dab::DataKind::CountingWords);
        EXPECT_EQ(r.counting.base, base);
        EXPECT_EQ(r.counting.words, 100000u);
        EXPECT_TRUE(r.Whole());
    }
}

struct DefectCase {
    const char* name;
    dab::CountDefectKind kind;
};

void PrintTo(const DefectCase& c, std::ostream* os)
{
    *os << c.name;
}

class CCountingDefect : public ::testing::TestWithParam<DefectCase> {};

TEST_P(CCountingDefect, FirstDefectAtItsOffsetAndTheTotals)
{
    const size_t at = 50000;   // word index of the damage
    std::vector<uint8_t> data = Words(0xA0000000, 100000);
    uint64_t gaps = 0, repeats = 0, foreign = 0;
    switch (GetParam().kind) {
    case dab::CountDefectKind::Gap:   // 300 words lost
        data.erase(data.begin() + 4 * at, data.begin() + 4 * (at + 300));
        gaps = 1;
        break;
    case dab::CountDefectKind::Repeat: {   // 100 words again
        const std::vector<uint8_t> again(data.begin() + 4 * (at - 100), data.begin() + 4 * at);
        data.insert(data.begin() + 4 * at, again.begin(), again.end());
        repeats = 1;
        break;
    }
    case dab::CountDefectKind::Foreign:   // a stale 0xAA block in place of 64 words
        std::memset(data.data() + 4 * at, 0xAA, 4 * 64);
        foreign = 64;
        break;
    }
    const dab::CheckReport r = dabtest::Check(data, kData, 65536 + 3);
    const dab::CountReport& c = r.counting;
    ASSERT_FALSE(c.defects.empty());
    EXPECT_EQ(c.defects[0].kind, GetParam().kind);
    EXPECT_EQ(c.defects[0].offset, kData + 4 * at);
    EXPECT_EQ(c.defects[0].expected, 0xA0000000u + at);
    EXPECT_EQ(c.gaps, gaps);
    EXPECT_EQ(c.missingWords, gaps * 300);
    EXPECT_EQ(c.repeats, repeats);
    EXPECT_EQ(c.foreignWords, foreign);
    EXPECT_EQ(c.defects.size(), gaps + repeats + foreign);   // nothing after the damage
    EXPECT_FALSE(r.Whole());
}

INSTANTIATE_TEST_SUITE_P(Kinds, CCountingDefect,
                         ::testing::Values(DefectCase{"Gap", dab::CountDefectKind::Gap},
                                           DefectCase{"Repeat", dab::CountDefectKind::Repeat},
                                           DefectCase{"Foreign", dab::CountDefectKind::Foreign}));

} // namespace
