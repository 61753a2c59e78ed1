// The check of ETI(NI) data: frames found at any offset in each bit form,
// and each kind of damage a line or a recording can do, reported at its
// file offset.
#include "dab/eti.h"
#include "dab/etimultiplexer.h"
#include "dab/reportformat.h"
#include "dab/tests/etistream.h"
#include "record/recordheader.h"

#include <gtest/gtest.h>

namespace {

using dabtest::kFrame;

constexpr uint64_t kRecordingData = 1024;   // data offset of a recording
constexpr size_t kLead = 1000;              // bytes before the first frame

// A clean stream after kLead bytes of noise, checked as a recording's data.
std::vector<uint8_t> Stream(size_t frames)
{
    return dabtest::FramesAfterNoise(frames, kLead, 99);
}

uint64_t FrameOffset(size_t i)
{
    return kRecordingData + kLead + i * kFrame;
}

void ExpectEnsemble(const dab::EtiReport& e)
{
    EXPECT_EQ(e.mode, 1u);
    ASSERT_EQ(e.streams.size(), 2u);
    EXPECT_EQ(e.ensemble.eid, 0xE100);
    EXPECT_EQ(e.ensemble.label, "VORN TEST");
    ASSERT_EQ(e.ensemble.services.size(), 2u);
    EXPECT_EQ(e.ensemble.services[0].label, "Alpha");
    EXPECT_EQ(e.ensemble.services[1].label, "Beta");
    ASSERT_EQ(e.ensemble.services[1].components.size(), 1u);
    EXPECT_EQ(e.ensemble.services[1].components[0].subchannel, 1u);
    const std::vector<dab::SubchannelRow> rows = dab::SubchannelRows(e);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].start, 96u);
    EXPECT_EQ(rows[1].size, 96u);
    EXPECT_EQ(rows[1].bitRate, 128u);
    EXPECT_EQ(rows[1].protection, "UEP 3");
}

struct FormCase {
    const char* name;
    dab::BitForm form;
};

void PrintTo(const FormCase& c, std::ostream* os)
{
    *os << c.name;
}

class CBitForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(CBitForms, CleanStreamFoundAtItsOffsetInItsForm)
{
    const dab::CheckReport r = dabtest::Check(dabtest::Converted(Stream(30), GetParam().form), kRecordingData);
    ASSERT_EQ(r.kind, dab::DataKind::Eti);
    const dab::EtiReport& e = r.eti;
    EXPECT_EQ(e.firstFrameOffset, FrameOffset(0));
    EXPECT_EQ(e.form, GetParam().form);
    EXPECT_EQ(e.frames, 30u);
    EXPECT_EQ(e.trailingBytes, 0u);
    EXPECT_TRUE(r.Whole()) << dab::DefectSummary(r);
    ExpectEnsemble(e);
}

INSTANTIATE_TEST_SUITE_P(Forms, CBitForms,
                         ::testing::Values(FormCase{"Normal", dab::BitForm::Normal},
                                           FormCase{"Reversed", dab::BitForm::Reversed},
                                           FormCase{"Inverted", dab::BitForm::Inverted},
                                           FormCase{"ReversedInverted", dab::BitForm::ReversedInverted}));

TEST(CEtiCheck, DroppedFrameIsAnFctJumpAtTheNextFrame)
{
    std::vector<uint8_t> data = Stream(20);
    const size_t dropped = 7;
    data.erase(data.begin() + kLead + dropped * kFrame, data.begin() + kLead + (dropped + 1) * kFrame);
    const dab::CheckReport r = dabtest::Check(data, kRecordingData);
    const dab::EtiReport& e = r.eti;
    EXPECT_EQ(e.frames, 19u);
    EXPECT_EQ(e.syncLosses, 0u);
    EXPECT_EQ(e.fctJumps, 1u);
    EXPECT_EQ(e.missingFrames, 1u);
    ASSERT_EQ(e.events.size(), 1u);
    EXPECT_EQ(e.events[0].kind, dab::EtiEventKind::FctJump);
    EXPECT_EQ(e.events[0].offset, FrameOffset(dropped));   // frame 8 now lies there
    EXPECT_EQ(e.events[0].value, 8u);
    EXPECT_EQ(e.events[0].expected, 7u);
    EXPECT_FALSE(r.Whole());
    EXPECT_EQ(dab::DefectSummary(r), "1 FCT jump");
}

