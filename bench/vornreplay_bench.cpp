// Sustained replay rate of VORNReplay's engine through the real path: the
// two stream files, the player, the driver, the interrupt service list, the
// interrupt monitor and the simulated card with its outputs playing at an
// unlimited rate (each block plays out as it arrives, so the card asks for
// more at once). Beside it, the rate of reading the same two files with one
// read per 0x10000 bytes, and the ratio of the two. The bytes the card
// played (its VORN_SIM_TX files A.out and B.out) are checked against the
// files.
//
// The engine runs without dialogs: a capturing main dialog takes the
// shadows and the texts.
//
//   vornreplay_bench [MiB per stream, default 256] [folder, default $TMPDIR or /tmp]
#include "bench/benchsupport.h"
#include "cardlib/testing/capturedlg.h"
#include "cardlib/testing/simsession.h"
#include "replay/replayengine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

// Reads both files with one read per 0x10000 bytes, alternating between
// them as the player's passes do; seconds taken.
double PlainRead(const std::string paths[2], uint64_t volume)
{
    int fds[2];
    for (int i = 0; i < 2; ++i)
        fds[i] = open(paths[i].c_str(), O_RDONLY);
    alignas(4096) static uint8_t block[kBlock];
    const Clock::time_point start = Clock::now();
    for (uint64_t done = 0; done < volume; done += kBlock)
        for (int fd : fds)
            if (read(fd, block, kBlock) != static_cast<ssize_t>(kBlock))
                std::fprintf(stderr, "plain read failed: %s\n", std::strerror(errno));
    const double seconds = Seconds(Clock::now() - start);
    for (int fd : fds)
        close(fd);
    return seconds;
}

} // namespace

int main(int argc, char* argv[])
{
    const bench::Arguments args = bench::ParseArguments(argc, argv);
    const uint64_t volume = args.volume;
    const std::string directory = bench::MakeDirectory(args.folder, "vornreplay-bench");
    if (directory.empty())
        return 1;
    const std::string files[2] = {directory + "/StreamA.vrn", directory + "/StreamB.vrn"};
    const std::string played[2] = {directory + "/A.out", directory + "/B.out"};
    if (!WriteCountingFile(files[0], volume, 0xA0000000) || !WriteCountingFile(files[1], volume, 0xB0000000)) {
        std::fprintf(stderr, "cannot write the stream files in %s\n", directory.c_str());
        return 1;
    }

    double replaySeconds = 0;
    uint64_t playedBytes[2] = {};
    {
        cardlib::testing::CCaptureDlg dlg;
        cardsim::SimCardOptions options;
        options.bytesPerSecond = 0;   // max: each block plays out as it arrives
        options.txFolder = directory;
        cardlib::testing::CSimSession session(options, g_hReplayEvent);
        cardsim::CSimCard& card = session.Card();

        replay::CReplayEngine engine;
        engine.StartPlayer();
        engine.ChooseFile(true, files[0], {});
        engine.ChooseFile(false, files[1], {});
        bool running = false;
        const Clock::time_point start = Clock::now();
        engine.OnRead(dlg, running, {});
        while (card.PlayedBytes(0) < volume || card.PlayedBytes(1) < volume)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        replaySeconds = Seconds(Clock::now() - start);
        engine.OnRead(dlg, running, {});
        playedBytes[0] = card.PlayedBytes(0);
        playedBytes[1] = card.PlayedBytes(1);
        engine.StopForClose();
        const std::string error = dlg.Last(1003);
        if (!error.empty())
            std::printf("error line: %s\n", error.c_str());
        session.Close();   // the card writes out the last played bytes
    }

    const uint64_t badA = FirstDifference(played[0], files[0], volume);
    const uint64_t badB = FirstDifference(played[1], files[1], volume);
    const auto verdict = [](uint64_t bad) { return bad == UINT64_MAX ? std::string("as the file") : "DIFFERS at byte " + std::to_string(bad); };
    std::printf("data check: stream A played %s, stream B played %s\n", verdict(badA).c_str(), verdict(badB).c_str());

    const double plainSeconds = PlainRead(files, volume);
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);

    const double replayedMB = static_cast<double>(playedBytes[0] + playedBytes[1]) / 1e6;
    const double plainMB = 2.0 * static_cast<double>(volume) / 1e6;
    const double replayRate = replayedMB / replaySeconds;
    const double plainRate = plainMB / plainSeconds;
    std::printf("folder: %s\n", args.folder.c_str());
    std::printf("replay:     %.1f MB played (A %" PRIu64 " + B %" PRIu64 " bytes) in %.3f s: %.1f MB/s (%.1f MB/s per stream)\n",
                replayedMB, playedBytes[0], playedBytes[1], replaySeconds, replayRate, replayRate / 2);
    std::printf("plain read: %.1f MB in 0x10000-byte reads in %.3f s: %.1f MB/s\n", plainMB, plainSeconds, plainRate);
    std::printf("ratio replay / plain read: %.3f\n", replayRate / plainRate);
    return badA == UINT64_MAX && badB == UINT64_MAX ? 0 : 2;
}
