// A long recording through VORNRecord's whole path (the driver, the
// simulated card, the interrupt service list, the interrupt monitor, the
// recorder, its stream writer and its two files), checked while it is
// written, with the process's resident memory sampled over the run.
//
// - Volume: seconds of both streams' line data (256000 bytes a second per
//   stream); by default one hour, 2 x 921.6 MB. The card's input runs at
//   the rate given (bytes a second per stream), by default unlimited with
//   back-pressure, where an hour of line data takes about a second.
// - Checking: a checker per stream reads its file behind the writer and
//   compares every word with the card's counting input (word k of a run is
//   base + (k mod 2^28)); a run of words that break it is reported with its
//   file offset, its length and, where its words are counting words of the
//   stream, how far they are displaced (known modulo the counting word's
//   period of 2^28 words, 1 GiB, and taken within 512 MiB of the words
//   before). What a checker has checked it punches out of the
//   file (the header's page stays), so that a recording of any length takes
//   little disk; should the two files take more than 4 GiB on disk all the
//   same, the recording is stopped there and the run counts as broken. The
//   checkers read what the page cache holds, or (disk) what the disk holds:
//   each MiB written out and dropped from the cache first, at the disk's
//   pace, so that rate must not outrun it.
// - Memory: resident memory (/proc/self/statm) every 0.1 s from the open
//   session on, in a record of fixed size that halves its sampling rate
//   when full (so the soak itself does not grow); the growth over the
//   recording is the least-squares slope of the samples after its first
//   tenth, in kB/s, with the resident memory at the start, the middle and
//   the end.
//
// Not a test: a program that prints figures. Its exit status is 0 when
// every word was in order, nothing was lost and both files were finished.
//
//   vornrecord_soak [seconds of line data per stream, default 3600]
//                   [folder, default $TMPDIR or /tmp]
//                   [input rate in bytes/s per stream, or max (default)]
//                   [cache (default) or disk: where the checkers read]
//
// For example, 40 GB per stream at the unlimited rate:
// vornrecord_soak 156250; ten minutes at 20 MB/s per stream:
// vornrecord_soak 46875 /tmp 20000000.
#include "bench/benchsupport.h"
#include "cardlib/amcc.h"
#include "cardlib/intmonitor.h"
#include "cardlib/maindlg.h"
#include "cardlib/session.h"
#include "cardsim/simcard.h"
#include "driver/device.h"
#include "platform/event.h"
#include "record/recordheader.h"
#include "record/recordingengine.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

namespace {

using bench::Clock;

constexpr uint64_t kHeader = record::kHeaderSize;
constexpr uint64_t kLineBytesPerSecond = 256000;   // one E1 stream, 2.048 Mbit/s
constexpr uint32_t kReadBlock = 0x100000;
constexpr uint64_t kPage = 4096;
constexpr uint64_t kPunchStep = 16 * uint64_t(kReadBlock);   // punched in 16 MiB steps
constexpr uint64_t kDiskLimit = uint64_t(4) << 30;          // both files together
constexpr uint32_t kCountingMask = 0x0FFFFFFF;
constexpr size_t kReportedRuns = 20;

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

double MiB(uint64_t bytes)
{
    return static_cast<double>(bytes) / (1 << 20);
}

// Resident memory at fixed intervals in a record allocated once: when it is
// full, every second sample goes and the interval doubles.
class CMemorySampler {
public:
    struct Sample {
        double seconds;   // since the sampler started
        uint64_t resident;
    };
    static constexpr size_t kCapacity = 4096;

    CMemorySampler() : m_samples(kCapacity) {}
    ~CMemorySampler() { Stop(); }

