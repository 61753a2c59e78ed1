// vorntool as a user runs it: info on the three kinds of file, export and
// import round trips in each ETI file form, check's exit status and JSON,
// the bytes of make-eti's ensembles, and the command-line errors (missing
// file, unknown option) with their one-line messages.
#include "vorntool/tests/toolfixture.h"

#include "dab/reportformat.h"
#include "platform/file.h"
#include "record/recordheader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace vorntooltest {
namespace {

TEST_F(CVornTool, InfoShowsFinishedAndUnfinishedRecordingsAndRefusesOtherFiles)
{
    WriteRecording("StreamA.vrn", true, 512000);   // 2 s at the line rate
    WriteRecording("StreamB.vrn", false, 6144);
    WriteFile(Path("notes.txt"), std::vector<uint8_t>(2000, 'x'));

    const RunResult finished = Tool({"info", "StreamA.vrn"});
    EXPECT_EQ(finished.status, 0) << finished.err;
    EXPECT_EQ(finished.out,
              "StreamA.vrn: stream recording, finished\n"
              "  start time     " + dab::FormatFileTime(kStart) + " (local)\n"
              "  closing time   " + dab::FormatFileTime(kClosing) + " (local), 6.123 s after the start\n"
              "  data           512000 bytes from offset 1024, 2.000 s at 2.048 Mbit/s\n"
              "  status fields  rec_file_status1 13, signalling_timeslot1 16, idle_code_mask 0x55, last_byte1 39\n");

    const RunResult unfinished = Tool({"info", "StreamB.vrn"});
    EXPECT_EQ(unfinished.status, 0);
    EXPECT_NE(unfinished.out.find("StreamB.vrn: stream recording, unfinished"), std::string::npos);
    EXPECT_NE(unfinished.out.find("closing time   none"), std::string::npos);
    EXPECT_NE(unfinished.out.find("6144 bytes from offset 1024, 0.024 s"), std::string::npos);

    // Each file by name; the recordings are still shown.
    const RunResult mixed = Tool({"info", "StreamA.vrn", "notes.txt", "StreamB.vrn"});
    EXPECT_EQ(mixed.status, 1);
    EXPECT_EQ(mixed.err, "vorntool: notes.txt: not a recording (bytes 0-31 are not the status run (0x01 each))\n");
    EXPECT_NE(mixed.out.find("StreamA.vrn: stream recording, finished"), std::string::npos);
    EXPECT_NE(mixed.out.find("StreamB.vrn: stream recording, unfinished"), std::string::npos);

    WriteFile(Path("short.vrn"), std::vector<uint8_t>(1000, 0x01));
    EXPECT_EQ(Tool({"info", "short.vrn"}).err,
              "vorntool: short.vrn: not a recording (shorter than the 1024-byte header)\n");
}

class CRoundTrip : public CVornTool, public ::testing::WithParamInterface<FormCase> {};

// An ETI file becomes a recording and comes back out byte for byte.
TEST_P(CRoundTrip, ImportThenExportGivesTheFileBack)
{
    const char* form = GetParam().form;
    MakeEti("in.eti", form);
    const RunResult imported = Tool({"import", "in.eti", "-o", "rec.vrn"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_NE(imported.out.find("rec.vrn: finished recording of 20 frames (0.480 s) from a " + std::string(form)),
              std::string::npos)
        << imported.out;
    const std::vector<uint8_t> recording = ReadFile(Path("rec.vrn"));
    ASSERT_EQ(recording.size(), 1024u + 20 * 6144);
    const record::RecordingHeader header = record::ParseRecordingHeader(recording.data(), recording.size());
    ASSERT_EQ(header.state, record::HeaderState::Finished);
    EXPECT_EQ(header.closingTime - header.startTime, 20u * 240000);   // 20 frames of 24 ms

    const RunResult exported = Tool({"export", "rec.vrn", "-o", "out.eti", "--format", form});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(ReadFile(Path("out.eti")), ReadFile(Path("in.eti")));

    const RunResult check = Tool({"check", "rec.vrn"});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("first frame at offset 1024"), std::string::npos);

    // The ETI file itself is checked in its form, and export turns it into raw.
    const RunResult plain = Tool({"check", "in.eti"});
    EXPECT_EQ(plain.status, 0) << plain.out;
    EXPECT_NE(plain.out.find("Frames: 20 (0.480 s)"), std::string::npos) << plain.out;
    if (std::string(form) != "raw") {
        EXPECT_NE(plain.out.find("an ETI file in the " + std::string(form) + " form"), std::string::npos);
    }
    MakeEti("raw.eti");
    ASSERT_EQ(Tool({"export", "in.eti", "-o", "converted.eti"}).status, 0);
    EXPECT_EQ(ReadFile(Path("converted.eti")), ReadFile(Path("raw.eti")));
}

INSTANTIATE_TEST_SUITE_P(Forms, CRoundTrip,
                         EtiFileForms());

TEST_F(CVornTool, ExportAlignsAndCorrectsARecordingOfAnyBitFormAndOffset)
{
    MakeEti("in.eti");
    std::vector<uint8_t> data = ReadFile(Path("in.eti"));
    // Bit order reversed, 333 bytes into the recording, and a partial frame at the end.
    for (uint8_t& b : data) {
        uint8_t r = 0;
        for (int i = 0; i < 8; ++i)
            r = static_cast<uint8_t>(r | ((b >> i) & 1) << (7 - i));
        b = r;
    }
    std::vector<uint8_t> recording(record::kHeaderSize + 333, 0x00);
    record::FormatStartFields(recording.data(), kStart);
    record::FormatClosingFields(recording.data(), kClosing);
    recording.insert(recording.end(), data.begin(), data.end());
    recording.insert(recording.end(), data.begin(), data.begin() + 1000);
    WriteFile(Path("rec.vrn"), recording);

    const RunResult r = Tool({"export", "rec.vrn", "-o", "out.eti"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "out.eti: 20 frames (0.480 s), raw, from offset 1357 of rec.vrn (bit form bit-reversed)\n");
    EXPECT_EQ(r.err, "vorntool: rec.vrn: 1000 bytes after the last whole frame dropped\n");
    EXPECT_EQ(ReadFile(Path("out.eti")), ReadFile(Path("in.eti")));
}

TEST_F(CVornTool, CheckExitStatusSaysWhetherTheDataIsWholeAndJsonCarriesTheSame)
{
    MakeEti("in.eti");
    const RunResult whole = Tool({"check", "--json", "in.eti"});
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(whole.out.front(), '{');
    for (const char* part : {"\"kind\": \"eti\"", "\"whole\": true", "\"frames\": 20", "\"label\": \"Alpha\"",
                             "\"label\": \"Beta\"", "\"bitForm\": \"normal\"", "\"recording\": null"})
        EXPECT_NE(whole.out.find(part), std::string::npos) << part;

    std::vector<uint8_t> damaged = ReadFile(Path("in.eti"));
    damaged[5 * 6144 + 700] ^= 0x01;   // sub-channel 1 of frame 5
    WriteFile(Path("damaged.eti"), damaged);
    const RunResult broken = Tool({"check", "damaged.eti"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.out.find("  offset 30720: main stream CRC failure"), std::string::npos) << broken.out;
    EXPECT_NE(broken.out.find("Result: not whole (1 main stream CRC failure)"), std::string::npos);

    WriteFile(Path("noise.bin"), std::vector<uint8_t>(50000, 0x3C));
    EXPECT_EQ(Tool({"check", "noise.bin"}).status, 1);
}

// The simulated card repeats its input file: a test ensemble of whole
// 6-second periods joins up where the file starts again (FCT, FP, FSYNC and
// the FIC carousel), and its audio runs on from the last frame into the first.
TEST_F(CVornTool, TestEnsembleOfWholePeriodsLoopsSeamlessly)
{
    MakeEti("six.eti", "raw", "6");
    std::vector<uint8_t> twice = ReadFile(Path("six.eti"));
    ASSERT_EQ(twice.size(), 250u * 6144);
    twice.insert(twice.end(), twice.begin(), twice.end());
    WriteFile(Path("twice.eti"), twice);
    const RunResult check = Tool({"check", "twice.eti"});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("Frames: 500 (12.000 s)"), std::string::npos);

    // Twelve seconds made in one go: the second period's audio is the first's.
    MakeEti("twelve.eti", "raw", "12");
    const std::vector<uint8_t> twelve = ReadFile(Path("twelve.eti"));
    ASSERT_EQ(twelve.size(), 500u * 6144);
    const size_t audio = 116;   // after SYNC, FC, two STC, EOH and the FIC
    for (size_t frame : {0u, 1u, 137u, 249u})
        EXPECT_TRUE(std::equal(twelve.begin() + frame * 6144 + audio, twelve.begin() + frame * 6144 + audio + 768,
                               twelve.begin() + (frame + 250) * 6144 + audio))
            << "frame " << frame;
}

// FNV-1a, 64 bits: a fingerprint of a file's bytes.
uint64_t Fingerprint(const std::vector<uint8_t>& bytes)
{
    uint64_t hash = 0xCBF29CE484222325ull;
    for (uint8_t b : bytes)
        hash = (hash ^ b) * 0x100000001B3ull;
    return hash;
}

struct EnsembleCase {
    const char* name;
    std::vector<std::string> arguments;
    size_t bytes;
    uint64_t fingerprint;   // of the file as make-eti has always written it
};

void PrintTo(const EnsembleCase& c, std::ostream* os)
{
    *os << c.name;
}

class CEnsembleBytes : public CVornTool, public ::testing::WithParamInterface<EnsembleCase> {};

// make-eti's files stay byte for byte what they have been: a file made today
// loops with one made before, and a decoder's view of it stays the same.
TEST_P(CEnsembleBytes, AreTheBytesMakeEtiHasAlwaysWritten)
{
    std::vector<std::string> arguments{"make-eti", "-o", "out.eti"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const RunResult r = Tool(arguments);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> bytes = ReadFile(Path("out.eti"));
    EXPECT_EQ(bytes.size(), GetParam().bytes);
    EXPECT_EQ(Fingerprint(bytes), GetParam().fingerprint);
}

std::vector<std::string> NineServices()
{
    std::vector<std::string> arguments{"--seconds", "60"};
    for (int i = 0; i < 9; ++i)
        arguments.insert(arguments.end(), {"--service", "Tone" + std::to_string(i) + ":" + std::to_string(300 + 100 * i)});
    return arguments;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, CEnsembleBytes,
    ::testing::Values(EnsembleCase{"DefaultService", {"--seconds", "10"}, 2562048, 0x2DB83B34B947BFA9ull},
                      EnsembleCase{"NineServicesMinute", NineServices(), 15360000, 0xE59D9EE1F79DEDD1ull},
                      EnsembleCase{"TwoServicesStreamed",
                                   {"--seconds", "7.2", "--format", "streamed", "--service", "Alpha:440", "--service",
                                    "Beta:1000"},
                                   268200, 0x2254C853F986F2CDull},
                      EnsembleCase{"OddTonesFramed",
                                   {"--seconds", "3.5", "--format", "framed", "--ensemble", "ODD", "--service", "A:1",
                                    "--service", "B:20000", "--service", "C:44", "--service", "D:7", "--service",
                                    "E:12345"},
                                   300472, 0x0B1919680E6B8787ull}));

TEST_F(CVornTool, CommandLineErrorsAreOneLineNamingTheFileWithAFailingStatus)
{
    for (const char* command : {"info", "check", "export", "import"}) {
        std::vector<std::string> arguments{command, "missing.vrn"};
        if (std::string(command) == "export" || std::string(command) == "import")
            arguments.insert(arguments.end(), {"-o", "out"});
        const RunResult r = Tool(arguments);
        EXPECT_EQ(r.status, 2) << command;
        EXPECT_EQ(r.err, "vorntool: missing.vrn: No such file or directory\n") << command;
    }
    const RunResult option = Tool({"check", "--frobnicate", "x.vrn"});
    EXPECT_EQ(option.status, 2);
    EXPECT_EQ(option.err, "vorntool: Unknown option 'frobnicate'.\nTry 'vorntool check --help' for more.\n");
    EXPECT_EQ(Tool({"--frobnicate"}).status, 2);
    EXPECT_EQ(Tool({"dance"}).status, 2);
    EXPECT_EQ(Tool({"make-eti", "-o", "x.eti", "--seconds", "1", "--service", "NoTone"}).status, 2);

    const RunResult help = Tool({"make-eti", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("loops\nseamlessly"), std::string::npos) << help.out;
    EXPECT_EQ(Tool({"--version"}).out, "vorntool 1.0\n");

    MakeEti("in.eti");
    const RunResult folder = Tool({"export", "in.eti", "-o", "no/such/folder/out.eti"});
    EXPECT_EQ(folder.status, 2);
    EXPECT_EQ(folder.err, "vorntool: no/such/folder/out.eti: No such file or directory\n");
    const RunResult notEti = Tool({"import", "missing.vrn", "-o", "x.vrn"});
    EXPECT_EQ(notEti.status, 2);
}

// The conventions of the DAB and GNU tools: -V/--version, a usage line that
// names vorntool (and the command) rather than the path it was started by,
// and a help of vorntool's own options only (-v stays free for verbose).
struct ConventionCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* out;      // the start of standard output
    const char* err;      // standard error
    const char* absent;   // not in standard output (or null)
};

void PrintTo(const ConventionCase& c, std::ostream* os) { *os << c.name; }

class CVornToolConvention : public CVornTool, public ::testing::WithParamInterface<ConventionCase> {};

TEST_P(CVornToolConvention, OutputAndStatus)
{
    const ConventionCase& c = GetParam();
    const RunResult r = Tool(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out.substr(0, std::string(c.out).size()), c.out) << r.out;
    EXPECT_EQ(r.err, c.err);
    if (c.absent != nullptr) {
        EXPECT_EQ(r.out.find(c.absent), std::string::npos) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, CVornToolConvention,
    ::testing::Values(
        ConventionCase{"Version", {"--version"}, 0, "vorntool 1.0\n", "", nullptr},
        ConventionCase{"VersionShort", {"-V"}, 0, "vorntool 1.0\n", "", nullptr},
        ConventionCase{"LowerCaseVIsNoVersion", {"-v"}, 2, "",
                       "vorntool: Unknown option 'v'.\nTry 'vorntool --help' for more.\n", nullptr},
        ConventionCase{"Help", {"--help"}, 0, "Usage: vorntool [options] COMMAND [ARGS...]\n", "", "help-all"},
        ConventionCase{"HelpAllIsNotAnOption", {"--help-all"}, 2, "",
                       "vorntool: Unknown option 'help-all'.\nTry 'vorntool --help' for more.\n", nullptr},
        ConventionCase{"CommandHelp", {"check", "--help"}, 0, "Usage: vorntool check [options] FILE\n", "",
                       "help-all"},
        ConventionCase{"CommandHelpAllIsNotAnOption", {"export", "--help-all"}, 2, "",
                       "vorntool: Unknown option 'help-all'.\nTry 'vorntool export --help' for more.\n",
                       nullptr}),
    [](const ::testing::TestParamInfo<ConventionCase>& info) { return std::string(info.param.name); });

TEST_F(CVornTool, HelpNamesTheVersionFlagAsTheDabToolsDo)
{
    const RunResult help = Tool({"-h"});
    EXPECT_NE(help.out.find("-V, --version"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("-v,"), std::string::npos) << help.out;
}

// VORNRecord keeps its last recording open without sharing until its next
// recording or its end; VORNReplay holds what it plays. vorntool neither
// reads such a file nor replaces it.
TEST_F(CVornTool, FileHeldWithoutSharingIsNeitherReadNorReplaced)
{
    WriteRecording("StreamA.vrn", true, 6144);
    const std::vector<uint8_t> before = ReadFile(Path("StreamA.vrn"));
    MakeEti("in.eti");
    plat::CFile held;
    ASSERT_TRUE(held.OpenExisting(Path("StreamA.vrn"), true, false));
    const std::string inUse = "vorntool: StreamA.vrn: in use by another program (held without sharing)\n";
    const RunResult info = Tool({"info", "StreamA.vrn"});
    EXPECT_EQ(info.status, 2);
    EXPECT_EQ(info.err, inUse);
    const RunResult import = Tool({"import", "in.eti", "-o", "StreamA.vrn"});
    EXPECT_EQ(import.status, 2);
    EXPECT_EQ(import.err, inUse);
    held.Close();
    EXPECT_EQ(ReadFile(Path("StreamA.vrn")), before);
    EXPECT_EQ(Tool({"info", "StreamA.vrn"}).status, 0);
}

} // namespace
} // namespace vorntooltest
