// The whole way of a DAB test ensemble: vorntool makes it, the simulated
// card carries it as stream A's input, VORNRecord's recording engine
// records it through the driver, vorntool checks and exports StreamA.vrn,
// and Debian's DAB player dablin decodes both services back to their tones.
#include "record/tests/recordertest.h"
#include "vorntool/tests/dablindecoder.h"
#include "vorntool/tests/toolrunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vorntooltest {
namespace {

using namespace std::chrono_literals;

constexpr double kDecodeSeconds = 3.0;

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
    const std::string eti = m_directory + "/StreamA.eti";
    std::vector<DablinJob> jobs = TestEnsembleJobs(eti);
    DecodeWithDablin(dablin, jobs, m_directory, kDecodeSeconds);
    for (const DablinJob& job : jobs)
        EXPECT_TRUE(PlayedItsTone(job, kDecodeSeconds, "VORN TEST"));
}

} // namespace
} // namespace vorntooltest