    void Start()
    {
        m_thread = std::thread([this] { Run(); });
    }
    void Stop()
    {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    std::vector<Sample> Samples() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::vector<Sample>(m_samples.begin(), m_samples.begin() + static_cast<ptrdiff_t>(m_count));
    }

private:
    void Run()
    {
        const Clock::time_point start = Clock::now();
        auto interval = std::chrono::milliseconds(100);
        Clock::time_point next = start;
        while (!m_bStop) {
            {
                std::lock_guard<std::mutex> lock(m_lock);
                if (m_count == kCapacity) {
                    for (size_t i = 0; i < kCapacity / 2; ++i)
                        m_samples[i] = m_samples[2 * i];
                    m_count = kCapacity / 2;
                    interval *= 2;
                }
                m_samples[m_count++] = {bench::Seconds(Clock::now() - start), ResidentBytes()};
            }
            next += interval;
            while (!m_bStop && Clock::now() < next)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    mutable std::mutex m_lock;
    std::vector<Sample> m_samples;
    size_t m_count = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// Bytes per second of resident memory: the least-squares slope.
double Slope(const std::vector<CMemorySampler::Sample>& samples)
{
    const double n = static_cast<double>(samples.size());
    double st = 0, sr = 0, stt = 0, str = 0;
    for (const CMemorySampler::Sample& s : samples) {
        const double r = static_cast<double>(s.resident);
        st += s.seconds;
        sr += r;
        stt += s.seconds * s.seconds;
        str += s.seconds * r;
    }
    const double d = n * stt - st * st;
    return samples.size() < 2 || d == 0 ? 0 : (n * str - st * sr) / d;
}

// Reads one stream file behind the writer, checks every word against the
// counting input and punches out what it has checked.
class CStreamChecker {
public:
    struct Run {
        uint64_t offset;    // file offset of its first word
        uint64_t words;
        uint32_t seen;      // its first word
        uint32_t expected;  // what that word should have been
        bool counting;      // its words are counting words of this stream
        int64_t displacement;   // in bytes, where counting
    };

    // fromDisk: every MiB is written out and dropped from the page cache
    // before it is read, so that the words checked are the disk's.
    CStreamChecker(const std::string& path, uint32_t base, std::function<uint64_t()> length, bool fromDisk)
        : m_base(base), m_length(std::move(length)), m_bFromDisk(fromDisk), m_buffer(kReadBlock / 4)
    {
        m_fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~CStreamChecker()
    {
        Finish();
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Opened() const { return m_fd >= 0; }

    void Start()
    {
        m_thread = std::thread([this] { Work(); });
    }
    // The writer is done: checks what is left and ends.
    void Finish()
    {
        m_bWriterDone = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    uint64_t DiskBytes() const
    {
        struct stat info {};
        return m_fd >= 0 && fstat(m_fd, &info) == 0 ? static_cast<uint64_t>(info.st_blocks) * 512 : 0;
    }
    uint64_t Checked() const { return m_words.load(); }
    uint64_t BadWords() const { return m_bad; }
    uint64_t GapCount() const { return m_gapCount; }
    uint64_t MisplacedCount() const { return m_misplacedCount; }
    const std::vector<Run>& Gaps() const { return m_gaps; }
    const std::vector<Run>& Misplaced() const { return m_misplaced; }
    bool ReadFailed() const { return m_bReadFailed; }
    // Bytes by which the last counting word checked is displaced (0: in
    // its place).
    int64_t EndDisplacement() const { return m_lastDisplacement; }
    double LongestPunch() const { return m_longestPunch; }

private:
    void Work()
    {
        uint64_t position = kHeader;
        uint64_t punched = kPage;   // the header's page stays
        for (;;) {
            const bool last = m_bWriterDone;
            const uint64_t end = m_length();
            // Reads end at the next MiB of the file, or at its end.
            const uint64_t chunkEnd = (position / kReadBlock + 1) * kReadBlock;
            const uint64_t readEnd = std::min(end, chunkEnd);
            if (readEnd < position + 4 || (m_bFromDisk && readEnd < chunkEnd && !last)) {
                if (last)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            const uint64_t want = (readEnd - position) / 4 * 4;
            if (m_bFromDisk) {
                // Out to the disk and out of the page cache: the words are read back from the disk.
                const off_t from = static_cast<off_t>(position / kPage * kPage);
                const off_t length = static_cast<off_t>(position + want) - from;
                sync_file_range(m_fd, from, length,
                                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
                posix_fadvise(m_fd, from, length, POSIX_FADV_DONTNEED);
            }
            const ssize_t n = pread(m_fd, m_buffer.data(), want, static_cast<off_t>(position));
            if (n <= 0) {
                m_bReadFailed = true;
                break;
            }
            CheckWords(position, static_cast<size_t>(n) / 4);
            position += static_cast<uint64_t>(n) / 4 * 4;
            const uint64_t to = position / kPage * kPage;
            if (to >= punched + kPunchStep) {
                const Clock::time_point punchStart = Clock::now();
                fallocate(m_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(punched),
                          static_cast<off_t>(to - punched));
                m_longestPunch = std::max(m_longestPunch, bench::Seconds(Clock::now() - punchStart));
                punched = to;
            }
        }
        EndRun();
    }

    void CheckWords(uint64_t offset, size_t count)
    {
        uint64_t k = (offset - kHeader) / 4;
        for (size_t i = 0; i < count; ++i, ++k) {
            const uint32_t word = m_buffer[i];
            const uint32_t expected = m_base + static_cast<uint32_t>(k & kCountingMask);
            if (word == expected) {
                EndRun();
                m_lastDisplacement = 0;
                continue;
            }
            ++m_bad;
            const bool counting = (word & ~kCountingMask) == m_base;
            // Displacement of this word's count from its place, in bytes:
            // known modulo 1 GiB, taken within 512 MiB of the displacement
            // of the word before (so that gaps add up past 512 MiB).
            int64_t displacement = 0;
            if (counting) {
                const int64_t before = m_lastDisplacement;
                const uint32_t d = ((word & kCountingMask) - static_cast<uint32_t>(k)
                                    - static_cast<uint32_t>(before / 4)) & kCountingMask;
                displacement = before + 4 * (d > (kCountingMask >> 1) + 1 ? int64_t(d) - int64_t(kCountingMask) - 1
                                                                           : int64_t(d));
                m_lastDisplacement = displacement;
            }
            if (m_bInRun && counting == m_current.counting && displacement == m_current.displacement) {
                ++m_current.words;
                continue;
            }
            EndRun();
            m_bInRun = true;
            m_current = {offset + i * 4, 1, word, expected, counting, displacement};
        }
        m_words += count;
    }

    // A run displaced further than any before is a gap: bytes that never
    // reached the file (the card's losses among them). One displaced by as
    // much as the furthest before follows a misplaced run; any other is
    // misplaced: words of another place of the stream, or foreign words.
    void EndRun()
    {
        if (!m_bInRun)
            return;
        m_bInRun = false;
        if (m_current.counting && m_current.displacement > m_reached) {
            m_reached = m_current.displacement;
            ++m_gapCount;
            if (m_gaps.size() < kReportedRuns)
                m_gaps.push_back(m_current);
        } else if (!m_current.counting || m_current.displacement < m_reached) {
            ++m_misplacedCount;
            if (m_misplaced.size() < kReportedRuns)
                m_misplaced.push_back(m_current);
        }
    }

    const uint32_t m_base;
    const std::function<uint64_t()> m_length;
    const bool m_bFromDisk;
    int m_fd = -1;
    std::vector<uint32_t> m_buffer;
    std::atomic<bool> m_bWriterDone{false};
    std::atomic<uint64_t> m_words{0};
    uint64_t m_bad = 0;
    Run m_current{};
    bool m_bInRun = false;
    int64_t m_reached = 0;           // the largest displacement of a run so far
    int64_t m_lastDisplacement = 0;   // of the last counting word (0: in its place)
    uint64_t m_gapCount = 0;
    uint64_t m_misplacedCount = 0;
    std::vector<Run> m_gaps;         // the first kReportedRuns of each kind
    std::vector<Run> m_misplaced;
    double m_longestPunch = 0;   // seconds
    bool m_bReadFailed = false;
    std::thread m_thread;
};

void PrintRunList(const char* what, uint64_t count, const std::vector<CStreamChecker::Run>& runs)
{
    if (count == 0)
        return;
    std::printf("  %" PRIu64 " %s; the first %zu:\n", count, what, runs.size());
    for (const CStreamChecker::Run& run : runs) {
        std::printf("    at file offset %" PRIu64 " (%.3f GB), %" PRIu64 " words: 0x%08X where 0x%08X belongs",
                    run.offset, static_cast<double>(run.offset) / 1e9, run.words, run.seen, run.expected);
        if (run.counting)
            std::printf(", displaced by %+" PRId64 " bytes", run.displacement);
        std::printf("\n");
    }
}

// The runs of words breaking the count, and what the card's losses account
// for: words the card lost for want of room in its buffer leave a gap,
// after which the file's words are displaced by the bytes lost.
void PrintRuns(const char* stream, const CStreamChecker& checker, uint64_t lostWords)
{
    if (checker.BadWords() == 0)
        return;
    std::printf("stream %s: the file ends displaced by %+" PRId64 " bytes; the card lost %" PRIu64 " bytes%s\n", stream,
                checker.EndDisplacement(), lostWords * 4,
                checker.EndDisplacement() == static_cast<int64_t>(lostWords * 4) ? " (all of it)" : "");
    PrintRunList("gaps (words displaced further than before)", checker.GapCount(), checker.Gaps());
    PrintRunList("misplaced runs (words of another place of the stream, or foreign words)",
                 checker.MisplacedCount(), checker.Misplaced());
}

bool Finished(const std::string& path)
{
    uint8_t header[kHeader] = {};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd >= 0 ? pread(fd, header, sizeof header, 0) : -1;
    if (fd >= 0)
        close(fd);
    return n == static_cast<ssize_t>(kHeader)
           && record::ParseRecordingHeader(header, kHeader).state == record::HeaderState::Finished;
}

} // namespace

int main(int argc, char* argv[])
{
    const uint64_t seconds = argc > 1 && std::strtoull(argv[1], nullptr, 10) > 0 ? std::strtoull(argv[1], nullptr, 10)
                                                                                 : 3600;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = argc > 2 ? argv[2] : (tmp && *tmp ? tmp : "/tmp");
    const uint64_t rate = argc > 3 && strcasecmp(argv[3], "max") != 0 ? std::strtoull(argv[3], nullptr, 10) : 0;
    const bool fromDisk = argc > 4 && std::strcmp(argv[4], "disk") == 0;
    const uint64_t perStream = seconds * kLineBytesPerSecond;
    setenv("VORN_BEEP", "off", 0);

    const std::string directory = bench::MakeDirectory(folder, "vornrecord-soak");
    if (directory.empty())
        return 1;

    CLatestTextDlg dlg;
    g_pMainDlg = &dlg;
    cardsim::SimCardOptions options;
    options.bytesPerSecond = rate;   // 0: unlimited, with back-pressure
    auto card = std::make_shared<cardsim::CSimCard>(options);
    drv::InstallCard(0, card);
    for (plat::EventHandle* event : kSessionEvents)
        *event = plat::CreateEvent(true);
    OpenDevice();
    ResetAmcc();
    CInterruptMonitor monitor;
    g_pIntMonitor = &monitor;
    monitor.Start();

    CMemorySampler sampler;
    sampler.Start();

    uint64_t recorded[2] = {};
    double recordSeconds = 0, startedAt = 0, stoppedAt = 0;
    uint64_t checked[2] = {}, bad[2] = {}, peakDisk = 0;
    double longestPunch = 0;
    bool finished[2] = {}, readFailed = false, diskLimitReached = false;
    std::vector<CMemorySampler::Sample> samples;
    {
        record::CRecordingEngine engine;
        engine.SetDirectory(directory);
        bool running = false;
        const Clock::time_point sessionOpen = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));   // the open session, idle
        const Clock::time_point start = Clock::now();
        startedAt = bench::Seconds(start - sessionOpen);
        engine.OnWrite(dlg, running, {});
        CStreamChecker checkers[2] = {
            {engine.StreamPath(true), 0xA0000000, [&engine] { return engine.m_fileA.Length(); }, fromDisk},
            {engine.StreamPath(false), 0xB0000000, [&engine] { return engine.m_fileB.Length(); }, fromDisk}};
        for (CStreamChecker& checker : checkers)
            checker.Start();
        while (engine.m_fileA.Length() < kHeader + perStream || engine.m_fileB.Length() < kHeader + perStream) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const uint64_t disk = checkers[0].DiskBytes() + checkers[1].DiskBytes();
            peakDisk = std::max(peakDisk, disk);
            if (disk > kDiskLimit) {
                diskLimitReached = true;
                break;
            }
        }
        engine.OnWrite(dlg, running, {});
        engine.m_pRecorder->Join();
        recordSeconds = bench::Seconds(Clock::now() - start);
        stoppedAt = bench::Seconds(Clock::now() - sessionOpen);
        recorded[0] = engine.m_fileA.Length() - kHeader;
        recorded[1] = engine.m_fileB.Length() - kHeader;
        for (int s = 0; s < 2; ++s) {
            checkers[s].Finish();
            checked[s] = checkers[s].Checked();
            bad[s] = checkers[s].BadWords();
            readFailed |= !checkers[s].Opened() || checkers[s].ReadFailed();
        }
        engine.StopForClose();
        sampler.Stop();
        samples = sampler.Samples();
        finished[0] = Finished(engine.StreamPath(true));
        finished[1] = Finished(engine.StreamPath(false));
        PrintRuns("A", checkers[0], card->DroppedWords(0));
        PrintRuns("B", checkers[1], card->DroppedWords(1));
        longestPunch = std::max(checkers[0].LongestPunch(), checkers[1].LongestPunch());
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
    drv::ResetDeviceNamespace();
    g_pMainDlg = nullptr;
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);

    std::printf("line data: %" PRIu64 " s per stream at %s, %.1f MB in all, recorded in %.1f s (%.1f MB/s),"
                " checked from the %s\n",
                seconds, rate ? (std::to_string(rate) + " bytes/s per stream").c_str() : "the unlimited rate",
                static_cast<double>(recorded[0] + recorded[1]) / 1e6, recordSeconds,
                static_cast<double>(recorded[0] + recorded[1]) / 1e6 / recordSeconds,
                fromDisk ? "disk" : "page cache");
    std::printf("words checked while written: A %" PRIu64 ", B %" PRIu64 "; words breaking the run: A %" PRIu64
                ", B %" PRIu64 "; words lost by the card: A %" PRIu64 ", B %" PRIu64 "\n",
                checked[0], checked[1], bad[0], bad[1], dropped[0], dropped[1]);
    std::printf("most disk the two files took at once: %.1f MiB%s; longest hole punch %.0f ms\n", MiB(peakDisk),
                diskLimitReached ? " (over the limit: the recording was stopped there)" : "", longestPunch * 1e3);
    std::printf("error line: \"%s\"\n", dlg.Text(IDC_ERRORLINE).c_str());

    // The recording's samples after its first tenth.
    std::vector<CMemorySampler::Sample> recording;
    for (const CMemorySampler::Sample& s : samples)
        if (s.seconds >= startedAt + (stoppedAt - startedAt) / 10 && s.seconds <= stoppedAt)
            recording.push_back(s);
    if (!samples.empty()) {
        std::printf("resident memory: open session %.1f MiB", MiB(samples.front().resident));
        if (!recording.empty()) {
            const size_t last = recording.size() - 1;
            std::printf("; recording (from its first tenth on, %zu samples) %.1f MiB, middle %.1f MiB, end %.1f MiB;"
                        " growth %+.3f kB/s (least squares) over %.0f s",
                        recording.size(), MiB(recording[0].resident), MiB(recording[last / 2].resident),
                        MiB(recording[last].resident), Slope(recording) / 1000,
                        recording[last].seconds - recording[0].seconds);
        }
        std::printf("\n");
    }
    const bool whole = bad[0] == 0 && bad[1] == 0 && dropped[0] == 0 && dropped[1] == 0 && !readFailed
                       && !diskLimitReached && finished[0] && finished[1]
                       && checked[0] * 4 == recorded[0] && checked[1] * 4 == recorded[1];
    std::printf("%s\n", whole ? "every word in order, nothing lost, both files finished" : "RECORDING BROKEN");
    return whole ? 0 : 1;
}
