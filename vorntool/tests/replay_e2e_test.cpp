// The way back to the line: vorntool makes a DAB test ensemble and imports
// it as a recording, VORNReplay's replay engine plays it to the simulated
// card's output (stream A; stream B plays another ensemble), and what the
// output sent (A.out) is the recording's bytes as the player puts them on
// the wire, with the file's wrap: its header first and again after every
// end of file. vorntool checks and exports A.out, taking each header inside
// the stream (and the part frame before it) as a lost and found sync, and
// dablin plays the exported frames across the wrap to the services' tones.
#include "replay/tests/enginetest.h"
#include "replay/tests/wiremodel.h"
#include "vorntool/tests/dablindecoder.h"
#include "vorntool/tests/toolrunner.h"

#include "cardsim/simcard.h"
#include "dab/eti.h"
#include "record/recordheader.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vorntooltest {
namespace {

using replaytest::CWireModel;
using replaytest::kBlock;

constexpr double kDecodeSeconds = 3.0;
constexpr size_t kFrame = dab::kEtiFrameSize;
// dablin starts this many frames (0.84 s) before the end of the file's
// first pass, so the wrap lies inside what it plays.
constexpr size_t kFramesBeforeWrap = 35;

struct Ensemble {
    const char* file;
    const char* label;
    const char* services[2];
};

// The frame of the file (its data after the header) that each exported
// frame is: frame n of a 250-frame file has FCT n. -1 for a frame that is
// none of the file's.
std::vector<int> FileFrames(const std::vector<uint8_t>& exported, const std::vector<uint8_t>& recording)
{
    const uint8_t* data = recording.data() + record::kHeaderSize;
    const size_t frames = (recording.size() - record::kHeaderSize) / kFrame;
    std::vector<int> numbers;
    for (size_t at = 0; at + kFrame <= exported.size(); at += kFrame) {
        const uint8_t* frame = exported.data() + at;
        const size_t n = frame[4];
        numbers.push_back(n < frames && std::equal(frame, frame + kFrame, data + n * kFrame) ? int(n) : -1);
    }
    return numbers;
}

// Runs of the whole file (frames 0 to last in order) in a frame sequence.
size_t WholeRuns(const std::vector<int>& numbers, int last)
{
    size_t runs = 0;
    int due = 0;
    for (int n : numbers) {
        due = n == due ? due + 1 : (n == 0 ? 1 : 0);
        if (due == last + 1) {
            ++runs;
            due = 0;
        }
    }
    return runs;
}

// The first number in the text that stands right between before and after,
// or ~0.
uint64_t Figure(const std::string& text, const std::string& before, const std::string& after)
{
    for (size_t at = text.find(before); at != std::string::npos; at = text.find(before, at + 1)) {
        const size_t digits = at + before.size();
        const size_t end = text.find_first_not_of("0123456789", digits);
        if (end != digits && end != std::string::npos && text.compare(end, after.size(), after) == 0)
            return std::stoull(text.substr(digits, end - digits));
    }
    return ~0ULL;
}

class CDabReplayOnTheCard : public replaytest::CReplayEngineTest {
protected:
    // make-eti (6 s, two services) and import: the recording's bytes.
    std::vector<uint8_t> MakeRecording(const Ensemble& e)
    {
        const std::string eti = std::string(e.file) + ".eti";
        const RunResult made = RunVornTool({"make-eti", "-o", eti, "--seconds", "6", "--ensemble", e.label,
                                            "--service", e.services[0], "--service", e.services[1]},
                                           m_directory);
        EXPECT_EQ(made.status, 0) << made.err;
        const RunResult imported = RunVornTool({"import", eti, "-o", std::string(e.file) + ".vrn"}, m_directory);
        EXPECT_EQ(imported.status, 0) << imported.err;
        return replaytest::ReadTestFile(m_directory + "/" + e.file + ".vrn");
    }
};

TEST_F(CDabReplayOnTheCard, ImportedEnsemblePlaysAsTheWireModelAndDablinDecodesItAcrossTheWrap)
{
    const Ensemble ensembles[2] = {{"ensemble", "VORN TEST", {"Tone 440:440", "Tone 1000:1000"}},
                                   {"other", "VORN OTHER", {"Tone 600:600", "Tone 800:800"}}};
    std::vector<uint8_t> files[2];
    for (int s = 0; s < 2; ++s) {
        files[s] = MakeRecording(ensembles[s]);
        ASSERT_EQ(files[s].size(), record::kHeaderSize + 250 * kFrame);
    }
    // The file's blocks with the last partial one, its end-of-file repeat:
    // two passes and the start of a third are played.
    const size_t blocksPerPass = (files[0].size() + kBlock - 1) / kBlock + 1;
    const uint64_t played = (2 * blocksPerPass + 2) * kBlock;

    // At max rate each block plays out as it arrives: no idle byte, and the
    // replay takes well under a second.
    cardsim::SimCardOptions options;
    options.bytesPerSecond = 0;
    options.txFolder = m_directory;
    OpenCard(options);
    Choose(true, m_directory + "/ensemble.vrn");
    Choose(false, m_directory + "/other.vrn");
    PressRead();
    ASSERT_TRUE(Card().WaitForPlayedBytes(0, played, 20000));
    ASSERT_TRUE(Card().WaitForPlayedBytes(1, played, 5000));
    PressRead();
    ASSERT_TRUE(WaitForWorkerAtGate());
    EXPECT_EQ(ErrorLine(), "No Error");

    std::vector<uint8_t> outputs[2];
    size_t beeps = 0;
    bool allKept = true;   // every block sent is in Sent
    for (int s = 0; s < 2; ++s) {
        // The card keeps the first kOutputHistoryBytes that an output took;
        // its file has all it played.
        const std::vector<uint8_t> sent = Sent(s);
        ASSERT_EQ(sent.size() % kBlock, 0u);
        outputs[s] = replaytest::ReadTestFile(m_directory + (s == 0 ? "/A.out" : "/B.out"));
        CWireModel model(files[s], s == 0 ? 0xAA : 0xBB);
        std::vector<uint8_t> wire = model.Next(sent.size() / kBlock);
        EXPECT_TRUE(sent == wire) << "stream " << s << ": the blocks sent differ from the wire model";
        beeps += model.Beeps();
        allKept = allKept && sent.size() < cardsim::kOutputHistoryBytes;
        if (outputs[s].size() > wire.size()) {
            const std::vector<uint8_t> more = model.Next((outputs[s].size() - wire.size() + kBlock - 1) / kBlock);
            wire.insert(wire.end(), more.begin(), more.end());
        }
        EXPECT_TRUE(replaytest::PlayedPrefixOf(outputs[s], wire, played)) << "stream " << s;
        EXPECT_EQ(Card().IdleBytes(s), 0u);
    }
    // The player beeps at every end-of-file read of the model.
    if (allKept) {
        EXPECT_EQ(replaytest::EndOfFileBeeps(), beeps);
    }

    // The output begins with the recording's header, so check reads A.out
    // as a recording with more bytes than its data: each wrap shows as sync
    // losses, each found again, and every byte is a frame's or counted.
    const RunResult check = RunVornTool({"check", "A.out"}, m_directory);
    EXPECT_EQ(check.status, 1) << check.out;
    for (const char* part : {"a finished stream recording", "Data: ETI(NI), first frame at offset 1024",
                             "Ensemble: 0xE100 \"VORN TEST\"",
                             "0xE101  \"Tone 440\", audio, MPEG-1 Layer II, sub-channel 0",
                             "0xE102  \"Tone 1000\", audio, MPEG-1 Layer II, sub-channel 1",
                             "CRC failures: header 0, main stream 0, FIB 0", "Result: not whole"})
        EXPECT_NE(check.out.find(part), std::string::npos) << part << "\n" << check.out;
    const uint64_t frames = Figure(check.out, "Frames: ", " (");
    const uint64_t losses = Figure(check.out, "Sync: ", " losses");
    const uint64_t dropped = Figure(check.out, "re-syncs, ", " bytes dropped");
    // The output stops wherever the stop found it: in a frame, or in bytes
    // searched since a loss.
    const bool endsInSync = check.out.find("End: no sync") == std::string::npos;
    uint64_t rest = 0;
    if (check.out.find("End: ") != std::string::npos)
        rest = endsInSync ? Figure(check.out, "End: a partial frame of ", " bytes")
                          : Figure(check.out, "to the end (", " bytes)");
    EXPECT_GE(losses, 2u) << check.out;
    EXPECT_EQ(Figure(check.out, "losses, ", " re-syncs") + (endsInSync ? 0 : 1), losses) << check.out;
    EXPECT_EQ(record::kHeaderSize + frames * kFrame + dropped + rest, outputs[0].size()) << check.out;

    const RunResult checkB = RunVornTool({"check", "B.out"}, m_directory);
    for (const char* part : {"Data: ETI(NI), first frame at offset 1024", "Ensemble: 0xE100 \"VORN OTHER\"",
                             "0xE101  \"Tone 600\"", "0xE102  \"Tone 800\""})
        EXPECT_NE(checkB.out.find(part), std::string::npos) << part << "\n" << checkB.out;

    // Every exported frame is one of the file's, whole; every pass that
    // the output played whole is there in order, its frame 0 right after
    // the header of the wrap.
    const RunResult exported = RunVornTool({"export", "A.out", "-o", "A.eti"}, m_directory);
    ASSERT_EQ(exported.status, 0) << exported.err;
    const std::vector<uint8_t> eti = ReadFile(m_directory + "/A.eti");
    ASSERT_EQ(eti.size(), frames * kFrame);
    const std::vector<int> numbers = FileFrames(eti, files[0]);
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), -1), 0);
    size_t wholePasses = 0;
    for (size_t start = 0; start + files[0].size() <= outputs[0].size(); start += blocksPerPass * kBlock)
        ++wholePasses;
    EXPECT_GE(wholePasses, 2u);
    EXPECT_EQ(WholeRuns(numbers, 249), wholePasses);

    const std::string dablin = FindProgram("dablin");
    if (dablin.empty())
        GTEST_SKIP() << "dablin is not installed (scripts/install-deps installs it)";
    // The exported frames from shortly before the first pass ends: dablin
    // plays across the wrap.
    ASSERT_GT(eti.size(), (250 - kFramesBeforeWrap) * kFrame);
    const std::vector<uint8_t> acrossWrap(eti.begin() + (250 - kFramesBeforeWrap) * kFrame, eti.end());
    const std::string wrap = WriteFile("wrap.eti", acrossWrap);
    std::vector<DablinJob> jobs = TestEnsembleJobs(wrap);
    DecodeWithDablin(dablin, jobs, m_directory, kDecodeSeconds);
    for (const DablinJob& job : jobs)
        EXPECT_TRUE(PlayedItsTone(job, kDecodeSeconds, "VORN TEST"));
}

} // namespace
} // namespace vorntooltest
