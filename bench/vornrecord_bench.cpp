// Sustained recording rate of VORNRecord's engine through the real path:
// the driver, the simulated card with unlimited input rate (the input
// produces only as fast as the card can store), the interrupt service list,
// the interrupt monitor, the recorder and its two files. Beside it, the rate
// of writing the same volume into the same folder with one write per
// 0x10000 bytes, and the ratio of the two; with several runs, the median,
// least and greatest ratio. Every word of both files is checked. The
// process's resident memory is shown at the start, the middle and the end
// of each recording, so that a long run shows whether it grows.
//
// The recorder runs without dialogs: a main dialog that keeps only the
// latest text of each field (as the program's fields do) takes the shadows
// and the texts.
//
//   vornrecord_bench [--route sim|vfio-sim] [MiB per stream, default 256] [folder, default $TMPDIR or /tmp] [runs, default 1]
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

// Writes volume bytes into each of two files with one write per 0x10000
// bytes, alternating between them as the recorder does; seconds taken.
double PlainWrite(const std::string& directory, uint64_t volume)
{
    const std::string paths[2] = {directory + "/plainA.bin", directory + "/plainB.bin"};
    int fds[2];
    for (int i = 0; i < 2; ++i)
        fds[i] = open(paths[i].c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    std::vector<uint8_t> block(kBlock, 0x5A);
    const Clock::time_point start = Clock::now();
    for (uint64_t done = 0; done < volume; done += kBlock)
        for (int fd : fds)
            if (write(fd, block.data(), kBlock) != static_cast<ssize_t>(kBlock))
                std::fprintf(stderr, "plain write failed: %s\n", std::strerror(errno));
    const double seconds = Seconds(Clock::now() - start);
    for (int i = 0; i < 2; ++i) {
        close(fds[i]);
        unlink(paths[i].c_str());
    }
    return seconds;
}

struct RunResult {
    double recordRate = 0;   // MB/s, both streams
    double plainRate = 0;    // MB/s
    bool unbroken = false;
};

RunResult RecordOnce(const std::string& folder, uint64_t volume)
{
    RunResult result;
    const std::string directory = bench::MakeDirectory(folder, "vornrecord-bench");
    if (directory.empty())
        return result;

    CLatestTextDlg dlg;
    cardsim::SimCardOptions options;
    options.bytesPerSecond = 0;   // max, with back-pressure
    cardlib::testing::CSimSession session(options, g_hRecordEvent);
    cardsim::CSimCard& card = session.Card();

    double recordSeconds = 0;
    uint64_t recorded[2] = {};
    double resident[3] = {};
    {
        record::CRecordingEngine engine;
        engine.SetDirectory(directory);
        bool running = false;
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
        engine.OnWrite(dlg, running, {});
        engine.m_pRecorder->Join();
        recordSeconds = Seconds(Clock::now() - start);
        recorded[0] = engine.m_fileA.Length() - kHeader;
        recorded[1] = engine.m_fileB.Length() - kHeader;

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

    const double plainSeconds = PlainWrite(directory, volume);
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);

    const double recordedMB = static_cast<double>(recorded[0] + recorded[1]) / 1e6;
    const double plainMB = 2.0 * static_cast<double>(volume) / 1e6;
    result.recordRate = recordedMB / recordSeconds;
    result.plainRate = plainMB / plainSeconds;
    std::printf("recording:   %.1f MB (A %" PRIu64 " + B %" PRIu64 " bytes) in %.3f s: %.1f MB/s (%.1f MB/s per stream)\n",
                recordedMB, recorded[0], recorded[1], recordSeconds, result.recordRate, result.recordRate / 2);
    std::printf("resident memory: %.1f MB at the start, %.1f MB in the middle, %.1f MB at the end\n", resident[0],
                resident[1], resident[2]);
    std::printf("plain write: %.1f MB in 0x10000-byte writes in %.3f s: %.1f MB/s\n", plainMB, plainSeconds,
                result.plainRate);
    std::printf("ratio recording / plain write: %.3f\n", result.recordRate / result.plainRate);
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    const bench::Arguments args = bench::ParseArguments(argc, argv);
    const std::string& folder = args.folder;
    const uint64_t volume = args.volume;
    const int runs = args.runs;
    std::printf("folder: %s\n", folder.c_str());

    std::vector<double> ratios, recordRates, plainRates;
    bool unbroken = true;
    for (int run = 0; run < runs; ++run) {
        const RunResult result = RecordOnce(folder, volume);
        unbroken &= result.unbroken;
        ratios.push_back(result.plainRate > 0 ? result.recordRate / result.plainRate : 0);
        recordRates.push_back(result.recordRate);
        plainRates.push_back(result.plainRate);
    }
    if (runs > 1) {
        for (std::vector<double>* values : {&ratios, &recordRates, &plainRates})
            std::sort(values->begin(), values->end());
        const size_t mid = ratios.size() / 2;
        std::printf("over %d runs (median, least-greatest): recording %.0f MB/s (%.0f-%.0f), plain write %.0f MB/s "
                    "(%.0f-%.0f)\n", runs, recordRates[mid], recordRates.front(), recordRates.back(),
                    plainRates[mid], plainRates.front(), plainRates.back());
        std::printf("ratio over %d runs: median %.3f, least %.3f, greatest %.3f; every word checked: %s\n", runs,
                    ratios[mid], ratios.front(), ratios.back(), unbroken ? "unbroken" : "BROKEN");
    }
    return unbroken ? 0 : 2;
}
