#pragma once
// A thread that runs one task at a time, handed to it from another thread,
// for work that recurs (a poll's pass every 400 ms): the thread is made
// once, not once per task, which would cost its creation each time.
#include "platform/thread.h"

#include <condition_variable>
#include <functional>
#include <mutex>

namespace plat {

class CTaskThread {
public:
    CTaskThread() = default;
    // Waits for a task under way, then ends the thread.
    ~CTaskThread();
    CTaskThread(const CTaskThread&) = delete;
    CTaskThread& operator=(const CTaskThread&) = delete;

    // Runs task on the thread (made at the first call, at priority); waits
    // first for the task before to end. False, with nothing run, when the
    // thread cannot be made.
    bool Run(std::function<void()> task, ThreadPriority priority);
    // Waits until no task runs (at once if none was handed over).
    void Join();

private:
    uint32_t ThreadBody();

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::function<void()> m_task;   // handed over, not yet taken
    bool m_bBusy = false;           // a task is handed over or running
    bool m_bQuit = false;
    CThread m_thread;
};

} // namespace plat
