#pragma once
// How a thread about to sleep on its event may watch for it first, judged
// from what the processors this process may use are doing: the judgement
// behind plat::WatchAllowed (platform/spinwait.h).
//
// Sample: every kPeriod at most, the idle time (idle and waiting for disk)
// of the processors in the process's affinity (/proc/stat) over the time
// since the sample before.
//
// - Spin: at least one processor's worth of the time was idle, and the
//   process may use two processors or more. A spinning watch keeps a
//   processor busy that nobody else wants.
// - Yield: less was idle; a watch gives its processor up on every turn, so
//   that any thread ready to run there, the one waited for or other work,
//   runs at once instead. A place whose yielding watches end in long waits
//   (its processor went to other work for a whole time slice) stops
//   watching by itself (plat::CSpinSite).
// - None: the process may use one processor only.
//
// Spinning watches may use up the idle time they found; if the next verdict
// then falls below Spin, the watches were the cause as likely as anything
// else, so Spin is not believed again at once: the pause grows from one
// period to kMostHoldPeriods, doubling each time a Spin verdict is followed
// at once by a lower one, and falls back to one period after
// kSettledPeriods Spin verdicts in a row.
//
// Where the system's figures cannot be read: Spin where the process may use
// four processors or more, Yield with two or three, None with one.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

namespace plat {

enum class WatchKind { None, Yield, Spin };

class CProcessorGauge {
public:
    static constexpr std::chrono::milliseconds kPeriod{100};
    static constexpr int kMostHoldPeriods = 32;
    static constexpr int kSettledPeriods = 10;

    // The verdict now, sampling first when the last sample is kPeriod old.
    // Thread-safe: one caller samples, the others take the last verdict.
    WatchKind Verdict();

    // The verdict of one sample, taken at now, of allowed processors that
    // were idle for idleProcessors (idle time over the sample's time). Used
    // by Verdict; exposed for tests.
    WatchKind Judge(double idleProcessors, int allowed, std::chrono::steady_clock::time_point now);

    // The verdict without the system's figures, from the allowed processors.
    static WatchKind StaticVerdict(int allowed);

private:
    // Idle ticks of the allowed processors from /proc/stat; false when it
    // cannot be read.
    bool ReadIdleTicks(uint64_t& idleTicks, int& allowed);

    std::atomic<WatchKind> m_verdict{WatchKind::None};
    std::atomic<int64_t> m_nextSampleNs{0};   // steady clock
    std::atomic<bool> m_bSampling{false};     // one caller samples at a time
    // Below: the sampling caller's.
    bool m_bSpin = false;            // the last verdict of Judge was Spin
    bool m_bSampled = false;         // a first sample has been taken
    bool m_bReadable = true;         // /proc/stat could be read
    int m_nHoldPeriods = 1;
    int m_nSpinRun = 0;              // Spin verdicts in a row
    std::chrono::steady_clock::time_point m_heldUntil{};
    std::chrono::steady_clock::time_point m_lastSample{};
    uint64_t m_qwLastIdleTicks = 0;
    std::vector<char> m_text;        // /proc/stat, read into this
};

} // namespace plat
