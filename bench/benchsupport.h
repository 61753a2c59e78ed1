#pragma once
// What the programs' benchmarks share: their arguments (MiB per stream,
// folder, runs, the card route), a scratch directory and timing.
#include <chrono>
#include <cstdint>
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
};

// "<program> [--route sim|vfio-sim] [MiB per stream] [folder] [runs]"; the
// route goes to VORN_CARD_ROUTE; silent beeps unless VORN_BEEP says
// otherwise. Exits with a message for another route.
Arguments ParseArguments(int argc, char* argv[]);

// A fresh directory <folder>/<prefix>-XXXXXX; "" (and a message on standard
// error) when it cannot be made.
std::string MakeDirectory(const std::string& folder, const std::string& prefix);

} // namespace bench
