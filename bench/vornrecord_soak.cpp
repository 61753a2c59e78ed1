// A long recording through VORNRecord's whole path (the driver, the
// simulated card at its unlimited input rate, the interrupt service list,
// the interrupt monitor, the recorder and its two files): by default one
// hour of both streams' line data, 2 x 3600 s x 256000 bytes (about
// 1.84 GB). Every word of both files is checked against the card's counting
// input, the card's losses are counted, and the process's resident memory
// (from /proc/self/statm) is sampled every 0.1 s from the open session on; the figures at the
// start, the middle and the end show whether memory stays flat.
//
// Not a test: a program that prints figures.
//
//   vornrecord_soak [seconds of line data, default 3600] [folder, default $TMPDIR or /tmp]
#include "bench/benchsupport.h"
#include "cardlib/amcc.h"
#include "cardlib/intmonitor.h"
#include "cardlib/maindlg.h"
#include "cardlib/session.h"
#include "cardsim/simcard.h"
#include "driver/device.h"
#include "platform/event.h"
#include "record/recordingengine.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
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

constexpr uint64_t kHeader = 1024;
constexpr uint64_t kLineBytesPerSecond = 256000;   // one E1 stream, 2.048 Mbit/s
constexpr uint32_t kReadBlock = 0x100000;

plat::EventHandle* const kSessionEvents[] = {&g_hStatusEvent, &g_hFifoReadDone, &g_hFifoWriteDone,
                                             &g_hRecordEvent, &g_hDataReady};

// The main dialog as the program's is: each field shows its last text only.
class CLatestTextDlg : public CMainDlgCore {
public:
    void SetFieldText(int id, const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_texts[id] = text;
    }
    std::string Text(int id) const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_texts.find(id);
        return it == m_texts.end() ? std::string() : it->second;
    }

private:
    mutable std::mutex m_lock;
    std::map<int, std::string> m_texts;
};

uint64_t ResidentBytes()
{
    unsigned long size = 0, resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr)
        return 0;
    if (std::fscanf(statm, "%lu %lu", &size, &resident) != 2)
        resident = 0;
    std::fclose(statm);
    return static_cast<uint64_t>(resident) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Words of a stream file that break the run base + k; *words gets their number.
uint64_t CountBadWords(const std::string& path, uint32_t base, uint64_t* words)
{
    *words = 0;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return UINT64_MAX;
    std::vector<uint32_t> buffer(kReadBlock / 4);
    uint64_t k = 0, bad = 0;
    lseek(fd, static_cast<off_t>(kHeader), SEEK_SET);
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), kReadBlock);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n / 4; ++i, ++k)
            if (buffer[static_cast<size_t>(i)] != base + static_cast<uint32_t>(k & 0x0FFFFFFF))
                ++bad;
    }
    close(fd);
    *words = k;
    return bad;
}

double MiB(uint64_t bytes)
{
    return static_cast<double>(bytes) / (1 << 20);
}

} // namespace

int main(int argc, char* argv[])
{
    const uint64_t seconds = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 3600;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = argc > 2 ? argv[2] : (tmp && *tmp ? tmp : "/tmp");
    const uint64_t perStream = (seconds ? seconds : 3600) * kLineBytesPerSecond;
    setenv("VORN_BEEP", "off", 0);

    const std::string directory = bench::MakeDirectory(folder, "vornrecord-soak");
    if (directory.empty())
        return 1;

    CLatestTextDlg dlg;
    g_pMainDlg = &dlg;
    cardsim::SimCardOptions options;
    options.bytesPerSecond = 0;   // unlimited, with back-pressure
    auto card = std::make_shared<cardsim::CSimCard>(options);
    drv::InstallCard(0, card);
    for (plat::EventHandle* event : kSessionEvents)
        *event = plat::CreateEvent(true);
    OpenDevice();
    ResetAmcc();
    CInterruptMonitor monitor;
    g_pIntMonitor = &monitor;
    monitor.Start();

    // Resident memory every 0.1 s (an hour of line data takes seconds at the
    // unlimited rate), from the open session on.
    std::vector<uint64_t> samples;
    std::mutex samplesLock;
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        while (sampling) {
            {
                std::lock_guard<std::mutex> lock(samplesLock);
                samples.push_back(ResidentBytes());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    uint64_t recorded[2] = {};
    double recordSeconds = 0;
    uint64_t checked[2] = {}, bad[2] = {};
    {
        record::CRecordingEngine engine;
        engine.SetDirectory(directory);
        bool running = false;
        const Clock::time_point start = Clock::now();
        engine.OnWrite(dlg, running, {});
        while (engine.m_fileA.Length() < kHeader + perStream || engine.m_fileB.Length() < kHeader + perStream)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        engine.OnWrite(dlg, running, {});
        engine.m_pRecorder->Join();
        recordSeconds = bench::Seconds(Clock::now() - start);
        recorded[0] = engine.m_fileA.Length() - kHeader;
        recorded[1] = engine.m_fileB.Length() - kHeader;
        engine.StopForClose();
        sampling = false;
        sampler.join();
        bad[0] = CountBadWords(engine.StreamPath(true), 0xA0000000, &checked[0]);
        bad[1] = CountBadWords(engine.StreamPath(false), 0xB0000000, &checked[1]);
    }

    monitor.Stop();
    plat::SetEvent(g_hIntEvents[IntEventDmaError]);
    monitor.Join();
    g_pIntMonitor = nullptr;
    CloseDevice();
    for (plat::EventHandle* event : kSessionEvents) {
        plat::CloseEvent(*event);
        *event = 0;
    }
    const uint64_t dropped[2] = {card->DroppedWords(0), card->DroppedWords(1)};
    // The simulated card keeps every host register write in memory.
    const size_t logged = card->WriteLog().size();
    drv::ResetDeviceNamespace();
    g_pMainDlg = nullptr;
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);

    std::printf("line data: %" PRIu64 " s per stream, %.1f MB in all, recorded in %.1f s (%.1f MB/s)\n", seconds,
                static_cast<double>(recorded[0] + recorded[1]) / 1e6, recordSeconds,
                static_cast<double>(recorded[0] + recorded[1]) / 1e6 / recordSeconds);
    std::printf("words checked: A %" PRIu64 ", B %" PRIu64 "; words breaking the run: A %" PRIu64 ", B %" PRIu64
                "; words lost by the card: A %" PRIu64 ", B %" PRIu64 "\n",
                checked[0], checked[1], bad[0], bad[1], dropped[0], dropped[1]);
    std::printf("error line: \"%s\"\n", dlg.Text(IDC_ERRORLINE).c_str());
    std::printf("register writes the simulated card keeps in memory: %zu (%.1f MiB)\n", logged,
                MiB(logged * sizeof(cardsim::RegisterWrite)));
    if (!samples.empty()) {
        const size_t last = samples.size() - 1;
        std::printf("resident memory (%zu samples, 0.1 s apart): start %.1f MiB, middle %.1f MiB, end %.1f MiB\n",
                    samples.size(), MiB(samples[0]), MiB(samples[last / 2]), MiB(samples[last]));
    }
    const bool whole = bad[0] == 0 && bad[1] == 0 && dropped[0] == 0 && dropped[1] == 0
                       && checked[0] * 4 == recorded[0] && checked[1] * 4 == recorded[1];
    std::printf("%s\n", whole ? "every word in order, nothing lost" : "RECORDING BROKEN");
    return whole ? 0 : 1;
}
