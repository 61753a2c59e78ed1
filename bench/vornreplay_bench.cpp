// Sustained replay rate of VORNReplay's engine through the real path: the
// two stream files, the player, the driver, the interrupt service list, the
// interrupt monitor and the simulated card with its outputs playing at an
// unlimited rate (each block plays out as it arrives, so the card asks for
// more at once). Beside it, the rate of reading the same two files with one
// read per 0x10000 bytes, and the ratio of the two. The first replay has the
// card write what it played (its VORN_SIM_TX files A.out and B.out) and keep
// its output history, and both are checked against the files; the second
// runs the card as the programs get it, keeping nothing.
//
// The plain reads are made just before and just after the second replay
// (both sides in one run, interleaved); beside the rate ratio, each side's
// processor time per gigabyte (user + system, every thread of the process)
// and their ratio, and the second replay's time by thread, with each
// thread's wait for a processor.
//
// The engine runs without dialogs: a capturing main dialog takes the
// shadows and the texts. With several runs, the median, least and greatest
// of each figure.
//
//   vornreplay_bench [--route sim|vfio-sim] [--busy N] [MiB per stream, default 256] [folder, default $TMPDIR or /tmp] [runs, default 1]
//
// --busy N runs N busy loops (other processes) on the allowed processors
// throughout: with taskset, the figures of a loaded machine.
#include "bench/benchsupport.h"
#include "cardlib/testing/capturedlg.h"
#include "cardlib/testing/simsession.h"
#include "replay/replayengine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::Clock;
using bench::Seconds;

constexpr uint32_t kBlock = 0x10000;

// A file of volume bytes whose 32-bit word k is base + k.
bool WriteCountingFile(const std::string& path, uint64_t volume, uint32_t base)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0)
        return false;
    std::vector<uint32_t> words(kBlock / 4);
    uint64_t k = 0;
    bool ok = true;
    for (uint64_t done = 0; done < volume && ok; done += kBlock) {
        for (uint32_t& word : words)
            word = base + static_cast<uint32_t>(k++);
        const size_t length = static_cast<size_t>(std::min<uint64_t>(kBlock, volume - done));
        ok = write(fd, words.data(), length) == static_cast<ssize_t>(length);
    }
    close(fd);
    return ok;
}

// The first length bytes of two files compared; the offset of the first
// difference, or UINT64_MAX when they agree.
uint64_t FirstDifference(const std::string& a, const std::string& b, uint64_t length)
{
    const int fa = open(a.c_str(), O_RDONLY), fb = open(b.c_str(), O_RDONLY);
    std::vector<uint8_t> ba(kBlock), bb(kBlock);
    uint64_t offset = 0, result = UINT64_MAX;
    while (fa >= 0 && fb >= 0 && offset < length) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, length - offset));
        const ssize_t na = read(fa, ba.data(), want), nb = read(fb, bb.data(), want);
        if (na != static_cast<ssize_t>(want) || nb != static_cast<ssize_t>(want)) {
            result = offset;
            break;
        }
        if (std::memcmp(ba.data(), bb.data(), want) != 0) {
            for (size_t i = 0; i < want; ++i)
                if (ba[i] != bb[i]) {
                    result = offset + i;
                    break;
                }
            break;
        }
        offset += want;
    }
    if (fa < 0 || fb < 0)
        result = 0;
    if (fa >= 0)
        close(fa);
    if (fb >= 0)
        close(fb);
    return result;
}

// Seconds and processor seconds of the plain reads.
struct PlainSide {
    double seconds = 0;
    double cpu = 0;
};

// Reads both files with one read per 0x10000 bytes, alternating between
// them as the player's passes do.
PlainSide PlainRead(const std::string paths[2], uint64_t volume)
{
    int fds[2];
    for (int i = 0; i < 2; ++i)
        fds[i] = open(paths[i].c_str(), O_RDONLY);
    alignas(4096) static uint8_t block[kBlock];
    const double cpuStart = bench::ProcessCpuSeconds();
    const Clock::time_point start = Clock::now();
    for (uint64_t done = 0; done < volume; done += kBlock)
        for (int fd : fds)
            if (read(fd, block, kBlock) != static_cast<ssize_t>(kBlock))
                std::fprintf(stderr, "plain read failed: %s\n", std::strerror(errno));
    PlainSide side;
    side.seconds = Seconds(Clock::now() - start);
    side.cpu = bench::ProcessCpuSeconds() - cpuStart;
    for (int fd : fds)
        close(fd);
    return side;
}

struct Replay {
    double seconds = 0;
    double cpu = 0;   // processor seconds, every thread
    std::map<std::string, bench::ThreadTimes> threads;
    uint64_t played[2] = {};
    uint64_t checkedBytes = 0;
    bool prefixGood[2] = {false, false};
    std::string error;
};

