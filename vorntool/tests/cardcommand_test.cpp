// vorntool record, play and status as a user runs them, on the simulated
// card (VORN_CARD=sim) through the real driver and the programs' engines:
// a timed recording of the right length with every word, rotation into
// whole files with no word lost or doubled, a signal's clean end, files
// that are not replaced, live ETI(NI) to dablin and to TCP clients (a slow
// one dropped), the status of lines with LOS and AIS, play --once putting
// exactly a file's bytes on the wire, play --payload looping whole frames,
// and the commands without a card.
#include "vorntool/tests/dablindecoder.h"
#include "vorntool/tests/toolrunner.h"

#include "platform/testing/scratchfolder.h"
#include "record/recordheader.h"
#include "vorntool/livetcpserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vorntooltest {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kWordA = 0xA0000000;
constexpr uint32_t kWordB = 0xB0000000;
constexpr size_t kFrame = 6144;

// The data words of a stream file; the header must be a finished one.
std::vector<uint32_t> DataWords(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadFile(path);
    EXPECT_GE(bytes.size(), record::kHeaderSize) << path;
    if (bytes.size() < record::kHeaderSize)
        return {};
    EXPECT_EQ(record::ParseRecordingHeader(bytes.data(), bytes.size()).state, record::HeaderState::Finished) << path;
    std::vector<uint32_t> words((bytes.size() - record::kHeaderSize) / 4);
    std::memcpy(words.data(), bytes.data() + record::kHeaderSize, words.size() * 4);
    return words;
}

// Words base + first, base + first + 1, ... with nothing missing, repeated
// or foreign.
::testing::AssertionResult Counting(const std::vector<uint32_t>& words, uint32_t base, uint32_t first = 0)
{
    for (size_t k = 0; k < words.size(); ++k)
        if (words[k] != base + first + static_cast<uint32_t>(k))
            return ::testing::AssertionFailure() << "word " << k << " is 0x" << std::hex << words[k];
    return ::testing::AssertionSuccess();
}

class CCardCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = plat::testing::MakeScratchFolder("vorntool-card");
        ASSERT_FALSE(m_folder.empty());
        for (const char* name : kVariables)
            unsetenv(name);
        setenv("VORN_CARD", "sim", 1);
        setenv("VORN_BEEP", "off", 1);
    }
    void TearDown() override
    {
        for (const char* name : kVariables)
            unsetenv(name);
        plat::testing::RemoveScratchFolder(m_folder);
    }

    std::string Path(const std::string& name) const { return m_folder + "/" + name; }
    RunResult Tool(const std::vector<std::string>& arguments) { return RunVornTool(arguments, m_folder); }
    // A test ensemble of two services (440 Hz and 1000 Hz).
    void MakeEti(const std::string& name, const char* seconds)
    {
        const RunResult made = Tool({"make-eti", "-o", name, "--seconds", seconds, "--ensemble", "VORN TEST",
                                     "--service", "Tone 440:440", "--service", "Tone 1000:1000"});
        ASSERT_EQ(made.status, 0) << made.err;
    }
    // vorntool started in the folder, its output in files beside it.
    pid_t StartTool(const std::vector<std::string>& arguments)
    {
        return Start(VORNTOOL_PATH, arguments, Path("tool.out"), Path("tool.err"));
    }
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    static constexpr const char* kVariables[] = {"VORN_CARD", "VORN_SIM_RATE", "VORN_SIM_INPUT_A", "VORN_SIM_INPUT_B",
                                                 "VORN_SIM_LINE_A", "VORN_SIM_LINE_B", "VORN_SIM_TX", "VORN_BEEP"};
    std::string m_folder;
};

