#pragma once
// Worker threads with the four priorities the programs use. Priorities are
// best effort on Linux (a per-thread nice value where the system allows it);
// a refusal is never a failure.
#include <cstdint>
#include <atomic>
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

// Processors the calling thread may run on (its affinity), read once.
int AllowedProcessorCount();

// One turn of a spinning watch: tells the processor that the thread spins.
inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace plat
