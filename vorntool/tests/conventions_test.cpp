// The conventions of vorntool's commands that a script relies on: "-" for
// standard input and output through pipes, JSON with ISO 8601 times that
// carry their offset from UTC, progress on a terminal only, and a
// recording without data reported as empty, not as whole.
#include "vorntool/tests/toolfixture.h"

#include "dab/reportformat.h"

#include <algorithm>

namespace vorntooltest {
namespace {

// Central European time, with its summer time: no time zone files needed.
constexpr const char* kCentralEurope = "TZ=CET-1CEST,M3.5.0,M10.5.0/3";
constexpr uint64_t kWinter = kStart + 182ull * 24 * 3600 * 10000000;   // half a year after kStart (June)

RunOptions Piped(std::vector<uint8_t> input)
{
    RunOptions options;
    options.stdinPipe = true;
    options.stdinBytes = std::move(input);
    options.stdoutPipe = true;
    return options;
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST_F(CVornTool, CheckAndInfoReadAPipeAsStandardInputOrAsDevStdin)
{
    MakeEti("in.eti");
    ASSERT_EQ(Tool({"import", "in.eti", "-o", "rec.vrn"}).status, 0);
    const std::vector<uint8_t> recording = ReadFile(Path("rec.vrn"));
    for (const char* name : {"-", "/dev/stdin"}) {
        const RunResult r = Tool({"check", name}, Piped(recording));
        EXPECT_EQ(r.status, 0) << name << "\n" << r.out << r.err;
        EXPECT_TRUE(Has(r.out, "File: " + std::string(name) + " (" + std::to_string(recording.size()) + " bytes), a finished stream recording"))
            << r.out;
        EXPECT_TRUE(Has(r.out, "Frames: 20 (0.480 s)")) << r.out;
        EXPECT_TRUE(Has(r.out, "Result: whole")) << r.out;
    }
    // The data length of a pipe is known once it has been read to its end.
    const RunResult info = Tool({"info", "-"}, Piped(recording));
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(Has(info.out, "-: stream recording, finished\n")) << info.out;
    EXPECT_TRUE(Has(info.out, "data           122880 bytes from offset 1024")) << info.out;
}

class CPipes : public CVornTool, public ::testing::WithParamInterface<FormCase> {};

// An ETI file through a pipe into a recording on a pipe, and that recording
// through a pipe into the ETI file again: no step needs a file, not even
// the ones that complete a header or a count at the end.
TEST_P(CPipes, ImportAndExportStreamFromStandardInputToStandardOutput)
{
    const char* form = GetParam().form;
    MakeEti("in.eti", form);
    const std::vector<uint8_t> eti = ReadFile(Path("in.eti"));
    const RunResult imported = Tool({"import", "-", "-o", "-"}, Piped(eti));
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_TRUE(Has(imported.err, "-: finished recording of 20 frames (0.480 s) from a " + std::string(form)))
        << imported.err;
    const std::vector<uint8_t> recording = Bytes(imported.out);
    ASSERT_EQ(recording.size(), record::kHeaderSize + 20 * 6144);
    const record::RecordingHeader header = record::ParseRecordingHeader(recording.data(), recording.size());
    EXPECT_EQ(header.state, record::HeaderState::Finished);
    EXPECT_EQ(header.closingTime - header.startTime, 20u * 240000);

    const RunResult exported = Tool({"export", "-", "-o", "-", "--format", form}, Piped(recording));
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_TRUE(Bytes(exported.out) == eti);
    EXPECT_TRUE(Has(exported.err, "-: 20 frames (0.480 s), " + std::string(form))) << exported.err;
    // Nothing was left in the folder on the way.
    EXPECT_EQ(FolderNames(m_folder), std::vector<std::string>{"in.eti"});
}

INSTANTIATE_TEST_SUITE_P(Forms, CPipes,
                         EtiFileForms());

TEST_F(CVornTool, MakeEtiWritesToStandardOutput)
{
    MakeEti("in.eti");
    const RunResult r = Tool({"make-eti", "-o", "-", "--seconds", "0.48", "--service", "Alpha:440", "--service",
                              "Beta:1000"},
                             Piped({}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Bytes(r.out) == ReadFile(Path("in.eti")));
    EXPECT_TRUE(Has(r.err, "-: 20 frames (0.480 s), raw")) << r.err;
}

// The local file times of a recording's header with the offset the zone
// had then: summer and winter time.
TEST_F(CVornTool, JsonTimesAreIso8601WithTheirOffsetFromUtc)
{
    std::vector<uint8_t> summer(record::kHeaderSize + 6144, 0x5A);
    record::FormatStartFields(summer.data(), kStart);
    record::FormatClosingFields(summer.data(), kWinter);
    WriteFile(Path("year.vrn"), summer);
    WriteRecording("open.vrn", false, 6144);
    WriteFile(Path("notes.txt"), std::vector<uint8_t>(2000, 'x'));
    auto iso = [](uint64_t time, const char* offset) {
        std::string text = dab::FormatFileTime(time);
        std::replace(text.begin(), text.end(), ' ', 'T');
        return "\"" + text + offset + "\"";
    };
    RunOptions zone;
    zone.environment = {kCentralEurope};

    const RunResult info = Tool({"info", "--json", "year.vrn", "open.vrn", "notes.txt"}, zone);
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(info.out.substr(0, 6), "[\n  {\n") << info.out;
    const std::vector<std::string> parts{"\"file\": \"year.vrn\"",
                                         "\"state\": \"finished\"",
                                         "\"startTime\": " + iso(kStart, "+02:00"),
                                         "\"closingTime\": " + iso(kWinter, "+01:00"),
                                         "\"dataBytes\": 6144",
                                         "\"recFileStatus\": 13",
                                         "\"file\": \"open.vrn\"",
                                         "\"state\": \"unfinished\"",
                                         "\"closingTime\": null",
                                         "\"state\": \"not a recording\"",
                                         "\"reason\": \"bytes 0-31 are not the status run (0x01 each)\""};
    for (const std::string& part : parts)
        EXPECT_TRUE(Has(info.out, part)) << part << "\n" << info.out;
    EXPECT_EQ(info.err, "vorntool: notes.txt: not a recording (bytes 0-31 are not the status run (0x01 each))\n");

    const RunResult check = Tool({"check", "--json", "year.vrn"}, zone);
    EXPECT_TRUE(Has(check.out, "\"startTime\": " + iso(kStart, "+02:00"))) << check.out;
    EXPECT_TRUE(Has(check.out, "\"closingTime\": " + iso(kWinter, "+01:00"))) << check.out;
    zone.environment = {"TZ=UTC0"};
    EXPECT_TRUE(Has(Tool({"check", "--json", "year.vrn"}, zone).out, iso(kStart, "+00:00")));
}

TEST_F(CVornTool, ARecordingWithoutDataIsEmptyNotWhole)
{
    WriteRecording("empty.vrn", true, 0);
    const RunResult text = Tool({"check", "empty.vrn"});
    EXPECT_EQ(text.status, 1);
    EXPECT_TRUE(Has(text.out, "Data: none\nResult: empty (no data to check)\n")) << text.out;
    const RunResult json = Tool({"check", "--json", "empty.vrn"});
    EXPECT_EQ(json.status, 1);
    for (const char* part : {"\"kind\": \"empty\"", "\"whole\": false", "\"defects\": \"no data\""})
        EXPECT_TRUE(Has(json.out, part)) << part << "\n" << json.out;
    const RunResult exported = Tool({"export", "empty.vrn", "-o", "out.eti"});
    EXPECT_EQ(exported.status, 2);
    EXPECT_EQ(exported.err, "vorntool: empty.vrn: empty: no data after the header\n");
    EXPECT_EQ(Tool({"check", "-"}, Piped({})).status, 1);
}

struct ProgressCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* line;   // how the progress line starts
};

void PrintTo(const ProgressCase& c, std::ostream* os)
{
    *os << c.name;
}

class CProgress : public CVornTool, public ::testing::WithParamInterface<ProgressCase> {};

// 150 s of the ensemble, 38 MB: work long enough to show its progress.
TEST_P(CProgress, ShowsOnATerminalOnlyAndNotWithQuiet)
{
    const ProgressCase& c = GetParam();
    MakeEti("long.eti", "raw", "150");
    ASSERT_EQ(Tool({"import", "long.eti", "-o", "long.vrn"}).status, 0);
    RunOptions terminal;
    terminal.stderrTerminal = true;
    const RunResult shown = Tool(c.arguments, terminal);
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_TRUE(Has(shown.err, std::string("\r") + c.line)) << shown.err;
    EXPECT_TRUE(Has(shown.err, "(100%)\r\n")) << shown.err;
    EXPECT_FALSE(Has(shown.out, c.line));

    std::vector<std::string> quiet = c.arguments;
    quiet.push_back("--quiet");
    EXPECT_EQ(Tool(quiet, terminal).err, "");
    EXPECT_EQ(Tool(c.arguments).err, "");   // standard error a file
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CProgress,
    ::testing::Values(ProgressCase{"MakeEti", {"make-eti", "-o", "made.eti", "--seconds", "150"}, "make-eti: "},
                      ProgressCase{"Export", {"export", "long.vrn", "-o", "out.eti"}, "export: "},
                      ProgressCase{"Import", {"import", "long.eti", "-o", "out.vrn"}, "import: "},
                      ProgressCase{"Check", {"check", "long.vrn"}, "check: "}));

} // namespace
} // namespace vorntooltest
