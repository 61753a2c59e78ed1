#include "dab/readahead.h"

#include <cerrno>
#include <unistd.h>

namespace dab {

namespace {

constexpr size_t kPageSize = 4096;

} // namespace

PageBuffer AllocatePages(size_t length)
{
    const size_t rounded = (length + kPageSize - 1) / kPageSize * kPageSize;
    return PageBuffer(static_cast<uint8_t*>(std::aligned_alloc(kPageSize, rounded)));
}

ssize_t ReadFull(int fd, uint8_t* buffer, size_t length, const std::atomic<bool>* cancel)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t n = read(fd, buffer + done, length - done);
        if (n < 0 && errno == EINTR && !(cancel && cancel->load()))
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

CReadAhead::CReadAhead(int fd) : m_fd(fd)
{
    for (Chunk& chunk : m_ring) {
        chunk.bytes = AllocatePages(kChunkSize);
        if (!chunk.bytes)
            return;
    }
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread: the caller reads on its own.
    }
}

CReadAhead::~CReadAhead()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

bool CReadAhead::Next(const uint8_t** data, size_t* length)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_bHolding) {
        ++m_consumed;
        m_bHolding = false;
        m_changed.notify_all();
    }
    m_changed.wait(lock, [this] { return m_produced > m_consumed || m_bDone; });
    if (m_produced == m_consumed) {
        m_error = m_readError;
        return false;
    }
    const Chunk& chunk = m_ring[m_consumed % kRing];
    m_bHolding = true;
    *data = chunk.bytes.get();
    *length = chunk.length;
    return true;
}

void CReadAhead::Run()
{
    for (;;) {
        size_t slot = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_bStop || m_produced - m_consumed < kRing; });
            if (m_bStop)
                return;
            slot = m_produced % kRing;
        }
        // The caller never holds this chunk: it is outside the filled ones.
        Chunk& chunk = m_ring[slot];
        const ssize_t n = ReadFull(m_fd, chunk.bytes.get(), kChunkSize, nullptr);
        const int error = n < 0 ? errno : 0;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (n > 0) {
            chunk.length = static_cast<size_t>(n);
            ++m_produced;
        }
        if (n < static_cast<ssize_t>(kChunkSize)) {
            m_readError = error;
            m_bDone = true;
        }
        m_changed.notify_all();
        if (m_bDone)
            return;
    }
}

} // namespace dab
