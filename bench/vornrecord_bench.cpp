// Sustained recording rate of VORNRecord's engine through the real path:
// the driver, the simulated card with unlimited input rate (the input
// produces only as fast as the card can store), the interrupt service list,
// the interrupt monitor, the recorder and its two files. Beside it, plain
// writes of the same volume into the same folder with one write per
// 0x10000 bytes, made just before and just after the recording (the page
// cache of some machines writes at one of two speeds, depending on the pages
// it gets: both sides are measured in one run, interleaved); the rate ratio
// and the processor-time ratio of the two, and each side's processor time
// per gigabyte (user + system, every thread of the process). The recording's
// time is also shown by thread, with each thread's wait for a processor.
// With several runs, the median, least and greatest of each figure. Every
// word of both files is checked. The process's resident memory is shown at
// the start, the middle and the end of each recording, so that a long run
// shows whether it grows.
//
// The recorder runs without dialogs: a main dialog that keeps only the
// latest text of each field (as the program's fields do) takes the shadows
// and the texts.
//
//   vornrecord_bench [--route sim|vfio-sim] [--busy N] [MiB per stream, default 256] [folder, default $TMPDIR or /tmp] [runs, default 1]
//
// --busy N runs N busy loops (other processes) on the allowed processors
// throughout: with taskset, the figures of a loaded machine.
#include "bench/benchsupport.h"
#include "cardlib/maindlg.h"
#include "cardlib/testing/simsession.h"
#include "record/recordingengine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::Clock;
using bench::Seconds;

constexpr uint64_t kHeader = 1024;
constexpr uint32_t kBlock = 0x10000;

// The program's main dialog as far as the engine sees it: each field keeps
// its latest text only.
class CLatestTextDlg : public CMainDlgCore {
public:
    CLatestTextDlg() { g_pMainDlg = this; }
    ~CLatestTextDlg() override { g_pMainDlg = nullptr; }
    void SetFieldText(int id, const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_texts[id] = text;
    }
    std::string Text(int id)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_texts[id];
    }

private:
    std::mutex m_lock;
    std::map<int, std::string> m_texts;
};

// Resident memory of the process in MB.
double ResidentMB()
{
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// Counts the words of a stream file that break the run base + k.
uint64_t CountBadWords(const std::string& path, uint32_t base)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return UINT64_MAX;
    std::vector<uint32_t> words(kBlock / 4);
    uint64_t k = 0, bad = 0;
    lseek(fd, static_cast<off_t>(kHeader), SEEK_SET);
    for (;;) {
        const ssize_t n = read(fd, words.data(), kBlock);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n / 4; ++i, ++k)
            if (words[static_cast<size_t>(i)] != base + static_cast<uint32_t>(k & 0x0FFFFFFF))
                ++bad;
    }
    close(fd);
    return bad;
}

// One side's figures: bytes moved, seconds taken, processor seconds used.
struct Side {
    double bytes = 0;
    double seconds = 0;
    double cpu = 0;

    double Rate() const { return seconds > 0 ? bytes / 1e6 / seconds : 0; }     // MB/s
    double CpuPerGB() const { return bytes > 0 ? cpu / (bytes / 1e9) : 0; }    // s/GB
    Side& operator+=(const Side& other)
    {
        bytes += other.bytes;
        seconds += other.seconds;
        cpu += other.cpu;
        return *this;
    }
};

