// The rate of vorntool's check against plain reads of the same file: a
// recording of a full test ensemble (nine services; its 6 s file repeated,
// as the simulated card repeats an input file) is read with one read per
// 64 KiB, and checked
// with the library's CheckFile, five times each, from the page cache. The
// figures are MB/s, median with minimum and maximum, and the ratio of the
// medians (check / read). The machine's load is printed first: the figures
// mean something only on an idle machine.
//
//   vorntool_bench [MiB, default 1024] [folder, default $TMPDIR or /tmp]
#include "dab/recordingfile.h"
#include "dab/testensemblefile.h"
#include "record/recordheader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kPlainRead = 64 * 1024;
constexpr int kRuns = 5;

double PlainRead(const std::string& path, uint64_t* bytes)
{
    const int fd = open(path.c_str(), O_RDONLY);
    std::vector<uint8_t> buffer(kPlainRead);
    *bytes = 0;
    const Clock::time_point start = Clock::now();
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        *bytes += static_cast<uint64_t>(n);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    close(fd);
    return seconds;
}

struct Figures {
    double median, low, high;
};

Figures Summary(std::vector<double> rates)
{
    std::sort(rates.begin(), rates.end());
    return {rates[rates.size() / 2], rates.front(), rates.back()};
}

} // namespace

int main(int argc, char** argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = argc > 2 ? argv[2] : (tmp && *tmp ? tmp : "/tmp");
    const std::string eti = folder + "/vorntool_bench.eti";
    const std::string path = folder + "/vorntool_bench.vrn";

    std::ifstream load("/proc/loadavg");
    std::string loadavg;
    std::getline(load, loadavg);
    std::printf("load average: %s\n", loadavg.c_str());

    dab::TestEnsembleRequest request;
    request.label = "VORN TEST";
    // A full ensemble: nine services fill the 864 CU of the frames, so the
    // main stream CRC covers 3552 of every 6144 bytes.
    for (unsigned i = 0; i < 9; ++i)
        request.services.push_back({"Tone " + std::to_string(300 + 100 * i), 300 + 100 * i});
    request.frames = 250;
    dab::FileError error;
    if (!dab::MakeTestEnsemble(request, eti, &error)) {
        std::fprintf(stderr, "%s: %s\n", error.path.c_str(), error.reason.c_str());
        return 2;
    }
    std::vector<uint8_t> period(request.frames * 6144);
    {
        std::ifstream in(eti, std::ios::binary);
        in.read(reinterpret_cast<char*>(period.data()), static_cast<std::streamsize>(period.size()));
    }
    {
        std::vector<uint8_t> header(record::kHeaderSize);
        record::FormatStartFields(header.data(), 133000000000000000ull);
        record::FormatClosingFields(header.data(), 133000000000000000ull + 36000000000ull);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
        for (uint64_t written = 0; written < (mib << 20); written += period.size())
            out.write(reinterpret_cast<const char*>(period.data()), static_cast<std::streamsize>(period.size()));
    }
    uint64_t bytes = 0;
    PlainRead(path, &bytes);   // into the page cache

    std::vector<double> plain, check;
    uint64_t frames = 0;
    bool whole = true;
    for (int run = 0; run < kRuns; ++run) {
        plain.push_back(bytes / PlainRead(path, &bytes) / 1e6);
        dab::CheckReport report;
        const Clock::time_point start = Clock::now();
        if (!dab::CheckFile(path, &report, &error)) {
            std::fprintf(stderr, "%s: %s\n", error.path.c_str(), error.reason.c_str());
            return 2;
        }
        check.push_back(bytes / std::chrono::duration<double>(Clock::now() - start).count() / 1e6);
        frames = report.eti.frames;
        whole = whole && report.Whole();
    }
    std::filesystem::remove(path);
    std::filesystem::remove(eti);

    const Figures p = Summary(plain);
    const Figures c = Summary(check);
    std::printf("file: %llu bytes, %llu ETI frames, check says %s\n", static_cast<unsigned long long>(bytes),
                static_cast<unsigned long long>(frames), whole ? "whole" : "NOT WHOLE");
    std::printf("plain 64 KiB reads: %8.0f MB/s (min %.0f, max %.0f)\n", p.median, p.low, p.high);
    std::printf("vorntool check:     %8.0f MB/s (min %.0f, max %.0f)\n", c.median, c.low, c.high);
    std::printf("ratio check / read: %.2f (goal 0.5 or more)\n", c.median / p.median);
    return whole ? 0 : 1;
}