// Replays both files from their start until each stream's output has
// played volume bytes. With a txFolder the card writes its played bytes
// there and keeps its output history; without one it keeps nothing, as the
// programs' card does.
Replay ReplayFiles(const std::string files[2], uint64_t volume, const std::string& txFolder)
{
    Replay r;
    cardlib::testing::CCaptureDlg dlg;
    cardsim::SimCardOptions options;
    options.bytesPerSecond = 0;   // max: each block plays out as it arrives
    options.txFolder = txFolder;
    if (txFolder.empty())
        options.historyBytes = 0;
    cardlib::testing::CSimSession session(options, g_hReplayEvent);
    cardsim::CSimCard& card = session.Card();

    replay::CReplayEngine engine;
    engine.StartPlayer();
    engine.ChooseFile(true, files[0], {});
    engine.ChooseFile(false, files[1], {});
    bool running = false;
    const std::map<pid_t, bench::ThreadSample> threadsBefore = bench::SampleThreads();
    const double cpuStart = bench::ProcessCpuSeconds();
    const Clock::time_point start = Clock::now();
    engine.OnRead(dlg, running, {});
    while (card.PlayedBytes(0) < volume || card.PlayedBytes(1) < volume)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    r.seconds = Seconds(Clock::now() - start);
    r.cpu = bench::ProcessCpuSeconds() - cpuStart;
    r.threads = bench::ThreadsBetween(threadsBefore, bench::SampleThreads());
    r.played[0] = card.PlayedBytes(0);
    r.played[1] = card.PlayedBytes(1);
    engine.OnRead(dlg, running, {});
    engine.StopForClose();
    r.error = dlg.Last(IDC_ERRORLINE);

    // What the outputs took first, where the card kept it.
    for (int s = 0; s < 2 && options.historyBytes > 0; ++s) {
        const std::vector<uint8_t> taken = card.OutputBytes(s);
        const size_t length = static_cast<size_t>(std::min<uint64_t>(taken.size(), volume));
        r.checkedBytes = length;
        std::vector<uint8_t> expected(length);
        const int fd = open(files[s].c_str(), O_RDONLY);
        r.prefixGood[s] = fd >= 0 && read(fd, expected.data(), length) == static_cast<ssize_t>(length)
                          && std::equal(expected.begin(), expected.end(), taken.begin());
        if (fd >= 0)
            close(fd);
    }
    session.Close();   // the card writes out the last played bytes
    return r;
}

struct RunFigures {
    double withFiles = 0;      // MB/s
    double withoutFiles = 0;   // MB/s
    double plain = 0;          // MB/s
    double replayCpu = 0;      // s per GB, the programs' card
    double plainCpu = 0;       // s per GB
    bool good = false;
};

