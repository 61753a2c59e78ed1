#pragma once
// What the programs' benchmarks share: their arguments (MiB per stream,
// folder), a scratch directory and timing.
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
};

// "<program> [MiB per stream] [folder]"; silent beeps unless VORN_BEEP says
// otherwise.
Arguments ParseArguments(int argc, char* argv[]);

// A fresh directory <folder>/<prefix>-XXXXXX; "" (and a message on standard
// error) when it cannot be made.
std::string MakeDirectory(const std::string& folder, const std::string& prefix);

} // namespace bench
