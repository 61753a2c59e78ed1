// Sustained recording rate of VORNRecord's engine through the real path:
// the driver, the simulated card with unlimited input rate (the input
// produces only as fast as the card can store), the interrupt service list,
// the interrupt monitor, the recorder and its two files. Beside it, the rate
// of writing the same volume into the same folder with one write per
// 0x10000 bytes, and the ratio of the two.
//
// The recorder runs without dialogs: a capturing main dialog takes the
// shadows and the texts.
//
//   vornrecord_bench [MiB per stream, default 256] [folder, default $TMPDIR or /tmp]
#include "bench/benchsupport.h"
#include "cardlib/testing/capturedlg.h"
#include "cardlib/testing/simsession.h"
#include "record/recordingengine.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::Clock;
using bench::Seconds;

constexpr uint64_t kHeader = 1024;
constexpr uint32_t kBlock = 0x10000;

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

} // namespace

int main(int argc, char* argv[])
{
    const bench::Arguments args = bench::ParseArguments(argc, argv);
    const std::string& folder = args.folder;
    const uint64_t volume = args.volume;

    const std::string directory = bench::MakeDirectory(folder, "vornrecord-bench");
    if (directory.empty())
        return 1;

    cardlib::testing::CCaptureDlg dlg;
    cardsim::SimCardOptions options;
    options.bytesPerSecond = 0;   // max, with back-pressure
    cardlib::testing::CSimSession session(options, g_hRecordEvent);
    cardsim::CSimCard& card = session.Card();

    double recordSeconds = 0;
    uint64_t recorded[2] = {};
    {
        record::CRecordingEngine engine;
        engine.SetDirectory(directory);
        bool running = false;
        const Clock::time_point start = Clock::now();
        engine.OnWrite(dlg, running, {});
        while (engine.m_fileA.Length() < kHeader + volume || engine.m_fileB.Length() < kHeader + volume)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        engine.OnWrite(dlg, running, {});
        engine.m_pRecorder->Join();
        recordSeconds = Seconds(Clock::now() - start);
        recorded[0] = engine.m_fileA.Length() - kHeader;
        recorded[1] = engine.m_fileB.Length() - kHeader;

        const uint64_t badA = CountBadWords(engine.StreamPath(true), 0xA0000000);
        const uint64_t badB = CountBadWords(engine.StreamPath(false), 0xB0000000);
        std::printf("data check: stream A %s, stream B %s; words dropped by the card: %" PRIu64 ", %" PRIu64 "\n",
                    badA == 0 ? "unbroken" : "BROKEN", badB == 0 ? "unbroken" : "BROKEN",
                    card.DroppedWords(0), card.DroppedWords(1));
        engine.StopForClose();
    }

    session.Close();

    const double plainSeconds = PlainWrite(directory, volume);
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);

    const double recordedMB = static_cast<double>(recorded[0] + recorded[1]) / 1e6;
    const double plainMB = 2.0 * static_cast<double>(volume) / 1e6;
    const double recordRate = recordedMB / recordSeconds;
    const double plainRate = plainMB / plainSeconds;
    std::printf("folder: %s\n", folder.c_str());
    std::printf("recording:   %.1f MB (A %" PRIu64 " + B %" PRIu64 " bytes) in %.3f s: %.1f MB/s (%.1f MB/s per stream)\n",
                recordedMB, recorded[0], recorded[1], recordSeconds, recordRate, recordRate / 2);
    std::printf("plain write: %.1f MB in 0x10000-byte writes in %.3f s: %.1f MB/s\n", plainMB, plainSeconds,
                plainRate);
    std::printf("ratio recording / plain write: %.3f\n", recordRate / plainRate);
    return 0;
}
