// vorntool beside the plain operations it stands in for, on a full test
// ensemble (nine services; its 6 s file repeated, as the simulated card
// repeats an input file):
//   check   against plain 64 KiB reads of the same recording (page cache);
//   import  against cp of the same ETI file, and against cp followed by an
//           fsync of the copy (what vorntool does to its outputs before it
//           names them);
//   export  against cp of the same recording, and cp with the fsync;
//   make-eti of 60 s against the same request with the audio encoder run
//           for every frame, as make-eti made its files before it repeated
//           each tone's encoded period.
// The sides of each comparison run interleaved, five times each, so that a
// change in the machine's load or in the pages the kernel hands out falls
// on both. The figures are MB/s (make-eti: seconds), median with minimum
// and maximum, and the ratio of the medians. The load average is printed
// before and after: the figures mean most on an idle machine. For check,
// the processor time of each side (user and system, all threads, from
// getrusage) is printed too, in seconds per GiB.
//
//   vorntool_bench [MiB, default 1024] [folder, default $TMPDIR or /tmp] [check]
// With "check" only the check comparison runs.
#include "dab/eti.h"
#include "dab/recordingfile.h"
#include "dab/testensemblefile.h"
#include "record/recordheader.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kPlainRead = 64 * 1024;
constexpr int kRuns = 5;

std::string LoadAverage()
{
    std::ifstream load("/proc/loadavg");
    std::string text;
    std::getline(load, text);
    return text;
}

double TimeOf(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// The processor time of this process so far, user and system.
void ProcessorTime(double* user, double* system)
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    *user = TimeOf(usage.ru_utime);
    *system = TimeOf(usage.ru_stime);
}

// Into a buffer that starts on a page, as the file's pages do: the
// kernel's copy runs at its best so.
bool PlainRead(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    void* buffer = std::aligned_alloc(4096, kPlainRead);
    while (read(fd, buffer, kPlainRead) > 0) {
    }
    std::free(buffer);
    close(fd);
    return true;
}

