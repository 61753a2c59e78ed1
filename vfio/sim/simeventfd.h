#pragma once
// An eventfd of the simulated kernel: a 64-bit count that writes add to and
// a read takes whole. Every eventfd of one kernel shares its wait queue, on
// which the kernel's poll sleeps until one of them counts.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vfio::sim {

struct SimWaitQueue {
    std::mutex lock;
    std::condition_variable changed;
};

class CSimEventFd {
public:
    explicit CSimEventFd(std::shared_ptr<SimWaitQueue> queue) : m_queue(std::move(queue)) {}

    void Add(uint64_t value)
    {
        {
            std::lock_guard<std::mutex> lock(m_queue->lock);
            m_qwCount += value;
        }
        m_queue->changed.notify_all();
    }
    // The count, reset to 0; false (nothing taken) while it is 0.
    bool Take(uint64_t* count)
    {
        std::lock_guard<std::mutex> lock(m_queue->lock);
        if (m_qwCount == 0)
            return false;
        *count = m_qwCount;
        m_qwCount = 0;
        return true;
    }
    // With the queue's lock held (the kernel's poll).
    bool ReadableLocked() const { return m_qwCount != 0; }

private:
    std::shared_ptr<SimWaitQueue> m_queue;
    uint64_t m_qwCount = 0;
};

} // namespace vfio::sim
