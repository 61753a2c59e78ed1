#pragma once
// Worker threads with the four priorities the programs use. Priorities are
// best effort on Linux (a per-thread nice value where the system allows it);
// a refusal is never a failure.
#include <cstdint>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace plat {

enum class ThreadPriority { Lowest, Normal, AboveNormal, Highest };

class CThread {
public:
    CThread() = default;
    ~CThread();  // joins a thread that is still running
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Starts body on a new thread at the given priority; false if the system
    // cannot create a thread (last error set). A name (at most 15 characters
    // are kept) is what the system's tools (top -H, perf, /proc) show for
    // the thread.
    bool Start(std::function<uint32_t()> body, ThreadPriority priority, const char* name = nullptr);
    void Join();
    bool Running() const;      // started and not yet joined
    uint32_t ExitCode() const; // the body's result once joined
    // The priority the thread asked for and whether the system granted it.
    ThreadPriority Priority() const { return m_priority; }
    bool PriorityGranted() const { return m_bPriorityGranted.load(); }

private:
    std::thread m_thread;
    uint32_t m_exitCode = 0;
    ThreadPriority m_priority = ThreadPriority::Normal;
    std::atomic<bool> m_bPriorityGranted{false};  // set by the thread itself once running
};

// Lets another thread that is ready run on this processor (sched_yield).
void YieldProcessor();

// Applies a priority to the calling thread; returns false if refused.
bool SetCurrentThreadPriority(ThreadPriority priority);

// Names the calling thread for the system's tools (15 characters kept).
void SetCurrentThreadName(const char* name);

// A thread about to sleep on something another thread does within a few
// microseconds (a DMA completion relayed, the next block stored) watches for
// it a moment first, so that it is taken without a sleep and without the
// other thread's wake-up call. Where the process may run on at least four
// processors (ShortSpinPays) the watch spins for up to 50 us, the other
// thread running elsewhere; with fewer it yields its processor for up to
// 20 us, so that the other thread (often woken onto this very processor)
// runs meanwhile instead of being kept from it.
bool ShortSpinPays();
std::chrono::microseconds ShortWatchTime();

// One turn of a spinning watch: tells the processor that the thread spins.
inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Watches until done() holds (true) or the clock reaches end (false).
template <typename Done>
bool WatchUntil(const Done& done, std::chrono::steady_clock::time_point end)
{
    const bool spin = ShortSpinPays();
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
