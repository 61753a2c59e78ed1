#include "replay/blockreader.h"

#include <chrono>

namespace replay {

CBlockReader::~CBlockReader()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bQuit = true;
    }
    m_wake.notify_all();
    m_thread.Join();
}

bool CBlockReader::Start()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_bThread)
        m_bThread = m_thread.Start([this] { return ThreadBody(); }, plat::ThreadPriority::Normal);
    return m_bThread;
}

void CBlockReader::Begin(CReplayFile& file, uint8_t* buffer, uint32_t length)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_bThread) {
        m_result = file.ReadBlock(buffer, length, &m_dwBytesRead);
        return;
    }
    m_pFile = &file;
    m_pBuffer = buffer;
    m_dwLength = length;
    m_bPending = true;
    m_bPendingSeen.store(true, std::memory_order_release);
    m_bDone = false;
    const bool asleep = m_bAsleep;
    lock.unlock();
    if (asleep)
        m_wake.notify_all();
}

CReplayFile::ReadResult CBlockReader::Finish(uint32_t* bytesRead)
{
    // Mostly made already: the transfer in between takes longer than a
    // read from the page cache.
    plat::WatchUntil([this] { return m_bDone.load(std::memory_order_acquire); },
                     std::chrono::steady_clock::now() + plat::ShortWatchTime());
    std::unique_lock<std::mutex> lock(m_lock);
    m_wake.wait(lock, [this] { return m_bDone.load(); });
    *bytesRead = m_dwBytesRead;
    return m_result;
}

uint32_t CBlockReader::ThreadBody()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        if (!m_bPending && !m_bQuit) {
            // The next block's read follows within a transfer's time.
            lock.unlock();
            plat::WatchUntil([this] { return m_bPendingSeen.load(std::memory_order_acquire); },
                             std::chrono::steady_clock::now() + plat::ShortWatchTime());
            lock.lock();
        }
        m_bAsleep = true;
        m_wake.wait(lock, [this] { return m_bQuit || m_bPending; });
        m_bAsleep = false;
        if (!m_bPending)
            break;
        m_bPending = false;
        m_bPendingSeen.store(false, std::memory_order_relaxed);
        CReplayFile* file = m_pFile;
        uint8_t* buffer = m_pBuffer;
        const uint32_t length = m_dwLength;
        lock.unlock();
        uint32_t bytesRead = 0;
        const CReplayFile::ReadResult result = file->ReadBlock(buffer, length, &bytesRead);
        lock.lock();
        m_result = result;
        m_dwBytesRead = bytesRead;
        m_bDone.store(true, std::memory_order_release);
        m_wake.notify_all();
    }
    return 0;
}

} // namespace replay
