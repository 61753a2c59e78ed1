#pragma once
// Which way the player runs its next run of blocks: with its stager (the
// reads and copies on a thread of their own, one block ahead of the sends)
// or on the one thread that sends them. Which is faster depends on the
// machine of the moment: the stager wins while each thread has a processor
// to itself, and loses badly once they have to take turns (other work on
// the machine), or when the card itself reads each block's bytes (the
// simulated card writing what it plays) and must fetch them from the
// stager's processor.
//
// So a run goes the way with the shorter time per block: the way in use
// keeps a moving average of its recent runs, and now and then the other way
// is tried again (a probe), its figure then that try's alone. A probe that
// loses costs its runs at the slower way's pace, which under a busy machine
// is many times the faster one's: so each probe that loses doubles the
// runs to the next one, from kProbeEvery up to kProbeEveryMost, and one
// that wins brings them back to kProbeEvery. A run that goes another way
// than the run before is not counted: it wakes the way up (a stager that
// has gone to sleep, caches filled from the file), and would make it look
// slower than it is. A probe and the first timing of each way are
// therefore two runs, of which the second counts. The stager is timed
// first.
#include <chrono>
#include <cstdint>

namespace replay {

class CRunPace {
public:
    // Runs from one probe to the next, the probe's two included.
    static constexpr uint32_t kProbeEvery = 32;
    static constexpr uint32_t kProbeEveryMost = 1024;

    // Whether the next run goes through the stager.
    bool NextStaged() const;
    // A run that went that way took perBlock for each of its blocks.
    void Ran(bool staged, std::chrono::nanoseconds perBlock);

private:
    // Each way's time per block; 0 until it has been timed.
    double m_perBlockNs[2] = {0, 0};   // [0] one thread, [1] staged
    uint32_t m_probeEvery = kProbeEvery;
    uint32_t m_sinceProbe = 0;   // runs since the last probe was counted
    bool m_bLastStaged = false;
    bool m_bAnyRun = false;
};

} // namespace replay