// One run: files written, replayed with and without the card's files, read
// plainly; the figures printed.
RunFigures RunOnce(const bench::Arguments& args)
{
    RunFigures figures;
    const uint64_t volume = args.volume;
    const std::string directory = bench::MakeDirectory(args.folder, "vornreplay-bench");
    if (directory.empty())
        return figures;
    const std::string files[2] = {directory + "/StreamA.vrn", directory + "/StreamB.vrn"};
    const std::string played[2] = {directory + "/A.out", directory + "/B.out"};
    if (!WriteCountingFile(files[0], volume, 0xA0000000) || !WriteCountingFile(files[1], volume, 0xB0000000)) {
        std::fprintf(stderr, "cannot write the stream files in %s\n", directory.c_str());
        return figures;
    }

    // The page cache moves a page to its active list on the page's second
    // read, which makes that read of the whole file about 10% slower than
    // later ones. Both files are read twice before anything is timed, so
    // that the replays and the plain read all find their pages settled.
    for (int pass = 0; pass < 2; ++pass)
        PlainRead(files, volume);

    // With the card's files and its history (the played bytes checked whole,
    // and the history), then as the programs' card.
    const Replay withFiles = ReplayFiles(files, volume, directory);
    const uint64_t badA = FirstDifference(played[0], files[0], volume);
    const uint64_t badB = FirstDifference(played[1], files[1], volume);
    const PlainSide plainBefore = PlainRead(files, volume);
    const Replay withoutFiles = ReplayFiles(files, volume, "");
    const PlainSide plainAfter = PlainRead(files, volume);
    const auto verdict = [](uint64_t bad) {
        return bad == UINT64_MAX ? std::string("as the file") : "DIFFERS at byte " + std::to_string(bad);
    };
    std::printf("data check: A.out %s, B.out %s; the first %" PRIu64 " bytes taken: A %s, B %s\n",
                verdict(badA).c_str(), verdict(badB).c_str(), withFiles.checkedBytes,
                withFiles.prefixGood[0] ? "as the file" : "DIFFER", withFiles.prefixGood[1] ? "as the file" : "DIFFER");
    for (const Replay* r : {&withFiles, &withoutFiles})
        if (!r->error.empty())
            std::printf("error line: %s\n", r->error.c_str());

    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);

    const double plainMB = 2 * 2.0 * static_cast<double>(volume) / 1e6;
    const double plainSeconds = plainBefore.seconds + plainAfter.seconds;
    figures.plain = plainMB / plainSeconds;
    figures.plainCpu = (plainBefore.cpu + plainAfter.cpu) / (plainMB / 1e3);
    const double playedGB = static_cast<double>(withoutFiles.played[0] + withoutFiles.played[1]) / 1e9;
    figures.replayCpu = playedGB > 0 ? withoutFiles.cpu / playedGB : 0;
    std::printf("folder: %s\n", args.folder.c_str());
    for (const auto& [name, r] : {std::pair{"replay, card writes A.out/B.out", &withFiles},
                                  std::pair{"replay, the programs' card    ", &withoutFiles}}) {
        const double mb = static_cast<double>(r->played[0] + r->played[1]) / 1e6;
        const double rate = mb / r->seconds;
        (r == &withFiles ? figures.withFiles : figures.withoutFiles) = rate;
        std::printf("%s: %.1f MB played (A %" PRIu64 " + B %" PRIu64 ") in %.3f s: %.1f MB/s, ratio %.3f\n",
                    name, mb, r->played[0], r->played[1], r->seconds, rate, rate / figures.plain);
    }
    std::printf("plain read: %.1f MB in 0x10000-byte reads, before and after, in %.3f s: %.1f MB/s; processor %.3f s "
                "per GB\n", plainMB, plainSeconds, figures.plain, figures.plainCpu);
    std::printf("the programs' card: processor %.3f s per GB, ratio to plain reads %.3f\n", figures.replayCpu,
                figures.replayCpu / figures.plainCpu);
    std::printf("  by thread, s per GB (waiting for a processor): %s\n",
                bench::FormatThreads(withoutFiles.threads, playedGB).c_str());
    figures.good = badA == UINT64_MAX && badB == UINT64_MAX && withFiles.prefixGood[0] && withFiles.prefixGood[1];
    return figures;
}

} // namespace

int main(int argc, char* argv[])
{
    const bench::Arguments args = bench::ParseArguments(argc, argv);
    const bench::CBusyLoops busy(args.busyLoops);
    std::printf("route %s; processors %s; busy loops %d\n", args.route.c_str(), bench::AllowedProcessors().c_str(),
                args.busyLoops);
    const int runs = args.runs;
    std::vector<double> withFiles, withoutFiles, plain, ratioWith, ratioWithout, replayCpu, plainCpu, cpuRatio;
    bool good = true;
    for (int run = 0; run < runs; ++run) {
        const RunFigures f = RunOnce(args);
        good &= f.good;
        withFiles.push_back(f.withFiles);
        withoutFiles.push_back(f.withoutFiles);
        plain.push_back(f.plain);
        ratioWith.push_back(f.plain > 0 ? f.withFiles / f.plain : 0);
        ratioWithout.push_back(f.plain > 0 ? f.withoutFiles / f.plain : 0);
        replayCpu.push_back(f.replayCpu);
        plainCpu.push_back(f.plainCpu);
        cpuRatio.push_back(f.plainCpu > 0 ? f.replayCpu / f.plainCpu : 0);
    }
    if (runs > 1) {
        using bench::Spread;
        std::printf("over %d runs (median, least-greatest): the programs' card %s, ratio %s; writing A.out/B.out %s, "
                    "ratio %s; plain read %s; every check: %s\n",
                    runs, Spread(withoutFiles, "%.0f MB/s (%.0f-%.0f)").c_str(),
                    Spread(ratioWithout, "%.3f (%.3f-%.3f)").c_str(),
                    Spread(withFiles, "%.0f MB/s (%.0f-%.0f)").c_str(),
                    Spread(ratioWith, "%.3f (%.3f-%.3f)").c_str(), Spread(plain, "%.0f MB/s (%.0f-%.0f)").c_str(),
                    good ? "as the files" : "DIFFERS");
        std::printf("processor time per GB over %d runs: the programs' card %s, plain read %s, ratio %s\n", runs,
                    Spread(replayCpu, "%.3f s (%.3f-%.3f)").c_str(), Spread(plainCpu, "%.3f s (%.3f-%.3f)").c_str(),
                    Spread(cpuRatio, "%.3f (%.3f-%.3f)").c_str());
    }
    return good ? 0 : 2;
}
