#pragma once
// Watching before a sleep, only where it pays.
//
// A thread about to sleep on something another thread does within a few
// microseconds (a DMA completion relayed, the next block stored) may watch
// for it a moment first: taken while watching, it costs neither thread a
// sleep and a wake-up call, which on a virtual machine are the dearer part
// of a hand-off (an inter-processor interrupt and a scheduler round each).
// A watch pays only under two conditions:
//
// - The processors allow it (WatchAllowed, sampled at most every 100 ms by
//   CProcessorGauge, platform/processorgauge.h): a watch spins only while
//   at least one processor's worth of time is idle; otherwise it yields its
//   processor on every turn, so that it never keeps a ready thread from
//   running; with one processor it does not happen.
// - The wait is often short: each place that waits (CSpinSite) keeps a
//   moving average of the share of its waits that ended within
//   kLongestWatch, and watches (for kLongestWatch spinning, for
//   kLongestYieldingWatch yielding: a yield that lets one of this
//   process's other threads run costs that thread a round of the
//   scheduler) only while at least half of them did. A place whose waits
//   are long (at the card's line rate a report or a block is milliseconds
//   away) does not watch at all; one whose waits are short at times and
//   long at others (a stager between runs of blocks) still does.
#include "platform/processorgauge.h"
#include "platform/thread.h"

#include <chrono>
#include <cstdint>

namespace plat {

constexpr std::chrono::microseconds kLongestWatch{50};
constexpr std::chrono::microseconds kLongestYieldingWatch{20};

// How a watch may go now (see above).
WatchKind WatchAllowed();

// One watch: how, and for how long at most.
struct Watch {
    WatchKind kind = WatchKind::None;
    std::chrono::nanoseconds time{0};
};

// The waits of one place in the code: a thread that waits there again and
// again for the same kind of event. Used by one thread at a time.
class CSpinSite {
public:
    // The watch of the next wait here: none when the processors do not
    // allow one or the waits here are too long to pay.
    Watch Next() const { return For(WatchAllowed()); }
    // The same where the processors allow `allowed`.
    Watch For(WatchKind allowed) const;
    // A wait here that did not find its event at once lasted this long,
    // watched or slept, until its event came (or its time limit).
    void Waited(std::chrono::nanoseconds waited);

private:
    // Moving average (1/8 weight) of how many waits here ended within
    // kLongestWatch, in 1/1024: the share that a watch would have taken.
    // Starts at all of them, so that a watch is tried.
    int32_t m_nShortShare = 1024;
};

// Watches from start until done() holds (true) or the watch's time is up
// (false): spinning, telling the processor so on every turn, or yielding
// the processor on every turn. A watch of kind None returns done() at once.
template <typename Done>
bool WatchUntil(const Watch& watch, const Done& done, std::chrono::steady_clock::time_point start)
{
    if (watch.kind == WatchKind::None || watch.time.count() <= 0)
        return done();
    const auto end = start + watch.time;
    const bool spin = watch.kind == WatchKind::Spin;
    for (unsigned turn = 1;; ++turn) {
        if (done())
            return true;
        if (spin)
            CpuRelax();
        else
            YieldProcessor();
        // The clock is read on every yield, every 64th pause.
        if ((!spin || turn % 64 == 0) && std::chrono::steady_clock::now() >= end)
            return done();
    }
}

} // namespace plat
