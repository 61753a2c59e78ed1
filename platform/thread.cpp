// Threads on std::thread. The priority is the nice value of the thread itself
// (Linux keeps one per thread: setpriority on the thread id). Raising the
// priority above normal needs CAP_SYS_NICE or a fitting RLIMIT_NICE; without
// it the thread runs at the nice value it inherited, which is not an error.
#include "platform/thread.h"

#include "platform/lasterror.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

namespace plat {

namespace {

int NiceValue(ThreadPriority priority)
{
    switch (priority) {
    case ThreadPriority::Lowest: return 10;
    case ThreadPriority::Normal: return 0;
    case ThreadPriority::AboveNormal: return -5;
    case ThreadPriority::Highest: return -10;
    }
    return 0;
}

} // namespace

int AllowedProcessorCount()
{
    static const int count = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
    }();
    return count;
}

void YieldProcessor()
{
    sched_yield();
}

bool SetCurrentThreadPriority(ThreadPriority priority)
{
    const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, tid, NiceValue(priority)) == 0;
}

void SetCurrentThreadName(const char* name)
{
    if (name == nullptr || *name == 0)
        return;
    char shortName[16] = {};
    std::strncpy(shortName, name, sizeof shortName - 1);
    pthread_setname_np(pthread_self(), shortName);
}

CThread::~CThread()
{
    Join();
}

bool CThread::Start(std::function<uint32_t()> body, ThreadPriority priority, const char* name)
{
    if (m_thread.joinable() || !body) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    m_priority = priority;
    m_exitCode = 0;
    m_bPriorityGranted = false;
    // std::thread reports a failed creation only by throwing; turn that into
    // the usual false plus last error.
    try {
        m_thread = std::thread([this, body = std::move(body), priority, name = std::string(name ? name : "")] {
            SetCurrentThreadName(name.c_str());
            m_bPriorityGranted = SetCurrentThreadPriority(priority);
            m_exitCode = body();
        });
    } catch (const std::system_error& error) {
        SetLastError(static_cast<uint32_t>(error.code().value() != 0 ? error.code().value() : EAGAIN));
        return false;
    }
    return true;
}

void CThread::Join()
{
    if (!m_thread.joinable())
        return;
    // A thread cannot join itself; it is let go instead of aborting the process.
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

bool CThread::Running() const
{
    return m_thread.joinable();
}

uint32_t CThread::ExitCode() const
{
    return m_exitCode;
}

} // namespace plat
