#include "dab/tests/etistream.h"

#include "dab/datachecker.h"
#include "dab/etimultiplexer.h"

#include <algorithm>
#include <random>

namespace dabtest {

std::vector<uint8_t> Noise(size_t length, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(length);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

std::vector<uint8_t> EtiFrames(size_t frames, uint64_t firstFrame)
{
    const dab::CEtiMultiplexer mux(dab::TestEnsemblePlan("VORN TEST", {"Alpha", "Beta"}));
    std::vector<uint8_t> out(frames * kFrame);
    for (size_t i = 0; i < frames; ++i) {
        const uint64_t n = firstFrame + i;
        const std::vector<uint8_t> a = Noise(dab::kTestAudioFrameBytes, static_cast<uint32_t>(2 * n + 7));
        const std::vector<uint8_t> b = Noise(dab::kTestAudioFrameBytes, static_cast<uint32_t>(2 * n + 8));
        const uint8_t* audio[2] = {a.data(), b.data()};
        mux.BuildFrame(n, audio, out.data() + i * kFrame);
    }
    return out;
}

std::vector<uint8_t> FramesAfterNoise(size_t frames, size_t lead, uint32_t seed)
{
    std::vector<uint8_t> data = Noise(lead, seed);
    const std::vector<uint8_t> eti = EtiFrames(frames);
    data.insert(data.end(), eti.begin(), eti.end());
    return data;
}

std::vector<uint8_t> Converted(const std::vector<uint8_t>& bytes, dab::BitForm form)
{
    std::vector<uint8_t> out(bytes.size());
    dab::ConvertBytes(form, bytes.data(), out.data(), bytes.size());
    return out;
}

dab::CheckReport Check(const std::vector<uint8_t>& data, uint64_t dataOffset, size_t chunk)
{
    dab::CheckReport report;
    report.dataOffset = dataOffset;
    dab::CDataChecker checker(report);
    for (size_t at = 0; at < data.size(); at += chunk)
        checker.Feed(data.data() + at, std::min(chunk, data.size() - at));
    checker.Finish();
    return report;
}

dab::CheckReport CheckNoted(const std::vector<uint8_t>& data, uint64_t dataOffset, size_t chunk, size_t* notedFrames)
{
    dab::CheckReport report;
    report.dataOffset = dataOffset;
    dab::CDataChecker checker(report);
    dab::CFrameNotes notes;
    size_t noted = 0;
    for (size_t at = 0; at < data.size(); at += chunk) {
        const size_t length = std::min(chunk, data.size() - at);
        notes.Clear();
        dab::NoteFrames(data.data() + at, length, dataOffset + at, notes);
        noted += notes.Count();
        checker.Feed(data.data() + at, length, &notes);
    }
    checker.Finish();
    if (notedFrames)
        *notedFrames = noted;
    return report;
}

} // namespace dabtest