// 2044 stale 0xAA bytes between two frames, as a DMA read that did not
// complete leaves them: sync is lost where the next frame was due and found
// again after them, with the frames on both sides intact.
TEST(CEtiCheck, LostThenFoundSyncWithTheirOffsetsAndTheBytesDropped)
{
    std::vector<uint8_t> data = Stream(20);
    const size_t after = 6;
    data.insert(data.begin() + kLead + after * kFrame, 2044, 0xAA);
    const dab::CheckReport r = dabtest::Check(data, kRecordingData);
    const dab::EtiReport& e = r.eti;
    EXPECT_EQ(e.frames, 20u);
    EXPECT_EQ(e.syncLosses, 1u);
    EXPECT_EQ(e.resyncs, 1u);
    EXPECT_EQ(e.droppedBytes, 2044u);
    ASSERT_EQ(e.events.size(), 2u);
    EXPECT_EQ(e.events[0].kind, dab::EtiEventKind::SyncLost);
    EXPECT_EQ(e.events[0].offset, FrameOffset(after));
    EXPECT_EQ(e.events[1].kind, dab::EtiEventKind::SyncFound);
    EXPECT_EQ(e.events[1].offset, FrameOffset(after) + 2044);
    EXPECT_EQ(e.events[1].value, 2044u);
    EXPECT_EQ(e.mstCrcFailures + e.headerCrcFailures + e.fctJumps, 0u);
    EXPECT_FALSE(r.Whole());
}

// One byte flipped in a frame's header, its FIC, or a sub-channel: the CRC
// that covers it, and only that one (the main stream CRC covers the FIC).
struct CorruptionCase {
    const char* name;
    size_t at;   // offset in frame 4
    uint64_t header, mst, fib;
};

void PrintTo(const CorruptionCase& c, std::ostream* os)
{
    *os << c.name;
}

class CCorruption : public ::testing::TestWithParam<CorruptionCase> {};

TEST_P(CCorruption, CaughtByTheCrcThatCoversTheByte)
{
    const CorruptionCase& c = GetParam();
    std::vector<uint8_t> data = Stream(10);
    data[kLead + 4 * kFrame + c.at] ^= 0x10;
    const dab::CheckReport r = dabtest::Check(data, kRecordingData);
    const dab::EtiReport& e = r.eti;
    EXPECT_EQ(e.frames, 10u);
    EXPECT_EQ(e.headerCrcFailures, c.header);
    EXPECT_EQ(e.mstCrcFailures, c.mst);
    EXPECT_EQ(e.fibCrcFailures, c.fib);
    EXPECT_EQ(e.syncLosses + e.fctJumps, 0u);
    ASSERT_FALSE(e.events.empty());
    // The header and main stream failures are reported at the frame, a FIB's at the FIB.
    const uint64_t frame = FrameOffset(4);
    for (const dab::EtiEvent& ev : e.events)
        EXPECT_EQ(ev.offset, ev.kind == dab::EtiEventKind::FibCrc ? frame + 20 + 32 * ev.value : frame);
    EXPECT_FALSE(r.Whole());
}

// Frame layout with two streams: STC at 8..15, EOH 16..19, FIC (the MST
// starts with it) 20..115,
// sub-channel 0 from 116, sub-channel 1 from 500.
INSTANTIATE_TEST_SUITE_P(Bytes, CCorruption,
                         ::testing::Values(CorruptionCase{"Header", 9, 1, 0, 0},
                                           CorruptionCase{"Fic", 20 + 32 + 5, 0, 1, 1},
                                           CorruptionCase{"Subchannel", 500 + 100, 0, 1, 0}));

// A replayed recording as the card's output sends it at the file's wrap:
// the first 1024 bytes of a frame (its content and the start of its
// padding; the rest of the block is the tail of an earlier one), then the
// recording's 1024-byte header, then the frames from the file's start. The
// cut frame is neither taken nor locked on: sync is lost at it and found at
// the frame after the header, both parts dropped and counted, and every
// whole frame kept, whatever the chunks and the bit form.
struct CutCase {
    const char* name;
    size_t cut;          // the frame cut after its first 1024 bytes
    dab::BitForm form;
    size_t chunk;
};

void PrintTo(const CutCase& c, std::ostream* os)
{
    *os << c.name;
}

class CCutFrame : public ::testing::TestWithParam<CutCase> {};