// Writes volume bytes into each of two files with one write per 0x10000
// bytes, alternating between them as the recorder does.
Side PlainWrite(const std::string& directory, uint64_t volume)
{
    const std::string paths[2] = {directory + "/plainA.bin", directory + "/plainB.bin"};
    int fds[2];
    for (int i = 0; i < 2; ++i)
        fds[i] = open(paths[i].c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    std::vector<uint8_t> block(kBlock, 0x5A);
    Side side;
    const double cpuStart = bench::ProcessCpuSeconds();
    const Clock::time_point start = Clock::now();
    for (uint64_t done = 0; done < volume; done += kBlock)
        for (int fd : fds)
            if (write(fd, block.data(), kBlock) != static_cast<ssize_t>(kBlock))
                std::fprintf(stderr, "plain write failed: %s\n", std::strerror(errno));
    side.seconds = Seconds(Clock::now() - start);
    side.cpu = bench::ProcessCpuSeconds() - cpuStart;
    side.bytes = 2.0 * static_cast<double>(volume);
    for (int i = 0; i < 2; ++i) {
        close(fds[i]);
        unlink(paths[i].c_str());
    }
    return side;
}

struct RunResult {
    Side record;
    Side plain;   // both plain writes together
    bool unbroken = false;
};

RunResult RecordOnce(const std::string& folder, uint64_t volume)
{
    RunResult result;
    const std::string directory = bench::MakeDirectory(folder, "vornrecord-bench");
    if (directory.empty())
        return result;

    const Side plainBefore = PlainWrite(directory, volume);
    result.plain += plainBefore;

    CLatestTextDlg dlg;
    cardsim::SimCardOptions options;
    options.bytesPerSecond = 0;   // max, with back-pressure
    cardlib::testing::CSimSession session(options, g_hRecordEvent);
    cardsim::CSimCard& card = session.Card();

    uint64_t recorded[2] = {};
    double resident[3] = {};
    std::map<std::string, bench::ThreadTimes> threads;
    {
        record::CRecordingEngine engine;
        engine.SetDirectory(directory);
        bool running = false;
        const std::map<pid_t, bench::ThreadSample> threadsBefore = bench::SampleThreads();
        const double cpuStart = bench::ProcessCpuSeconds();
        const Clock::time_point start = Clock::now();
        engine.OnWrite(dlg, running, {});
        resident[0] = ResidentMB();
        auto written = [&] { return std::min(engine.m_fileA.Length(), engine.m_fileB.Length()); };
        while (written() < kHeader + volume / 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        resident[1] = ResidentMB();
        while (written() < kHeader + volume)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        resident[2] = ResidentMB();
        threads = bench::ThreadsBetween(threadsBefore, bench::SampleThreads());
        engine.OnWrite(dlg, running, {});
        engine.m_pRecorder->Join();
        result.record.seconds = Seconds(Clock::now() - start);
        result.record.cpu = bench::ProcessCpuSeconds() - cpuStart;
        recorded[0] = engine.m_fileA.Length() - kHeader;
        recorded[1] = engine.m_fileB.Length() - kHeader;
        result.record.bytes = static_cast<double>(recorded[0] + recorded[1]);

        const uint64_t badA = CountBadWords(engine.StreamPath(true), 0xA0000000);
        const uint64_t badB = CountBadWords(engine.StreamPath(false), 0xB0000000);
        result.unbroken = badA == 0 && badB == 0;
        std::printf("data check: stream A %s, stream B %s; words dropped by the card: %" PRIu64 ", %" PRIu64
                    "; error line \"%s\"\n",
                    badA == 0 ? "unbroken" : "BROKEN", badB == 0 ? "unbroken" : "BROKEN", card.DroppedWords(0),
                    card.DroppedWords(1), dlg.Text(IDC_ERRORLINE).c_str());
        engine.StopForClose();
    }

    session.Close();

    const Side plainAfter = PlainWrite(directory, volume);
    result.plain += plainAfter;
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);

    const Side& rec = result.record;
    const Side& plain = result.plain;
    std::printf("recording:   %.1f MB (A %" PRIu64 " + B %" PRIu64 " bytes) in %.3f s: %.1f MB/s (%.1f MB/s per "
                "stream); processor %.3f s per GB\n",
                rec.bytes / 1e6, recorded[0], recorded[1], rec.seconds, rec.Rate(), rec.Rate() / 2, rec.CpuPerGB());
    std::printf("  by thread, s per GB (waiting for a processor): %s\n",
                bench::FormatThreads(threads, rec.bytes / 1e9).c_str());
    std::printf("resident memory: %.1f MB at the start, %.1f MB in the middle, %.1f MB at the end\n", resident[0],
                resident[1], resident[2]);
    std::printf("plain write: %.1f MB in 0x10000-byte writes, before and after, in %.3f s: %.1f MB/s; processor "
                "%.3f s per GB (before %.0f MB/s, %.3f s per GB; after %.0f MB/s, %.3f s per GB)\n", plain.bytes / 1e6,
                plain.seconds, plain.Rate(), plain.CpuPerGB(), plainBefore.Rate(), plainBefore.CpuPerGB(),
                plainAfter.Rate(), plainAfter.CpuPerGB());
    std::printf("ratio recording / plain write: rate %.3f, processor time per GB %.3f\n", rec.Rate() / plain.Rate(),
                rec.CpuPerGB() / plain.CpuPerGB());
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    const bench::Arguments args = bench::ParseArguments(argc, argv);
    const bench::CBusyLoops busy(args.busyLoops);
    std::printf("folder: %s; route %s; processors %s; busy loops %d\n", args.folder.c_str(), args.route.c_str(),
                bench::AllowedProcessors().c_str(), args.busyLoops);

    std::vector<double> ratios, cpuRatios, recordRates, plainRates, recordCpu, plainCpu;
    bool unbroken = true;
    for (int run = 0; run < args.runs; ++run) {
        const RunResult result = RecordOnce(args.folder, args.volume);
        unbroken &= result.unbroken;
        const double plainRate = result.plain.Rate(), plainCpuPerGB = result.plain.CpuPerGB();
        ratios.push_back(plainRate > 0 ? result.record.Rate() / plainRate : 0);
        cpuRatios.push_back(plainCpuPerGB > 0 ? result.record.CpuPerGB() / plainCpuPerGB : 0);
        recordRates.push_back(result.record.Rate());
        plainRates.push_back(plainRate);
        recordCpu.push_back(result.record.CpuPerGB());
        plainCpu.push_back(plainCpuPerGB);
    }
    if (args.runs > 1) {
        std::printf("over %d runs (median, least-greatest): recording %s, plain write %s\n", args.runs,
                    bench::Spread(recordRates, "%.0f MB/s (%.0f-%.0f)").c_str(),
                    bench::Spread(plainRates, "%.0f MB/s (%.0f-%.0f)").c_str());
        std::printf("processor time per GB over %d runs: recording %s, plain write %s\n", args.runs,
                    bench::Spread(recordCpu, "%.3f s (%.3f-%.3f)").c_str(),
                    bench::Spread(plainCpu, "%.3f s (%.3f-%.3f)").c_str());
        std::printf("ratio over %d runs: rate %s, processor time %s; every word checked: %s\n", args.runs,
                    bench::Spread(ratios, "median %.3f, least %.3f, greatest %.3f").c_str(),
                    bench::Spread(cpuRatios, "median %.3f, least %.3f, greatest %.3f").c_str(),
                    unbroken ? "unbroken" : "BROKEN");
    }
    return unbroken ? 0 : 2;
}
