#pragma once
// What the programs' benchmarks share: their arguments (MiB per stream,
// folder, runs, the card route, busy loops), a scratch directory, timing, processor time
// (the process's and each thread's), busy loops that load the processors the
// benchmark may use, and the spread of a run's figures.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

struct Arguments {
    uint64_t volume = uint64_t(256) << 20;  // bytes per stream
    std::string folder;                     // $TMPDIR, else /tmp
    int runs = 1;
    // How the driver reaches the simulated card: "sim" (on the driver's own
    // bus) or "vfio-sim" (behind the simulated VFIO kernel).
    std::string route = "sim";
    int busyLoops = 0;                      // --busy N
};

// "<program> [--route sim|vfio-sim] [--busy N] [MiB per stream] [folder]
// [runs]"; the route goes to VORN_CARD_ROUTE; silent beeps unless VORN_BEEP
// says otherwise. --busy N starts N busy loops for the whole benchmark
// (BusyLoops). Exits with a message for another route.
Arguments ParseArguments(int argc, char* argv[]);

// A fresh directory <folder>/<prefix>-XXXXXX; "" (and a message on standard
// error) when it cannot be made.
std::string MakeDirectory(const std::string& folder, const std::string& prefix);

// Processor time (user + system) of the whole process so far, in seconds:
// every thread, those that have ended included.
double ProcessCpuSeconds();

// What one thread took: processor time, and time it was ready to run but
// waited for a processor (the scheduler's run delay), in seconds.
struct ThreadTimes {
    double cpu = 0;
    double runDelay = 0;
};
struct ThreadSample {
    std::string name;
    ThreadTimes times;
};
// The live threads of the process by thread id (from /proc/self/task).
std::map<pid_t, ThreadSample> SampleThreads();
// What the threads took between two samples, summed by thread name; a
// thread born in between counts from 0. Threads that ended in between are
// not in the later sample: take it before the engine stops.
std::map<std::string, ThreadTimes> ThreadsBetween(const std::map<pid_t, ThreadSample>& before,
                                                  const std::map<pid_t, ThreadSample>& after);
// "name 0.123 (wait 0.004), ..." in seconds per gigabyte of gigabytes moved.
std::string FormatThreads(const std::map<std::string, ThreadTimes>& threads, double gigabytes);

// N child processes that each spin without end on the processors the
// benchmark may use (its affinity), at normal priority, until the object is
// destroyed: the machine of a busy server. Their processor time is not the
// benchmark's.
class CBusyLoops {
public:
    explicit CBusyLoops(int count);
    ~CBusyLoops();
    CBusyLoops(const CBusyLoops&) = delete;
    CBusyLoops& operator=(const CBusyLoops&) = delete;

private:
    std::vector<pid_t> m_children;
};

// The processors the benchmark may use (its affinity), e.g. "0-3 (4)".
std::string AllowedProcessors();

// "median (least-greatest)" of values, each printed with format's three
// conversions; "-" for none.
std::string Spread(std::vector<double> values, const char* format);

} // namespace bench