TEST_P(CCutFrame, RecordingHeaderAfterAPartFrameIsALostAndFoundSyncBeforeTheNextFrame)
{
    const CutCase& c = GetParam();
    constexpr size_t kKept = 1024;
    std::vector<uint8_t> header(record::kHeaderSize);
    record::FormatStartFields(header.data(), 133'000'000'000'000'000ULL);
    record::FormatClosingFields(header.data(), 133'000'000'000'060'000ULL);
    std::vector<uint8_t> data = Stream(20);
    const auto cutAt = data.begin() + static_cast<std::ptrdiff_t>(kLead + c.cut * kFrame + kKept);
    data.erase(cutAt, cutAt + static_cast<std::ptrdiff_t>(kFrame - kKept));
    data.insert(data.begin() + static_cast<std::ptrdiff_t>(kLead + c.cut * kFrame + kKept), header.begin(),
                header.end());
    const dab::CheckReport r = dabtest::Check(dabtest::Converted(data, c.form), kRecordingData, c.chunk);
    const dab::EtiReport& e = r.eti;
    const uint64_t next = FrameOffset(c.cut) + kKept + record::kHeaderSize;   // where frame cut + 1 lies
    EXPECT_EQ(e.frames, 19u);
    EXPECT_EQ(e.form, c.form);
    EXPECT_EQ(e.headerCrcFailures + e.mstCrcFailures + e.fibCrcFailures + e.fctJumps, 0u);
    EXPECT_EQ(e.trailingBytes, 0u);
    if (c.cut == 0) {
        // Never in sync before: the search passes over the cut frame.
        EXPECT_EQ(e.firstFrameOffset, next);
        EXPECT_EQ(e.syncLosses, 0u);
        EXPECT_TRUE(r.Whole()) << dab::DefectSummary(r);
        return;
    }
    EXPECT_EQ(e.firstFrameOffset, FrameOffset(0));
    EXPECT_EQ(e.syncLosses, 1u);
    EXPECT_EQ(e.resyncs, 1u);
    EXPECT_EQ(e.droppedBytes, kKept + record::kHeaderSize);
    ASSERT_EQ(e.events.size(), 2u);
    EXPECT_EQ(e.events[0].kind, dab::EtiEventKind::SyncLost);
    EXPECT_EQ(e.events[0].offset, FrameOffset(c.cut));
    EXPECT_EQ(e.events[1].kind, dab::EtiEventKind::SyncFound);
    EXPECT_EQ(e.events[1].offset, next);
    EXPECT_EQ(e.events[1].value, kKept + record::kHeaderSize);
    EXPECT_FALSE(r.Whole());
}

INSTANTIATE_TEST_SUITE_P(
    Wraps, CCutFrame,
    ::testing::Values(CutCase{"InSync", 6, dab::BitForm::Normal, 4099},
                      CutCase{"FirstFrame", 0, dab::BitForm::Normal, 4099},
                      CutCase{"Reversed", 6, dab::BitForm::Reversed, 4099},
                      CutCase{"InvertedFrameChunks", 6, dab::BitForm::Inverted, kFrame},
                      CutCase{"ByteByByte", 6, dab::BitForm::ReversedInverted, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CEtiCheck, RecordingThatEndsMidFrameKeepsItsWholeFramesAndNamesThePart)
{
    std::vector<uint8_t> data = Stream(11);
    data.resize(kLead + 10 * kFrame + 1000);
    const dab::CheckReport r = dabtest::Check(data, kRecordingData);
    const dab::EtiReport& e = r.eti;
    EXPECT_EQ(e.frames, 10u);
    EXPECT_TRUE(e.endsInSync);
    EXPECT_EQ(e.trailingBytes, 1000u);
    EXPECT_EQ(e.trailingOffset, FrameOffset(10));
    // A recording stops wherever the card's words end: not a defect.
    EXPECT_TRUE(r.Whole());
    EXPECT_NE(dab::FormatCheckText(r).find("End: a partial frame of 1000 bytes at offset "
                                           + std::to_string(FrameOffset(10))),
              std::string::npos);
}

// The largest test ensemble: nine services fill the 864 CU, their FIG 0/1
// and FIG 0/2 take more than one FIB, and the labels go round the carousel.
TEST(CEtiCheck, FullTestEnsembleDecodesFromItsFic)
{
    std::vector<std::string> labels;
    for (int i = 0; i < 9; ++i)
        labels.push_back("Service " + std::to_string(i));
    const dab::CEtiMultiplexer mux(dab::TestEnsemblePlan("FULL HOUSE", labels));
    std::vector<uint8_t> data(20 * kFrame);
    const std::vector<uint8_t> audio = dabtest::Noise(9 * dab::kTestAudioFrameBytes);
    const uint8_t* streams[9];
    for (int i = 0; i < 9; ++i)
        streams[i] = audio.data() + i * dab::kTestAudioFrameBytes;
    for (size_t n = 0; n < 20; ++n)
        mux.BuildFrame(n, streams, data.data() + n * kFrame);
    const dab::CheckReport r = dabtest::Check(data);
    EXPECT_TRUE(r.Whole()) << dab::DefectSummary(r);
    const dab::EnsembleInfo& e = r.eti.ensemble;
    EXPECT_EQ(e.label, "FULL HOUSE");
    ASSERT_EQ(e.subchannels.size(), 9u);
    EXPECT_EQ(e.subchannels[8].start, 768u);
    EXPECT_EQ(e.subchannels[8].start + e.subchannels[8].size, dab::kCifCapacityUnits);
    ASSERT_EQ(e.services.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(e.services[i].sid, 0xE101u + i);
        EXPECT_EQ(e.services[i].label, labels[i]);
        ASSERT_EQ(e.services[i].components.size(), 1u);
        EXPECT_EQ(e.services[i].components[0].subchannel, i);
    }
}

TEST(CEtiCheck, DataWithoutFramesIsNeitherKindAndNotWhole)
{
    const dab::CheckReport r = dabtest::Check(dabtest::Noise(100000));
    EXPECT_EQ(r.kind, dab::DataKind::Unknown);
    EXPECT_FALSE(r.Whole());
    EXPECT_EQ(dabtest::Check({}).kind, dab::DataKind::Empty);
}

} // namespace
