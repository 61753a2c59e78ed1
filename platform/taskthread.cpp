#include "platform/taskthread.h"

namespace plat {

CTaskThread::~CTaskThread()
{
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return !m_bBusy; });
        m_bQuit = true;
    }
    m_changed.notify_all();
    m_thread.Join();
}

bool CTaskThread::Run(std::function<void()> task, ThreadPriority priority)
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] { return !m_bBusy; });
    if (!m_thread.Running() && !m_thread.Start([this] { return ThreadBody(); }, priority))
        return false;
    m_task = std::move(task);
    m_bBusy = true;
    lock.unlock();
    m_changed.notify_all();
    return true;
}

void CTaskThread::Join()
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] { return !m_bBusy; });
}

uint32_t CTaskThread::ThreadBody()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_bQuit || m_task; });
        if (!m_task)
            return 0;
        std::function<void()> task = std::move(m_task);
        m_task = nullptr;
        lock.unlock();
        task();
        lock.lock();
        m_bBusy = false;
        m_changed.notify_all();
    }
}

} // namespace plat