// cp FROM TO as a shell runs it; with sync, the copy is then flushed to disk.
bool Copy(const std::string& from, const std::string& to, bool sync)
{
    const char* argv[] = {"cp", from.c_str(), to.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    if (!sync)
        return true;
    const int fd = open(to.c_str(), O_WRONLY);
    const bool ok = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

struct Figures {
    double median, low, high;
};

Figures Summary(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

// One side of a comparison: its name and its times.
struct Side {
    const char* name;
    std::function<bool()> work;
    std::function<void()> after;   // removes what the run made
    std::vector<double> seconds;
    std::vector<double> user {}, system {};   // processor time of each run
};

void Run(Side& side)
{
    double user0 = 0, system0 = 0, user1 = 0, system1 = 0;
    ProcessorTime(&user0, &system0);
    const Clock::time_point start = Clock::now();
    if (!side.work()) {
        std::fprintf(stderr, "vorntool_bench: a run failed\n");
        std::exit(2);
    }
    side.seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    ProcessorTime(&user1, &system1);
    side.user.push_back(user1 - user0);
    side.system.push_back(system1 - system0);
}

// Runs the sides in turn, kRuns rounds.
void Interleave(std::vector<Side>& sides)
{
    for (int run = 0; run < kRuns; ++run)
        for (Side& side : sides) {
            Run(side);
            if (side.after)
                side.after();
        }
}

// Median user and system seconds per GiB of each side.
void PrintProcessorTime(const std::vector<Side>& sides, uint64_t bytes)
{
    const double gib = static_cast<double>(bytes) / (1ull << 30);
    for (const Side& side : sides)
        std::printf("  %-22s user %.3f s, system %.3f s per GiB\n", side.name, Summary(side.user).median / gib,
                    Summary(side.system).median / gib);
}

void PrintRates(const std::vector<Side>& sides, uint64_t bytes, const char* goal)
{
    std::vector<double> medians;
    for (const Side& side : sides) {
        std::vector<double> rates;
        for (double s : side.seconds)
            rates.push_back(bytes / s / 1e6);
        const Figures f = Summary(rates);
        medians.push_back(f.median);
        std::printf("  %-22s %7.0f MB/s (min %.0f, max %.0f)\n", side.name, f.median, f.low, f.high);
    }
    for (size_t i = 1; i < sides.size(); ++i)
        std::printf("  ratio %s / %s: %.2f\n", sides[0].name, sides[i].name, medians[0] / medians[i]);
    std::printf("  (goal: %s)\n", goal);
}

void Remove(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

} // namespace

int main(int argc, char** argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = argc > 2 ? argv[2] : (tmp && *tmp ? tmp : "/tmp");
    const std::string period = folder + "/vorntool_bench_period.eti";
    const std::string eti = folder + "/vorntool_bench.eti";
    const std::string recording = folder + "/vorntool_bench.vrn";
    const std::string out = folder + "/vorntool_bench_out";
    const bool checkOnly = argc > 3 && std::string(argv[3]) == "check";
    std::printf("load average before: %s\n", LoadAverage().c_str());

    dab::TestEnsembleRequest request;
    request.label = "VORN TEST";
    // A full ensemble: nine services fill the 864 CU of the frames, so the
    // main stream CRC covers 3552 of every 6144 bytes.
    for (unsigned i = 0; i < 9; ++i)
        request.services.push_back({"Tone " + std::to_string(300 + 100 * i), 300 + 100 * i});
    request.frames = 250;
    dab::FileError error;
    if (!dab::MakeTestEnsemble(request, period, &error)) {
        std::fprintf(stderr, "%s: %s\n", error.path.c_str(), error.reason.c_str());
        return 2;
    }
    std::vector<uint8_t> frames(request.frames * dab::kEtiFrameSize);
    std::ifstream(period, std::ios::binary)
        .read(reinterpret_cast<char*>(frames.data()), static_cast<std::streamsize>(frames.size()));
    {
        std::vector<uint8_t> header(record::kHeaderSize);
        record::FormatStartFields(header.data(), 133000000000000000ull);
        record::FormatClosingFields(header.data(), 133000000000000000ull + 36000000000ull);
        std::ofstream plain(eti, std::ios::binary | std::ios::trunc);
        std::ofstream rec(recording, std::ios::binary | std::ios::trunc);
        rec.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
        for (uint64_t written = 0; written < (mib << 20); written += frames.size()) {
            plain.write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(frames.size()));
            rec.write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(frames.size()));
        }
    }
    const uint64_t etiBytes = std::filesystem::file_size(eti);
    const uint64_t recordingBytes = std::filesystem::file_size(recording);
    PlainRead(eti);   // both into the page cache
    PlainRead(recording);
    std::printf("files: %llu-byte ETI file, %llu-byte recording\n", static_cast<unsigned long long>(etiBytes),
                static_cast<unsigned long long>(recordingBytes));

    bool whole = true;
    std::vector<Side> check{
        {"vorntool check", [&] {
             dab::CheckReport report;
             const bool ok = dab::CheckFile(recording, &report, &error);
             whole = whole && report.Whole();
             return ok;
         }, {}, {}},
        {"plain 64 KiB reads", [&] { return PlainRead(recording); }, {}, {}},
    };
    const std::string outEti = out + ".eti";
    const std::string outRec = out + ".vrn";
    std::vector<Side> import{
        {"vorntool import", [&] {
             dab::ImportResult result;
             return dab::ImportEti(eti, outRec, &result, &error);
         }, [&] { Remove(outRec); }, {}},
        {"cp", [&] { return Copy(eti, outRec, false); }, [&] { Remove(outRec); }, {}},
        {"cp and fsync", [&] { return Copy(eti, outRec, true); }, [&] { Remove(outRec); }, {}},
    };
    std::vector<Side> exported{
        {"vorntool export", [&] {
             dab::ExportResult result;
             return dab::ExportEti(recording, outEti, dab::EtiFileForm::Raw, &result, &error);
         }, [&] { Remove(outEti); }, {}},
        {"cp", [&] { return Copy(recording, outEti, false); }, [&] { Remove(outEti); }, {}},
        {"cp and fsync", [&] { return Copy(recording, outEti, true); }, [&] { Remove(outEti); }, {}},
    };
    dab::TestEnsembleRequest minute = request;
    minute.frames = 2500;   // 60 s
    dab::TestEnsembleRequest everyFrame = minute;
    everyFrame.encodeEveryFrame = true;
    std::vector<Side> make{
        {"make-eti", [&] { return dab::MakeTestEnsemble(minute, outEti, &error); }, [&] { Remove(outEti); }, {}},
        {"every frame encoded", [&] { return dab::MakeTestEnsemble(everyFrame, outEti, &error); },
         [&] { Remove(outEti); }, {}},
    };
    Interleave(check);
    if (!checkOnly) {
        Interleave(import);
        Interleave(exported);
        Interleave(make);
    }
    Remove(period);
    Remove(eti);
    Remove(recording);

    std::printf("check of the recording (check says %s):\n", whole ? "whole" : "NOT WHOLE");
    PrintRates(check, recordingBytes, "check / reads 0.8 or more");
    PrintProcessorTime(check, recordingBytes);
    if (checkOnly) {
        std::printf("load average after: %s\n", LoadAverage().c_str());
        return whole ? 0 : 1;
    }
    std::printf("import of the ETI file:\n");
    PrintRates(import, etiBytes, "import / cp 0.8 or more");
    std::printf("export of the recording:\n");
    PrintRates(exported, recordingBytes, "export / cp 0.8 or more");
    std::printf("make-eti, 60 s of nine services:\n");
    const Figures fast = Summary(make[0].seconds);
    const Figures slow = Summary(make[1].seconds);
    std::printf("  %-22s %7.3f s (min %.3f, max %.3f)\n", make[0].name, fast.median, fast.low, fast.high);
    std::printf("  %-22s %7.3f s (min %.3f, max %.3f)\n", make[1].name, slow.median, slow.low, slow.high);
    std::printf("  speed-up: %.1f (goal: 10 or more)\n", slow.median / fast.median);
    std::printf("load average after: %s\n", LoadAverage().c_str());
    return whole ? 0 : 1;
}