TEST_F(CCardCommand, TimedRecordingHoldsEveryWordOfItsLengthAndWritesTheStatusFile)
{
    setenv("VORN_SIM_RATE", "256000", 1);
    const RunResult r = Tool({"record", "--duration", "2", "--status-file", "status.json", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const std::vector<uint8_t> status = ReadFile(Path("status.json"));
    const std::string text(status.begin(), status.end());
    for (const char* part : {"\"bothUp\": true", "\"recording\"", "\"running\": false", "\"bytes\": "})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    // The last status file is written after the stop: its elapsed time (to
    // a tenth of a second) spans the card's taking words, from the start
    // sequence's reset release to the stop's run off, which comes later on
    // a loaded machine.
    const size_t elapsedAt = text.find("\"elapsedSeconds\": ");
    ASSERT_NE(elapsedAt, std::string::npos) << text;
    const double elapsed = std::stod(text.substr(elapsedAt + std::strlen("\"elapsedSeconds\": ")));
    EXPECT_GE(elapsed, 2.0);
    for (const auto& [name, base] : {std::pair{"StreamA.vrn", kWordA}, std::pair{"StreamB.vrn", kWordB}}) {
        const std::vector<uint32_t> words = DataWords(Path(name));
        EXPECT_TRUE(Counting(words, base)) << name;
        // Two seconds at the line rate, up to the last 100 ms; no more
        // than the card could take in the recording's time.
        EXPECT_GE(words.size() * 4, 19u * 256000 / 10) << name;
        EXPECT_LE(static_cast<double>(words.size() * 4), (elapsed + 0.05) * 256000 + 4096) << name;
    }
}

TEST_F(CCardCommand, RotationMakesWholeFilesWithNoWordLostOrDoubledAcrossThem)
{
    setenv("VORN_SIM_RATE", "256000", 1);
    const RunResult r = Tool({"record", "--duration", "3.6", "--rotate", "1", "--output", "S{stream}.vrn", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& [stream, base] : {std::pair{'A', kWordA}, std::pair{'B', kWordB}}) {
        // A pattern without time fields: the names of the run are numbered.
        std::vector<std::string> names = {std::string("S") + stream + ".vrn"};
        for (int n = 1; std::filesystem::exists(Path(std::string("S") + stream + "-" + std::to_string(n) + ".vrn")); ++n)
            names.push_back(std::string("S") + stream + "-" + std::to_string(n) + ".vrn");
        EXPECT_GE(names.size(), 3u) << stream;
        uint32_t next = 0;
        for (const std::string& name : names) {
            const std::vector<uint32_t> words = DataWords(Path(name));
            EXPECT_FALSE(words.empty()) << name;
            EXPECT_TRUE(Counting(words, base, next)) << name;
            next += static_cast<uint32_t>(words.size());
        }
        EXPECT_GE(next * 4u, 34u * 256000 / 10) << stream;
    }
}

// A line far faster than the host drains: the card's buffer fills and it
// drops words, which its Full bit tells.
TEST_F(CCardCommand, WordsTheCardLostGiveExitOne)
{
    setenv("VORN_SIM_RATE", "4000000000", 1);
    const RunResult r = Tool({"record", "--streams", "A", "--duration", "0.3", "--quiet"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(std::filesystem::exists(Path("StreamB.vrn")));
    const std::vector<uint32_t> words = DataWords(Path("StreamA.vrn"));
    EXPECT_FALSE(Counting(words, kWordA)) << "the recording has gaps";
}

class CRecordSignal : public CCardCommand, public ::testing::WithParamInterface<int> {};

TEST_P(CRecordSignal, EndsTheRecordingWithExitZeroAndFinishedFiles)
{
    setenv("VORN_SIM_RATE", "1000000", 1);
    const pid_t tool = StartTool({"record", "--output", Path("Stream{stream}.vrn"), "--quiet"});
    ASSERT_GT(tool, 0);
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(Path("StreamB.vrn")); }));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(EndWithSignal(tool, GetParam(), 10000), 0) << std::string(ReadFile(Path("tool.err")).begin(),
                                                                          ReadFile(Path("tool.err")).end());
    for (const auto& [name, base] : {std::pair{"StreamA.vrn", kWordA}, std::pair{"StreamB.vrn", kWordB}}) {
        const std::vector<uint32_t> words = DataWords(Path(name));
        EXPECT_TRUE(Counting(words, base)) << name;
        EXPECT_GE(words.size() * 4, 1000000u) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, CRecordSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "Int" : info.param == SIGTERM ? "Term" : "Hup");
                         });

TEST_F(CCardCommand, AnExistingFileIsKeptUnlessForced)
{
    WriteFile(Path("StreamB.vrn"), {'k', 'e', 'p', 't'});
    const RunResult refused = Tool({"record", "--duration", "0.2", "--quiet"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("StreamB.vrn: exists (--force replaces it)"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadFile(Path("StreamB.vrn")), (std::vector<uint8_t>{'k', 'e', 'p', 't'}));
    EXPECT_FALSE(std::filesystem::exists(Path("StreamA.vrn")));

    const RunResult forced = Tool({"record", "--duration", "0.2", "--force", "--quiet"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_TRUE(Counting(DataWords(Path("StreamB.vrn")), kWordB));
}

// The whole way of a test ensemble: the card carries it as stream A's
// input, vorntool records it and sends its frames live to standard output,
// and dablin, reading them from the pipe, decodes the first service.
TEST_F(CCardCommand, LiveEtiOnStandardOutputPipedIntoDablinDecodesTheTestEnsemble)
{
    const std::string dablin = FindProgram("dablin");
    if (dablin.empty())
        GTEST_SKIP() << "dablin is not installed (scripts/install-deps installs it)";
    MakeEti("ensemble.eti", "6");
    setenv("VORN_SIM_RATE", "256000", 1);
    setenv("VORN_SIM_INPUT_A", Path("ensemble.eti").c_str(), 1);
    const std::string command = std::string(VORNTOOL_PATH) + " record --streams A --duration 5 --eti-out - --quiet | "
                                + dablin + " -p -1 > tone.pcm 2> dablin.log";
    const RunResult r = vorntooltest::Run("/bin/sh", {"-c", command}, m_folder);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(Path("StreamB.vrn")));
    const std::vector<uint8_t> pcm = ReadFile(Path("tone.pcm"));
    // About 4 s of the 5 (the first frames go to dablin's start), 8 bytes
    // a stereo sample.
    EXPECT_GT(pcm.size(), 3u * 48000 * 8);
    EXPECT_NEAR(ToneFrequency(pcm), 440.0, 3.0);
    const std::vector<uint8_t> log = ReadFile(Path("dablin.log"));
    EXPECT_NE(std::string(log.begin(), log.end()).find("Tone 440"), std::string::npos);
}

// Two TCP clients: one that reads gets frame after frame; one that never
// reads is dropped; the recording is whole all the same.
TEST_F(CCardCommand, LiveEtiOverTcpFeedsAReadingClientAndDropsASlowOne)
{
    MakeEti("ensemble.eti", "6");
    setenv("VORN_SIM_RATE", "4000000", 1);
    setenv("VORN_SIM_INPUT_A", Path("ensemble.eti").c_str(), 1);
    const pid_t tool = StartTool({"record", "--output", Path("Stream{stream}.vrn"), "--eti-out", "tcp://127.0.0.1:0",
                                  "--eti-form", "streamed"});
    ASSERT_GT(tool, 0);
    uint16_t port = 0;
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<uint8_t> err = ReadFile(Path("tool.err"));
        std::smatch match;
        const std::string text(err.begin(), err.end());
        if (!std::regex_search(text, match, std::regex("on tcp://127\\.0\\.0\\.1:([0-9]+)")))
            return false;
        port = static_cast<uint16_t>(std::stoi(match[1]));
        return true;
    }));
    const int reader = vorntool::ConnectLoopback(port);
    const int slow = vorntool::ConnectLoopback(port, 4096);
    ASSERT_GE(reader, 0);
    ASSERT_GE(slow, 0);
    // The streamed form: each frame after its 16-bit length; the frame
    // starts with ERR and the frame sync.
    std::vector<uint8_t> received;
    const auto until = std::chrono::steady_clock::now() + 4s;
    while (std::chrono::steady_clock::now() < until && received.size() < 2000000) {
        uint8_t chunk[65536];
        const ssize_t n = recv(reader, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0)
            received.insert(received.end(), chunk, chunk + n);
        else
            std::this_thread::sleep_for(5ms);
    }
    size_t frames = 0, at = 0;
    while (at + 6 <= received.size()) {
        const size_t length = received[at] | received[at + 1] << 8;
        ASSERT_TRUE(length >= 20 && length <= kFrame) << "record " << frames;
        const uint32_t sync = uint32_t(received[at + 3]) << 16 | uint32_t(received[at + 4]) << 8 | received[at + 5];
        ASSERT_TRUE(sync == 0x073AB6 || sync == 0xF8C549) << "frame " << frames;
        at += 2 + length;
        ++frames;
    }
    EXPECT_GT(frames, 100u);
    const auto err = [&] {
        const std::vector<uint8_t> bytes = ReadFile(Path("tool.err"));
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_TRUE(WaitFor([&] { return err().find("dropped: it did not keep up") != std::string::npos; })) << err();
    EXPECT_EQ(EndWithSignal(tool, SIGTERM, 10000), 0);
    close(reader);
    close(slow);
    EXPECT_TRUE(Counting(DataWords(Path("StreamB.vrn")), kWordB));
}

TEST_F(CCardCommand, StatusShowsLossOfSignalAndAisAndExitsOne)
{
    setenv("VORN_SIM_LINE_A", "los,ais", 1);
    const RunResult r = Tool({"status", "--json", "--prometheus", "vorn.prom"});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::regex streamA("\"A\": \\{\\s*\"up\": false,\\s*\"framing\": \"[^\"]*\",\\s*\"signalLost\": true,"
                             "\\s*\"ais\": true");
    EXPECT_TRUE(std::regex_search(r.out, streamA)) << r.out;
    EXPECT_NE(r.out.find("\"signal\": \"red\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"number\": \"12a\""), std::string::npos) << r.out;
    const std::vector<uint8_t> prom = ReadFile(Path("vorn.prom"));
    const std::string text(prom.begin(), prom.end());
    for (const char* line : {"vorn_signal_lost{stream=\"A\"} 1\n", "vorn_ais{stream=\"A\"} 1\n",
                             "vorn_line_up{stream=\"B\"} 1\n", "vorn_status_alarm 1\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;

    unsetenv("VORN_SIM_LINE_A");
    const RunResult clean = Tool({"status"});
    EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
    EXPECT_NE(clean.out.find("Stream A: up, framing ETI/NI"), std::string::npos) << clean.out;
}

TEST_F(CCardCommand, StatusWatchWritesOneJsonLineAReadingUntilASignal)
{
    const pid_t tool = StartTool({"status", "--json", "--watch", "0.2"});
    ASSERT_GT(tool, 0);
    const auto lines = [&] {
        const std::vector<uint8_t> out = ReadFile(Path("tool.out"));
        return static_cast<size_t>(std::count(out.begin(), out.end(), '\n'));
    };
    ASSERT_TRUE(WaitFor([&] { return lines() >= 3; }));
    EXPECT_EQ(EndWithSignal(tool, SIGINT, 5000), 0);
    const std::vector<uint8_t> out = ReadFile(Path("tool.out"));
    std::string text(out.begin(), out.end());
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(text[at], '{');
        EXPECT_EQ(text[end - 1], '}');
        at = end + 1;
    }
}

TEST_F(CCardCommand, PlayOncePutsExactlyEachFilesBytesOnTheWire)
{
    std::filesystem::create_directory(Path("tx"));
    setenv("VORN_SIM_RATE", "1000000", 1);
    setenv("VORN_SIM_TX", Path("tx").c_str(), 1);
    // Not whole blocks: the last one is short, and B's ends inside a word.
    std::vector<uint8_t> a(700000), b(300001);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<uint8_t>(i * 7 + i / 251);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(i * 13 + 5);
    WriteFile(Path("a.bin"), a);
    WriteFile(Path("b.bin"), b);
    const RunResult r = Tool({"play", "-A", "a.bin", "-B", "b.bin", "--once", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(Path("tx/A.out")), a);
    std::vector<uint8_t> padded = b;
    padded.resize(300004, 0);   // whole words: the last one padded with 0
    EXPECT_EQ(ReadFile(Path("tx/B.out")), padded);
}

// A recording of a short test ensemble played with --payload: the line
// carries the frames back to back across every wrap, without the header,
// so the output exports with no sync loss.
TEST_F(CCardCommand, PlayPayloadLoopsARecordingOnWholeFrames)
{
    MakeEti("short.eti", "0.48");   // 20 frames
    ASSERT_EQ(Tool({"import", "short.eti", "-o", "short.vrn"}).status, 0);
    std::filesystem::create_directory(Path("tx"));
    setenv("VORN_SIM_RATE", "1000000", 1);
    setenv("VORN_SIM_TX", Path("tx").c_str(), 1);
    const RunResult r = Tool({"play", "-A", "short.vrn", "--payload", "--duration", "1.5", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    const RunResult check = Tool({"check", "tx/A.out"});
    EXPECT_NE(check.out.find("Sync: 0 losses, 0 re-syncs, 0 bytes dropped"), std::string::npos) << check.out;
    EXPECT_GT(ReadFile(Path("tx/A.out")).size(), 5 * 20 * kFrame) << "several loops";
    const RunResult exported = Tool({"export", "tx/A.out", "-o", "out.eti"});
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.err.find("sync losses"), std::string::npos) << exported.err;
}

struct NoCardCase {
    const char* name;
    std::vector<std::string> arguments;
};

void PrintTo(const NoCardCase& c, std::ostream* os)
{
    *os << c.name;
}

class CWithoutACard : public CCardCommand, public ::testing::WithParamInterface<NoCardCase> {};

TEST_P(CWithoutACard, ExitsTwoWithAClearMessage)
{
    unsetenv("VORN_CARD");
    WriteFile(Path("a.bin"), std::vector<uint8_t>(4096, 1));
    const RunResult r = Tool(GetParam().arguments);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no DAVUR1 card (Could not open DAVUR1 Device 2); VORN_CARD=sim chooses the simulated card"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(Path("StreamA.vrn")));
}

INSTANTIATE_TEST_SUITE_P(Commands, CWithoutACard,
                         ::testing::Values(NoCardCase{"Record", {"record", "--duration", "1"}},
                                           NoCardCase{"Play", {"play", "-A", "a.bin"}},
                                           NoCardCase{"Status", {"status", "--json"}}),
                         [](const ::testing::TestParamInfo<NoCardCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vorntooltest
