#include "vorntool/tests/dablindecoder.h"

#include "vorntool/tests/toolrunner.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

namespace vorntooltest {

namespace {

constexpr unsigned kRate = 48000;
constexpr size_t kStereoFloat = 8;   // bytes per sample pair
constexpr double kToleranceHz = 3.0;
constexpr int kLongestRunMs = 15000;

// PCM bytes for seconds of play, with the decoder's start.
uintmax_t Enough(double seconds)
{
    return static_cast<uintmax_t>((seconds + 0.3) * kRate * kStereoFloat);
}

} // namespace

void DecodeWithDablin(const std::string& dablin, std::vector<DablinJob>& jobs, const std::string& folder,
                      double seconds)
{
    std::vector<pid_t> pids;
    std::vector<std::string> pcmPaths, logPaths;
    for (size_t i = 0; i < jobs.size(); ++i) {
        pcmPaths.push_back(folder + "/pcm" + std::to_string(i));
        logPaths.push_back(folder + "/log" + std::to_string(i));
        pids.push_back(Start(dablin, jobs[i].arguments, pcmPaths[i], logPaths[i]));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongestRunMs);
    const auto allDone = [&] {
        for (const std::string& path : pcmPaths) {
            std::error_code ignored;
            if (std::filesystem::file_size(path, ignored) < Enough(seconds))
                return false;
        }
        return true;
    };
    while (!allDone() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (pid_t pid : pids)
        Stop(pid);
    for (size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].pcm = ReadFile(pcmPaths[i]);
        const std::vector<uint8_t> log = ReadFile(logPaths[i]);
        jobs[i].log.assign(log.begin(), log.end());
    }
}

double ToneFrequency(const std::vector<uint8_t>& pcm)
{
    const size_t pairs = pcm.size() / kStereoFloat;
    const size_t skip = kRate / 4;
    if (pairs <= skip + kRate)
        return 0;
    size_t crossings = 0;
    float previous = 0;
    for (size_t i = skip; i < pairs; ++i) {
        float left;
        std::memcpy(&left, pcm.data() + i * kStereoFloat, sizeof left);
        if (i > skip && previous < 0 && left >= 0)
            ++crossings;
        previous = left;
    }
    return crossings / (static_cast<double>(pairs - skip) / kRate);
}

::testing::AssertionResult PlayedItsTone(const DablinJob& job, double seconds, const std::string& ensemble)
{
    if (job.pcm.size() < Enough(seconds))
        return ::testing::AssertionFailure() << job.label << ": " << job.pcm.size() << " bytes of PCM, fewer than "
                                             << Enough(seconds) << "\n" << job.log;
    const double hz = ToneFrequency(job.pcm);
    if (std::fabs(hz - job.hz) > kToleranceHz)
        return ::testing::AssertionFailure() << job.label << ": a tone of " << hz << " Hz, not " << job.hz << "\n"
                                             << job.log;
    // dablin names the ensemble and the service it plays on standard error.
    if (job.log.find(job.label) == std::string::npos || job.log.find(ensemble) == std::string::npos)
        return ::testing::AssertionFailure() << job.label << ": dablin did not name \"" << job.label << "\" in \""
                                             << ensemble << "\"\n" << job.log;
    return ::testing::AssertionSuccess();
}

std::vector<DablinJob> TestEnsembleJobs(const std::string& eti)
{
    std::vector<DablinJob> jobs(2);
    jobs[0].arguments = {"-p", "-1", eti};
    jobs[0].hz = 440;
    jobs[0].label = "Tone 440";
    jobs[1].arguments = {"-p", "-s", "0xE102", eti};
    jobs[1].hz = 1000;
    jobs[1].label = "Tone 1000";
    return jobs;
}

} // namespace vorntooltest
