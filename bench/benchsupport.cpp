#include "bench/benchsupport.h"

#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace bench {

namespace {

double Seconds(const timeval& tv)
{
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

// Reads a small /proc file whole; "" when it cannot be read.
std::string ReadSmallFile(const std::string& path)
{
    std::ifstream in(path);
    std::string text;
    std::getline(in, text, '\0');
    return text;
}

} // namespace

Arguments ParseArguments(int argc, char* argv[])
{
    Arguments args;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--route" && i + 1 < argc)
            args.route = argv[++i];
        else if (argument.rfind("--route=", 0) == 0)
            args.route = argument.substr(8);
        else if (argument == "--busy" && i + 1 < argc)
            args.busyLoops = std::max(0, std::atoi(argv[++i]));
        else if (argument.rfind("--busy=", 0) == 0)
            args.busyLoops = std::max(0, std::atoi(argument.c_str() + 7));
        else
            positional.push_back(argument);
    }
    if (args.route != "sim" && args.route != "vfio-sim") {
        std::fprintf(stderr, "%s: --route takes sim or vfio-sim, not \"%s\"\n", argv[0], args.route.c_str());
        std::exit(2);
    }
    setenv("VORN_CARD_ROUTE", args.route.c_str(), 1);
    if (!positional.empty()) {
        const uint64_t mib = std::strtoull(positional[0].c_str(), nullptr, 10);
        if (mib > 0)
            args.volume = mib << 20;
    }
    const char* tmp = std::getenv("TMPDIR");
    args.folder = positional.size() > 1 ? positional[1] : (tmp && *tmp ? tmp : "/tmp");
    if (positional.size() > 2)
        args.runs = std::max(1, std::atoi(positional[2].c_str()));
    setenv("VORN_BEEP", "off", 0);
    std::printf("card route: %s\n", args.route.c_str());
    return args;
}

std::string MakeDirectory(const std::string& folder, const std::string& prefix)
{
    std::string pattern = folder + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "cannot make a directory in %s: %s\n", folder.c_str(), std::strerror(errno));
        return {};
    }
    return pattern;
}

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

std::map<pid_t, ThreadSample> SampleThreads()
{
    std::map<pid_t, ThreadSample> threads;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return threads;
    while (const dirent* entry = readdir(dir)) {
        const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (tid <= 0)
            continue;
        const std::string base = std::string("/proc/self/task/") + entry->d_name;
        ThreadSample sample;
        sample.name = ReadSmallFile(base + "/comm");
        if (!sample.name.empty() && sample.name.back() == '\n')
            sample.name.pop_back();
        // schedstat: nanoseconds on a processor, nanoseconds waiting for one, timeslices.
        unsigned long long runNs = 0, delayNs = 0;
        if (std::sscanf(ReadSmallFile(base + "/schedstat").c_str(), "%llu %llu", &runNs, &delayNs) != 2)
            continue;
        sample.times.cpu = static_cast<double>(runNs) / 1e9;
        sample.times.runDelay = static_cast<double>(delayNs) / 1e9;
        threads[tid] = sample;
    }
    closedir(dir);
    return threads;
}

std::map<std::string, ThreadTimes> ThreadsBetween(const std::map<pid_t, ThreadSample>& before,
                                                  const std::map<pid_t, ThreadSample>& after)
{
    std::map<std::string, ThreadTimes> byName;
    for (const auto& [tid, sample] : after) {
        ThreadTimes times = sample.times;
        const auto earlier = before.find(tid);
        if (earlier != before.end() && earlier->second.name == sample.name) {
            times.cpu -= earlier->second.times.cpu;
            times.runDelay -= earlier->second.times.runDelay;
        }
        ThreadTimes& sum = byName[sample.name];
        sum.cpu += times.cpu;
        sum.runDelay += times.runDelay;
    }
    return byName;
}

std::string FormatThreads(const std::map<std::string, ThreadTimes>& threads, double gigabytes)
{
    std::vector<std::pair<std::string, ThreadTimes>> sorted(threads.begin(), threads.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second.cpu > b.second.cpu; });
    std::string text;
    for (const auto& [name, times] : sorted) {
        if (times.cpu < 0.0005 * gigabytes && times.runDelay < 0.0005 * gigabytes)
            continue;
        char item[96];
        std::snprintf(item, sizeof item, "%s%s %.3f (wait %.3f)", text.empty() ? "" : ", ", name.c_str(),
                      times.cpu / gigabytes, times.runDelay / gigabytes);
        text += item;
    }
    return text;
}

CBusyLoops::CBusyLoops(int count)
{
    const pid_t parent = getpid();
    for (int i = 0; i < count; ++i) {
        const pid_t child = fork();
        if (child == 0) {
            // Ends with the benchmark, however the benchmark ends.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(0);
            volatile uint64_t turns = 0;
            for (;;)
                turns = turns + 1;
        }
        if (child > 0)
            m_children.push_back(child);
        else
            std::fprintf(stderr, "cannot start a busy loop: %s\n", std::strerror(errno));
    }
}

CBusyLoops::~CBusyLoops()
{
    for (pid_t child : m_children)
        kill(child, SIGKILL);
    for (pid_t child : m_children)
        waitpid(child, nullptr, 0);
}

std::string AllowedProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return "?";
    std::string text;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set))
            continue;
        int last = cpu;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set))
            ++last;
        text += (text.empty() ? "" : ",") + std::to_string(cpu) + (last > cpu ? "-" + std::to_string(last) : "");
        cpu = last;
    }
    return text + " (" + std::to_string(CPU_COUNT(&set)) + ")";
}

std::string Spread(std::vector<double> values, const char* format)
{
    if (values.empty())
        return "-";
    std::sort(values.begin(), values.end());
    char text[128];
    std::snprintf(text, sizeof text, format, values[values.size() / 2], values.front(), values.back());
    return text;
}

} // namespace bench
