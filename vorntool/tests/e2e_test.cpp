// The whole way of a DAB test ensemble: vorntool makes it, the simulated
// card carries it as stream A's input, VORNRecord's recording engine
// records it through the driver, vorntool checks and exports StreamA.vrn,
// and Debian's DAB player dablin decodes both services back to their tones.
#include "record/tests/recordertest.h"
#include "vorntool/tests/toolrunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace vorntooltest {
namespace {

using namespace std::chrono_literals;

constexpr unsigned kRate = 48000;
constexpr size_t kStereoFloat = 8;   // bytes per sample pair of dablin's PCM
constexpr double kDecodeSeconds = 3.0;

// The tone's frequency in dablin's PCM (32-bit float stereo, 48 kHz) from
// the rising zero crossings of the left channel, after the decoder's first
// quarter second.
double ToneFrequency(const std::vector<uint8_t>& pcm)
{
    const size_t pairs = pcm.size() / kStereoFloat;
    const size_t skip = kRate / 4;
    if (pairs <= skip + kRate)
        return 0;
    size_t crossings = 0;
    float previous = 0;
    for (size_t i = skip; i < pairs; ++i) {
        float left;
        std::memcpy(&left, pcm.data() + i * kStereoFloat, sizeof left);
        if (i > skip && previous < 0 && left >= 0)
            ++crossings;
        previous = left;
    }
    return crossings / (static_cast<double>(pairs - skip) / kRate);
}

class CDabOnTheCard : public recordtest::CRecorderTest {};

TEST_F(CDabOnTheCard, RecordedTestEnsembleIsWholeAndDablinDecodesEachServiceToItsTone)
{
    const std::string dablin = FindProgram("dablin");
    if (dablin.empty())
        GTEST_SKIP() << "dablin is not installed (scripts/install-deps installs it)";

    const RunResult made = RunVornTool({"make-eti", "-o", "ensemble.eti", "--seconds", "6", "--ensemble",
                                        "VORN TEST", "--service", "Tone 440:440", "--service", "Tone 1000:1000"},
                                       m_directory);
    ASSERT_EQ(made.status, 0) << made.err;

    // About a second of recording at 8 MB/s: some 30 s of the ensemble,
    // its 6 s file repeated by the card.
    cardsim::SimCardOptions options;
    options.bytesPerSecond = 8000000;
    options.inputFile[0] = m_directory + "/ensemble.eti";
    OpenSession(options);
    Write();
    std::this_thread::sleep_for(1s);
    Write();
    JoinWorker();
    EXPECT_EQ(m_card->DroppedWords(0), 0u);
    CloseSession();
    // VORNRecord holds its last recording without sharing until it ends.
    m_engine.m_fileA.Close();
    m_engine.m_fileB.Close();

    const RunResult check = RunVornTool({"check", "StreamA.vrn"}, m_directory);
    EXPECT_EQ(check.status, 0) << check.out;
    for (const char* part : {"a finished stream recording", "Data: ETI(NI), first frame at offset 1024",
                             "0xE101  \"Tone 440\", audio, MPEG-1 Layer II, sub-channel 0",
                             "0xE102  \"Tone 1000\", audio, MPEG-1 Layer II, sub-channel 1",
                             "Ensemble: 0xE100 \"VORN TEST\"", "Result: whole"})
        EXPECT_NE(check.out.find(part), std::string::npos) << part << "\n" << check.out;

    const RunResult exported = RunVornTool({"export", "StreamA.vrn", "-o", "StreamA.eti"}, m_directory);
    ASSERT_EQ(exported.status, 0) << exported.err;

    // dablin plays in real time: a few seconds of each service, then ended.
    struct Decoder {
        std::vector<std::string> arguments;
        unsigned hz;
        const char* label;
        std::string pcm, log;
        pid_t pid = -1;
    };
    const std::string eti = m_directory + "/StreamA.eti";
    Decoder decoders[] = {{{"-p", "-1", eti}, 440, "Tone 440", "", "", -1},
                          {{"-p", "-s", "0xE102", eti}, 1000, "Tone 1000", "", "", -1}};
    for (size_t i = 0; i < 2; ++i) {
        decoders[i].pcm = m_directory + "/pcm" + std::to_string(i);
        decoders[i].log = m_directory + "/log" + std::to_string(i);
        decoders[i].pid = Start(dablin, decoders[i].arguments, decoders[i].pcm, decoders[i].log);
    }
    const auto enough = static_cast<uintmax_t>((kDecodeSeconds + 0.3) * kRate * kStereoFloat);
    WaitUntil(
        [&] {
            for (const Decoder& d : decoders) {
                std::error_code ignored;
                if (std::filesystem::file_size(d.pcm, ignored) < enough)
                    return false;
            }
            return true;
        },
        15000);
    for (Decoder& d : decoders)
        Stop(d.pid);

    for (const Decoder& d : decoders) {
        const std::vector<uint8_t> pcm = ReadFile(d.pcm);
        const std::vector<uint8_t> log = ReadFile(d.log);
        const std::string text(log.begin(), log.end());
        EXPECT_GE(pcm.size(), enough) << text;
        EXPECT_NEAR(ToneFrequency(pcm), d.hz, 3.0) << d.label;
        // dablin names the ensemble and the service it plays on standard error.
        EXPECT_NE(text.find(d.label), std::string::npos) << text;
        EXPECT_NE(text.find("VORN TEST"), std::string::npos);
    }
}

} // namespace
} // namespace vorntooltest
